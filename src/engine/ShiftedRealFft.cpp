#include "engine/ShiftedRealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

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

void ShiftedRealFft::forward (const float* input, std::complex<float>* bins) noexcept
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
    // X[k] = A + T[k] B and X[j] = conj (A - T[k] B).
    for (int k = 0; k <= n / 4; ++k)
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

void ShiftedRealFft::inverse (const std::complex<float>* bins, float* output) noexcept
{
    if (n == 0)
        return;
    const int half = n / 2;
    float* zr = complexIn.data();
    float* zi = complexIn.data() + half;

    // S = X[k] + conj X[j], D = (X[k] - conj X[j]) conj T[k]; Z[k] = S + D, Z[j] = conj (S - D).
    for (int k = 0; k <= n / 4; ++k)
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
