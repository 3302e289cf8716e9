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

// The same for values given in reverse order: p[0 .. 3] gets re/im lanes 3, 2, 1, 0.
void storeComplexReversed (float* p, Float4 re, Float4 im) noexcept
{
    store (p, __builtin_shuffle (re, im, Lanes { 3, 7, 2, 6 }));
    store (p + 4, __builtin_shuffle (re, im, Lanes { 1, 5, 0, 4 }));
}

// Loads complex values p[0 .. 3] into real and imaginary parts.
void loadComplex (const float* p, Float4& re, Float4& im) noexcept
{
    const Float4 a = load (p), b = load (p + 4);
    re = __builtin_shuffle (a, b, Lanes { 0, 2, 4, 6 });
    im = __builtin_shuffle (a, b, Lanes { 1, 3, 5, 7 });
}

// The same in reverse order: lane 0 gets p[3].
void loadComplexReversed (const float* p, Float4& re, Float4& im) noexcept
{
    const Float4 a = load (p), b = load (p + 4);
    re = __builtin_shuffle (a, b, Lanes { 6, 4, 2, 0 });
    im = __builtin_shuffle (a, b, Lanes { 7, 5, 3, 1 });
}

// Twelve consecutive values v[0 .. 2] (four each) split three ways: value 3 m + j goes to
// out[j block + m], m < 4.
void storeThreeWays (float* out, int block, Float4 a, Float4 b, Float4 c) noexcept
{
    const Float4 t0 = __builtin_shuffle (a, b, Lanes { 0, 3, 6, 7 });
    const Float4 t1 = __builtin_shuffle (a, b, Lanes { 1, 4, 7, 0 });
    const Float4 t2 = __builtin_shuffle (a, b, Lanes { 2, 5, 0, 0 });
    store (out, __builtin_shuffle (t0, c, Lanes { 0, 1, 2, 5 }));
    store (out + block, __builtin_shuffle (t1, c, Lanes { 0, 1, 2, 6 }));
    store (out + 2 * block, __builtin_shuffle (t2, c, Lanes { 0, 1, 4, 7 }));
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
    inThirds = complexFft.oddFactor() == 3 && complexFft.powerOfTwo() % 8 == 0;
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

    preBlockRe.assign (inThirds ? (size_t) half : 0, 0.0f);
    preBlockIm.assign (inThirds ? (size_t) half : 0, 0.0f);
    for (int m = 0; m < (int) preBlockRe.size(); ++m)
    {
        const auto at = (size_t) ((m % 3) * (half / 3) + m / 3);
        preBlockRe[at] = preRe[(size_t) m];
        preBlockIm[at] = preIm[(size_t) m];
    }
}

SPOOLBOX_FFT_CLONES void ShiftedRealFft::forward (const float* input, std::complex<float>* bins) noexcept
{
    if (n == 0)
        return;
    const int half = n / 2;
    float* __restrict zr = complexIn.data();
    float* __restrict zi = complexIn.data() + half;

    float* outRe = complexOut.data();
    float* outIm = complexOut.data() + half;

    // z[m] = (x[2m] + i x[2m + 1]) V[m]
    if (inThirds)
    {
        // Written straight into the three blocks of the complex transform, twelve m at a time:
        // pairs m, m + 3, m + 6, m + 9 (plus j) make four values of block j.
        const int third = half / 3;
        for (int m = 0; m < half; m += 12)
        {
            Float4 a[6];
            for (int i = 0; i < 6; ++i)
                a[i] = load (input + 2 * m + 4 * i);
            const Float4 firsts[3] = { __builtin_shuffle (a[0], a[1], Lanes { 0, 6, 1, 7 }),
                                       __builtin_shuffle (a[0], a[2], Lanes { 2, 4, 3, 5 }),
                                       __builtin_shuffle (a[1], a[2], Lanes { 0, 6, 1, 7 }) };
            const Float4 seconds[3] = { __builtin_shuffle (a[3], a[4], Lanes { 0, 6, 1, 7 }),
                                        __builtin_shuffle (a[3], a[5], Lanes { 2, 4, 3, 5 }),
                                        __builtin_shuffle (a[4], a[5], Lanes { 0, 6, 1, 7 }) };
            for (int j = 0; j < 3; ++j)
            {
                const int at = j * third + m / 3;
                const Float4 xr = __builtin_shuffle (firsts[j], seconds[j], Lanes { 0, 1, 4, 5 });
                const Float4 xi = __builtin_shuffle (firsts[j], seconds[j], Lanes { 2, 3, 6, 7 });
                const Float4 vr = load (preBlockRe.data() + at), vi = load (preBlockIm.data() + at);
                store (zr + at, xr * vr - xi * vi);
                store (zi + at, xr * vi + xi * vr);
            }
        }
        complexFft.forwardFromBlocks (zr, zi, outRe, outIm);
    }
    else
    {
        // The complex transform turns the pairs itself as its first pass reads them.
        complexFft.forwardFromPairs (input, preRe.data(), preIm.data(), outRe, outIm);
    }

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
            storeComplexReversed (out + 2 * j, ar - tbr, tbi - ai);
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
    // Four k from `first` at once: Z[k] in k order, Z[j] in ascending j.
    const auto* in = reinterpret_cast<const float*> (bins);
    const auto fourPairs = [&] (int first, Float4& kr, Float4& ki, Float4& jr, Float4& ji)
    {
        Float4 xkr, xki, xjr, xji;
        loadComplex (in + 2 * first, xkr, xki);
        loadComplexReversed (in + 2 * (half - 4 - first), xjr, xji);
        const Float4 sr = xkr + xjr, si = xki - xji;
        const Float4 er = xkr - xjr, ei = xki + xji;
        const Float4 tr = load (postRe.data() + first), ti = load (postIm.data() + first);
        const Float4 dr = er * tr + ei * ti, di = ei * tr - er * ti;
        kr = sr + dr;
        ki = si + di;
        jr = reversed (sr - dr);
        ji = reversed (di - si);
    };

    int first = 0;
    const int third = half / 3;
    if (inThirds)
    {
        // Written straight into the three blocks of the complex transform, twelve k at a time.
        for (; first < n / 4; first += 12)
        {
            Float4 kr[3], ki[3], jr[3], ji[3];
            for (int g = 0; g < 3; ++g)
                fourPairs (first + 4 * g, kr[g], ki[g], jr[g], ji[g]);
            const int low = half - 12 - first; // the lowest of the twelve mirrored bins
            storeThreeWays (zr + first / 3, third, kr[0], kr[1], kr[2]);
            storeThreeWays (zi + first / 3, third, ki[0], ki[1], ki[2]);
            storeThreeWays (zr + low / 3, third, jr[2], jr[1], jr[0]);
            storeThreeWays (zi + low / 3, third, ji[2], ji[1], ji[0]);
        }
    }
    else if (n % 16 == 0)
    {
        for (; first < n / 4; first += 4)
        {
            const int j = half - 4 - first;
            Float4 kr, ki, jr, ji;
            fourPairs (first, kr, ki, jr, ji);
            store (zr + first, kr);
            store (zi + first, ki);
            store (zr + j, jr);
            store (zi + j, ji);
        }
    }
    const auto at = [&] (int m) { return inThirds ? (m % 3) * third + m / 3 : m; };
    for (int k = first; k <= n / 4; ++k)
    {
        const int j = half - 1 - k;
        const float xkr = bins[k].real(), xki = bins[k].imag();
        const float xjr = bins[j].real(), xji = bins[j].imag();
        const float sr = xkr + xjr, si = xki - xji;
        const float er = xkr - xjr, ei = xki + xji;
        const float tr = postRe[(size_t) k], ti = postIm[(size_t) k];
        const float dr = er * tr + ei * ti, di = ei * tr - er * ti;
        zr[at (k)] = sr + dr;
        zi[at (k)] = si + di;
        zr[at (j)] = sr - dr;
        zi[at (j)] = -(si - di);
    }

    // x[2m] + i x[2m + 1] = z[m] conj V[m], turned by the complex transform's last pass.
    complexFft.inverseToPairs (zr, zi, inThirds, preRe.data(), preIm.data(), output);
}

} // namespace spoolbox
