#include "engine/ShiftedRealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace spoolbox
{

namespace
{
// Four floats at once; the loops that pair bin k with bin N/2 - 1 - k read one side reversed.
using Float4 = float __attribute__ ((vector_size (16)));
using Lanes = int __attribute__ ((vector_size (16)));

Float4 load (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

void store (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

Float4 reversed (Float4 v) noexcept
{
    return __builtin_shuffle (v, Lanes { 3, 2, 1, 0 });
}

// Stores re/im pairs interleaved, as complex values, at p[0 .. 3].
void storeComplex (float* p, Float4 re, Float4 im) noexcept
{
    store (p, __builtin_shuffle (re, im, Lanes { 0, 4, 1, 5 }));
    store (p + 4, __builtin_shuffle (re, im, Lanes { 2, 6, 3, 7 }));
}

// Loads complex values p[0 .. 3] into real and imaginary parts.
void loadComplex (const float* p, Float4& re, Float4& im) noexcept
{
    const Float4 a = load (p), b = load (p + 4);
    re = __builtin_shuffle (a, b, Lanes { 0, 2, 4, 6 });
    im = __builtin_shuffle (a, b, Lanes { 1, 3, 5, 7 });
}
} // namespace

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define SPOOLBOX_FFT_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define SPOOLBOX_FFT_CLONES
#endif

void ShiftedRealFft::setSize (int size)
{
    n = std::max (0, size) & ~1;
    const int half = n / 2;
    complexFft.setSize (half);
    complexIn.assign ((size_t) n, 0.0f);
    complexOut.assign ((size_t) n, 0.0f);

    const int posts = n == 0 ? 0 : n / 4 + 1;
    postRe.assign ((size_t) posts, 0.0f);
    postIm.assign ((size_t) posts, 0.0f);
    for (int k = 0; k < posts; ++k)
    {
        const double angle = -(2.0 * std::numbers::pi * (k + 0.5) / n + std::numbers::pi / 2.0);
        postRe[(size_t) k] = (float) std::cos (angle);
        postIm[(size_t) k] = (float) std::sin (angle);
    }

    preRe.assign ((size_t) half, 0.0f);
    preIm.assign ((size_t) half, 0.0f);
    for (int m = 0; m < half; ++m)
    {
        const double angle = -2.0 * std::numbers::pi * m / n;
        preRe[(size_t) m] = (float) std::cos (angle);
        preIm[(size_t) m] = (float) std::sin (angle);
    }
}

SPOOLBOX_FFT_CLONES void ShiftedRealFft::forward (const float* input, std::complex<float>* bins) noexcept
{
    if (n == 0)
        return;
    const int half = n / 2;
    float* __restrict zr = complexIn.data();
    float* __restrict zi = complexIn.data() + half;

    // z[m] = (x[2m] + i x[2m + 1]) V[m]
    for (int m = 0; m < half; ++m)
    {
        const float a = input[2 * m], b = input[2 * m + 1];
        zr[m] = a * preRe[(size_t) m] - b * preIm[(size_t) m];
        zi[m] = a * preIm[(size_t) m] + b * preRe[(size_t) m];
    }

    float* outRe = complexOut.data();
    float* outIm = complexOut.data() + half;
    complexFft.forward (zr, zi, outRe, outIm);

    // A = (Z[k] + conj Z[j]) / 2, B = (Z[k] - conj Z[j]) / 2 with j = N/2 - 1 - k;
    // X[k] = A + T[k] B and X[j] = conj (A - T[k] B). Four k at once while both sides have four.
    int first = 0;
    if (n % 16 == 0)
    {
        auto* out = reinterpret_cast<float*> (bins);
        const Float4 half4 { 0.5f, 0.5f, 0.5f, 0.5f };
        for (; first < n / 4; first += 4)
        {
            const int j = half - 4 - first; // the lowest of the four mirrored bins
            const Float4 kr = load (outRe + first), ki = load (outIm + first);
            const Float4 jr = reversed (load (outRe + j)), ji = reversed (load (outIm + j));
            const Float4 ar = half4 * (kr + jr), ai = half4 * (ki - ji);
            const Float4 br = half4 * (kr - jr), bi = half4 * (ki + ji);
            const Float4 tr = load (postRe.data() + first), ti = load (postIm.data() + first);
            const Float4 tbr = tr * br - ti * bi, tbi = tr * bi + ti * br;
            storeComplex (out + 2 * first, ar + tbr, ai + tbi);
            storeComplex (out + 2 * j, reversed (ar - tbr), reversed (-(ai - tbi)));
        }
    }
    for (int k = first; k <= n / 4; ++k)
    {
        const int j = half - 1 - k;
        const float ar = 0.5f * (outRe[k] + outRe[j]), ai = 0.5f * (outIm[k] - outIm[j]);
        const float br = 0.5f * (outRe[k] - outRe[j]), bi = 0.5f * (outIm[k] + outIm[j]);
        const float tr = postRe[(size_t) k], ti = postIm[(size_t) k];
        const float tbr = tr * br - ti * bi, tbi = tr * bi + ti * br;
        bins[k] = { ar + tbr, ai + tbi };
        bins[j] = { ar - tbr, -(ai - tbi) };
    }
}

SPOOLBOX_FFT_CLONES void ShiftedRealFft::inverse (const std::complex<float>* bins, float* output) noexcept
{
    if (n == 0)
        return;
    const int half = n / 2;
    float* zr = complexIn.data();
    float* zi = complexIn.data() + half;

    // S = X[k] + conj X[j], D = (X[k] - conj X[j]) conj T[k]; Z[k] = S + D, Z[j] = conj (S - D).
    int first = 0;
    if (n % 16 == 0)
    {
        const auto* in = reinterpret_cast<const float*> (bins);
        for (; first < n / 4; first += 4)
        {
            const int j = half - 4 - first;
            Float4 xkr, xki, xjr, xji;
            loadComplex (in + 2 * first, xkr, xki);
            loadComplex (in + 2 * j, xjr, xji);
            xjr = reversed (xjr);
            xji = reversed (xji);
            const Float4 sr = xkr + xjr, si = xki - xji;
            const Float4 er = xkr - xjr, ei = xki + xji;
            const Float4 tr = load (postRe.data() + first), ti = load (postIm.data() + first);
            const Float4 dr = er * tr + ei * ti, di = ei * tr - er * ti;
            store (zr + first, sr + dr);
            store (zi + first, si + di);
            store (zr + j, reversed (sr - dr));
            store (zi + j, reversed (-(si - di)));
        }
    }
    for (int k = first; k <= n / 4; ++k)
    {
        const int j = half - 1 - k;
        const float xkr = bins[k].real(), xki = bins[k].imag();
        const float xjr = bins[j].real(), xji = bins[j].imag();
        const float sr = xkr + xjr, si = xki - xji;
        const float er = xkr - xjr, ei = xki + xji;
        const float tr = postRe[(size_t) k], ti = postIm[(size_t) k];
        const float dr = er * tr + ei * ti, di = ei * tr - er * ti;
        zr[k] = sr + dr;
        zi[k] = si + di;
        zr[j] = sr - dr;
        zi[j] = -(si - di);
    }

    float* __restrict outRe = complexOut.data();
    float* __restrict outIm = complexOut.data() + half;
    complexFft.inverse (zr, zi, outRe, outIm);

    // x[2m] + i x[2m + 1] = z[m] conj V[m]
    for (int m = 0; m < half; ++m)
    {
        const float a = outRe[m], b = outIm[m];
        output[2 * m] = a * preRe[(size_t) m] + b * preIm[(size_t) m];
        output[2 * m + 1] = b * preRe[(size_t) m] - a * preIm[(size_t) m];
    }
}

} // namespace spoolbox
