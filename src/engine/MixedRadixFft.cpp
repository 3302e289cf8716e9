#include "engine/MixedRadixFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
// e^(-2 pi i k / n) in double precision, stored as floats.
void unitPhasor (long long k, long long n, float& re, float& im)
{
    const double angle = -2.0 * std::numbers::pi * (double) (k % n) / (double) n;
    re = (float) std::cos (angle);
    im = (float) std::sin (angle);
}

// (r, i) times w, or times conj(w) for the inverse transform.
template <bool inverse> inline void rotate (float& r, float& i, float wr, float wi) noexcept
{
    const float a = r, b = i;
    if constexpr (inverse)
    {
        r = a * wr + b * wi;
        i = b * wr - a * wi;
    }
    else
    {
        r = a * wr - b * wi;
        i = a * wi + b * wr;
    }
}

// Radix-4 butterfly on four (already twiddled) inputs, results written back in place:
// X_j = sum over r of y_r (-+i)^(r j).
template <bool inverse>
inline void butterfly4 (float& x0r, float& x0i, float& x1r, float& x1i, float& x2r, float& x2i, float& x3r,
                        float& x3i) noexcept
{
    const float a0r = x0r + x2r, a0i = x0i + x2i;
    const float a1r = x0r - x2r, a1i = x0i - x2i;
    const float a2r = x1r + x3r, a2i = x1i + x3i;
    const float a3r = x1r - x3r, a3i = x1i - x3i;
    x0r = a0r + a2r;
    x0i = a0i + a2i;
    x2r = a0r - a2r;
    x2i = a0i - a2i;
    if constexpr (inverse)
    {
        x1r = a1r - a3i;
        x1i = a1i + a3r;
        x3r = a1r + a3i;
        x3i = a1i - a3r;
    }
    else
    {
        x1r = a1r + a3i;
        x1i = a1i - a3r;
        x3r = a1r - a3i;
        x3i = a1i + a3r;
    }
}
} // namespace

void MixedRadixFft::setSize (int newSize)
{
    n = std::max (0, newSize);
    steps.clear();
    if (n == 0)
    {
        p = f = 0;
        return;
    }

    p = 1;
    f = n;
    while (f % 2 == 0)
    {
        p *= 2;
        f /= 2;
    }

    const auto size = [] (int count) { return (size_t) std::max (count, 0); };

    rootRe.assign (size (3 * p / 4), 0.0f);
    rootIm.assign (size (3 * p / 4), 0.0f);
    for (int k = 0; k < 3 * p / 4; ++k)
        unitPhasor (k, p, rootRe[(size_t) k], rootIm[(size_t) k]);
    power2Work.assign (size (2 * p), 0.0f);

    for (int q = 0; q < 3; ++q)
    {
        lastRe[q].assign (size (p / 4), 0.0f);
        lastIm[q].assign (size (p / 4), 0.0f);
        for (int k = 0; k < p / 4; ++k)
            unitPhasor ((long long) (q + 1) * k, p, lastRe[q][(size_t) k], lastIm[q][(size_t) k]);
    }

    work.assign (size (2 * n), 0.0f);

    outerRe.assign (size ((f - 1) * p), 0.0f);
    outerIm.assign (size ((f - 1) * p), 0.0f);
    for (int j = 1; j < f; ++j)
        for (int i = 0; i < p; ++i)
        {
            const auto index = (size_t) (i + (j - 1) * p);
            unitPhasor ((long long) i * j, n, outerRe[index], outerIm[index]);
        }

    oddRootRe.clear();
    oddRootIm.clear();
    oddScratch.clear();
    if (f > 5)
    {
        oddRootRe.assign (size (f), 0.0f);
        oddRootIm.assign (size (f), 0.0f);
        for (int r = 0; r < f; ++r)
            unitPhasor (r, f, oddRootRe[(size_t) r], oddRootIm[(size_t) r]);
        oddScratch.assign (size (2 * f), 0.0f);
    }

    if (f == 1)
    {
        steps.push_back ({ StepKind::power2Whole, 0 });
        return;
    }
    steps.push_back ({ StepKind::decimate, 0 });
    for (int j = 0; j < f; ++j)
        steps.push_back ({ StepKind::power2Block, j * p });
    steps.push_back ({ StepKind::outerTwiddle, p });
    steps.push_back ({ f == 3 ? StepKind::dft3 : f == 5 ? StepKind::dft5 : StepKind::dftOdd, 0 });
}

void MixedRadixFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run<false> (inRe, inIm, outRe, outIm);
}

void MixedRadixFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    run<true> (inRe, inIm, outRe, outIm);
}

template <bool inverse>
void MixedRadixFft::run (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    float* workRe = work.data();
    float* workIm = work.data() + n;

    for (const auto& step : steps)
    {
        switch (step.kind)
        {
        case StepKind::power2Whole:
            power2<inverse> (inRe, inIm, outRe, outIm);
            break;
        case StepKind::decimate:
            for (int j = 0; j < f; ++j)
                for (int m = 0; m < p; ++m)
                {
                    workRe[j * p + m] = inRe[m * f + j];
                    workIm[j * p + m] = inIm[m * f + j];
                }
            break;
        case StepKind::power2Block:
            power2<inverse> (workRe + step.offset, workIm + step.offset, outRe + step.offset, outIm + step.offset);
            break;
        case StepKind::outerTwiddle:
            twiddleBlocks<inverse> (outRe, outIm);
            break;
        case StepKind::dft3:
            dft3<inverse> (outRe, outIm);
            break;
        case StepKind::dft5:
            dft5<inverse> (outRe, outIm);
            break;
        case StepKind::dftOdd:
            dftOdd<inverse> (outRe, outIm);
            break;
        }
    }
}

template <bool inverse>
void MixedRadixFft::power2 (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    if (p == 1)
    {
        outRe[0] = inRe[0];
        outIm[0] = inIm[0];
        return;
    }

    int log2 = 0;
    while ((1 << log2) < p)
        ++log2;
    const bool radix2First = (log2 % 2) != 0;
    const int passes = 1 + (radix2First ? (log2 - 1) / 2 : (log2 - 2) / 2);

    // Pass i writes the output when (passes - 1 - i) is even, else the work buffer, so that the
    // outermost pass ends in the output.
    float* const workRe = power2Work.data();
    float* const workIm = power2Work.data() + p;
    const auto destRe = [&] (int pass) { return ((passes - 1 - pass) % 2 == 0) ? outRe : workRe; };
    const auto destIm = [&] (int pass) { return ((passes - 1 - pass) % 2 == 0) ? outIm : workIm; };

    // Innermost stage, straight from the input: s interleaved transforms of 2 or 4 points.
    int a = radix2First ? 2 : 4;
    {
        float* dr = destRe (0);
        float* di = destIm (0);
        const int s = p / a;
        if (radix2First)
        {
            for (int t = 0; t < s; ++t)
            {
                const float y0r = inRe[t], y0i = inIm[t], y1r = inRe[t + s], y1i = inIm[t + s];
                dr[t] = y0r + y1r;
                di[t] = y0i + y1i;
                dr[t + s] = y0r - y1r;
                di[t + s] = y0i - y1i;
            }
        }
        else
        {
            for (int t = 0; t < s; ++t)
            {
                float x0r = inRe[t], x0i = inIm[t];
                float x1r = inRe[t + s], x1i = inIm[t + s];
                float x2r = inRe[t + 2 * s], x2i = inIm[t + 2 * s];
                float x3r = inRe[t + 3 * s], x3i = inIm[t + 3 * s];
                butterfly4<inverse> (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i);
                dr[t] = x0r;
                di[t] = x0i;
                dr[t + s] = x1r;
                di[t + s] = x1i;
                dr[t + 2 * s] = x2r;
                di[t + 2 * s] = x2i;
                dr[t + 3 * s] = x3r;
                di[t + 3 * s] = x3i;
            }
        }
    }

    // Radix-4 passes outward. At size a with stride s = P / a, sub-transform t of the 4s
    // interleaved ones of the previous pass is at src[t + 4 s k]; the result of transform t
    // goes to dst[t + s k].
    const int quarter = p / 4;
    for (int pass = 1; pass < passes; ++pass)
    {
        a *= 4;
        const int s = p / a;
        const float* __restrict sr = destRe (pass - 1);
        const float* __restrict si = destIm (pass - 1);
        float* __restrict dr = destRe (pass);
        float* __restrict di = destIm (pass);

        if (s == 1)
        {
            const float* __restrict w1r = lastRe[0].data();
            const float* __restrict w1i = lastIm[0].data();
            const float* __restrict w2r = lastRe[1].data();
            const float* __restrict w2i = lastIm[1].data();
            const float* __restrict w3r = lastRe[2].data();
            const float* __restrict w3i = lastIm[2].data();
            for (int k = 0; k < quarter; ++k)
            {
                float x0r = sr[4 * k], x0i = si[4 * k];
                float x1r = sr[4 * k + 1], x1i = si[4 * k + 1];
                float x2r = sr[4 * k + 2], x2i = si[4 * k + 2];
                float x3r = sr[4 * k + 3], x3i = si[4 * k + 3];
                rotate<inverse> (x1r, x1i, w1r[k], w1i[k]);
                rotate<inverse> (x2r, x2i, w2r[k], w2i[k]);
                rotate<inverse> (x3r, x3i, w3r[k], w3i[k]);
                butterfly4<inverse> (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i);
                dr[k] = x0r;
                di[k] = x0i;
                dr[k + quarter] = x1r;
                di[k + quarter] = x1i;
                dr[k + 2 * quarter] = x2r;
                di[k + 2 * quarter] = x2i;
                dr[k + 3 * quarter] = x3r;
                di[k + 3 * quarter] = x3i;
            }
            continue;
        }

        for (int k = 0; k < a / 4; ++k)
        {
            const int w = k * s;
            const float w1r = rootRe[(size_t) w], w1i = rootIm[(size_t) w];
            const float w2r = rootRe[(size_t) (2 * w)], w2i = rootIm[(size_t) (2 * w)];
            const float w3r = rootRe[(size_t) (3 * w)], w3i = rootIm[(size_t) (3 * w)];
            const float* __restrict s0r = sr + 4 * s * k;
            const float* __restrict s0i = si + 4 * s * k;
            float* __restrict d0r = dr + s * k;
            float* __restrict d0i = di + s * k;
            for (int t = 0; t < s; ++t)
            {
                float x0r = s0r[t], x0i = s0i[t];
                float x1r = s0r[t + s], x1i = s0i[t + s];
                float x2r = s0r[t + 2 * s], x2i = s0i[t + 2 * s];
                float x3r = s0r[t + 3 * s], x3i = s0i[t + 3 * s];
                rotate<inverse> (x1r, x1i, w1r, w1i);
                rotate<inverse> (x2r, x2i, w2r, w2i);
                rotate<inverse> (x3r, x3i, w3r, w3i);
                butterfly4<inverse> (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i);
                d0r[t] = x0r;
                d0i[t] = x0i;
                d0r[t + quarter] = x1r;
                d0i[t + quarter] = x1i;
                d0r[t + 2 * quarter] = x2r;
                d0i[t + 2 * quarter] = x2i;
                d0r[t + 3 * quarter] = x3r;
                d0i[t + 3 * quarter] = x3i;
            }
        }
    }
}

template <bool inverse> void MixedRadixFft::twiddleBlocks (float* re, float* im) noexcept
{
    for (int j = 1; j < f; ++j)
    {
        float* __restrict r = re + j * p;
        float* __restrict i = im + j * p;
        const float* __restrict wr = outerRe.data() + (j - 1) * p;
        const float* __restrict wi = outerIm.data() + (j - 1) * p;
        for (int k = 0; k < p; ++k)
            rotate<inverse> (r[k], i[k], wr[k], wi[k]);
    }
}

template <bool inverse> void MixedRadixFft::dft3 (float* re, float* im) noexcept
{
    constexpr float half = 0.5f;
    constexpr float sine = 0.8660254f; // sin 60 degrees
    float* __restrict r0 = re;
    float* __restrict i0 = im;
    float* __restrict r1 = re + p;
    float* __restrict i1 = im + p;
    float* __restrict r2 = re + 2 * p;
    float* __restrict i2 = im + 2 * p;
    for (int k = 0; k < p; ++k)
    {
        const float t1r = r1[k] + r2[k], t1i = i1[k] + i2[k];
        const float t2r = r0[k] - half * t1r, t2i = i0[k] - half * t1i;
        float t3r = sine * (r1[k] - r2[k]), t3i = sine * (i1[k] - i2[k]);
        if constexpr (inverse)
        {
            t3r = -t3r;
            t3i = -t3i;
        }
        r0[k] += t1r;
        i0[k] += t1i;
        r1[k] = t2r + t3i; // t2 - i t3
        i1[k] = t2i - t3r;
        r2[k] = t2r - t3i; // t2 + i t3
        i2[k] = t2i + t3r;
    }
}

template <bool inverse> void MixedRadixFft::dft5 (float* re, float* im) noexcept
{
    constexpr float c1 = 0.309017f;   // cos 72 degrees
    constexpr float c2 = 0.809017f;   // -cos 144 degrees
    constexpr float s1 = 0.95105654f; // sin 72 degrees
    constexpr float s2 = 0.58778524f; // sin 144 degrees
    float* __restrict r0 = re;
    float* __restrict i0 = im;
    float* __restrict r1 = re + p;
    float* __restrict i1 = im + p;
    float* __restrict r2 = re + 2 * p;
    float* __restrict i2 = im + 2 * p;
    float* __restrict r3 = re + 3 * p;
    float* __restrict i3 = im + 3 * p;
    float* __restrict r4 = re + 4 * p;
    float* __restrict i4 = im + 4 * p;
    for (int k = 0; k < p; ++k)
    {
        const float b1r = r1[k] + r4[k], b1i = i1[k] + i4[k];
        const float b2r = r2[k] + r3[k], b2i = i2[k] + i3[k];
        const float d1r = r1[k] - r4[k], d1i = i1[k] - i4[k];
        const float d2r = r2[k] - r3[k], d2i = i2[k] - i3[k];
        const float m1r = r0[k] + c1 * b1r - c2 * b2r, m1i = i0[k] + c1 * b1i - c2 * b2i;
        const float m2r = r0[k] - c2 * b1r + c1 * b2r, m2i = i0[k] - c2 * b1i + c1 * b2i;
        float n1r = s1 * d1r + s2 * d2r, n1i = s1 * d1i + s2 * d2i;
        float n2r = s2 * d1r - s1 * d2r, n2i = s2 * d1i - s1 * d2i;
        if constexpr (inverse)
        {
            n1r = -n1r;
            n1i = -n1i;
            n2r = -n2r;
            n2i = -n2i;
        }
        r0[k] += b1r + b2r;
        i0[k] += b1i + b2i;
        r1[k] = m1r + n1i; // m1 - i n1
        i1[k] = m1i - n1r;
        r4[k] = m1r - n1i; // m1 + i n1
        i4[k] = m1i + n1r;
        r2[k] = m2r + n2i; // m2 - i n2
        i2[k] = m2i - n2r;
        r3[k] = m2r - n2i; // m2 + i n2
        i3[k] = m2i + n2r;
    }
}

template <bool inverse> void MixedRadixFft::dftOdd (float* re, float* im) noexcept
{
    float* yr = oddScratch.data();
    float* yi = oddScratch.data() + f;
    for (int k = 0; k < p; ++k)
    {
        for (int j = 0; j < f; ++j)
        {
            yr[j] = re[k + j * p];
            yi[j] = im[k + j * p];
        }
        for (int q = 0; q < f; ++q)
        {
            float sumR = 0.0f, sumI = 0.0f;
            for (int j = 0; j < f; ++j)
            {
                float r = yr[j], i = yi[j];
                const auto root = (size_t) ((j * q) % f);
                rotate<inverse> (r, i, oddRootRe[root], oddRootIm[root]);
                sumR += r;
                sumI += i;
            }
            re[k + q * p] = sumR;
            im[k + q * p] = sumI;
        }
    }
}

} // namespace spoolbox
