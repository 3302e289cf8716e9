#include "engine/MixedRadixFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// One float, or four at once: the compiler maps Float4 to the machine's vector registers. The
// kernels below are written once for either, so that every contiguous loop runs four lanes wide
// without depending on the optimiser's auto-vectorisation.
using Float4 = float __attribute__ ((vector_size (16)));

struct Scalar
{
    using Type = float;
    static constexpr int width = 1;
    static Type load (const float* p) noexcept { return *p; }
    static void store (float* p, Type v) noexcept { *p = v; }
    static Type splat (float x) noexcept { return x; }
};

struct Vector4
{
    using Type = Float4;
    static constexpr int width = 4;
    static Type load (const float* p) noexcept
    {
        Type v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }
    static void store (float* p, Type v) noexcept { std::memcpy (p, &v, sizeof v); }
    static Type splat (float x) noexcept { return Type { x, x, x, x }; }
};

// Eight at once: one AVX register in the AVX2 build, two SSE registers in the portable one.
using Float8 = float __attribute__ ((vector_size (32)));

struct Vector8
{
    using Type = Float8;
    static constexpr int width = 8;
    static Type load (const float* p) noexcept
    {
        Type v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }
    static void store (float* p, Type v) noexcept { std::memcpy (p, &v, sizeof v); }
    static Type splat (float x) noexcept { return Type { x, x, x, x, x, x, x, x }; }
};

// in[3 m + j] -> out[j count + m] for count a multiple of 4: four m at a time, by shuffles.
inline void decimate3 (const float* in, float* out, int count) noexcept
{
    using Lanes = int __attribute__ ((vector_size (16)));
    for (int m = 0; m < count; m += 4)
    {
        const Float4 a = Vector4::load (in + 3 * m), b = Vector4::load (in + 3 * m + 4);
        const Float4 c = Vector4::load (in + 3 * m + 8);
        const Float4 t0 = __builtin_shuffle (a, b, Lanes { 0, 3, 6, 7 });
        const Float4 t1 = __builtin_shuffle (a, b, Lanes { 1, 4, 7, 0 });
        const Float4 t2 = __builtin_shuffle (a, b, Lanes { 2, 5, 0, 0 });
        Vector4::store (out + m, __builtin_shuffle (t0, c, Lanes { 0, 1, 2, 5 }));
        Vector4::store (out + count + m, __builtin_shuffle (t1, c, Lanes { 0, 1, 2, 6 }));
        Vector4::store (out + 2 * count + m, __builtin_shuffle (t2, c, Lanes { 0, 1, 4, 7 }));
    }
}

// Runs body with the widest lane type whose width divides count.
template <typename Body> inline void widest (int count, Body&& body)
{
    if (count % 8 == 0)
        body.template operator()<Vector8>();
    else if (count % 4 == 0)
        body.template operator()<Vector4>();
    else
        body.template operator()<Scalar>();
}

// (r, i) times w, or times conj(w) for the inverse transform.
template <bool inverse, typename T> inline void rotate (T& r, T& i, T wr, T wi) noexcept
{
    const T a = r, b = i;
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
template <bool inverse, typename T>
inline void butterfly4 (T& x0r, T& x0i, T& x1r, T& x1i, T& x2r, T& x2i, T& x3r, T& x3i) noexcept
{
    const T a0r = x0r + x2r, a0i = x0i + x2i;
    const T a1r = x0r - x2r, a1i = x0i - x2i;
    const T a2r = x1r + x3r, a2i = x1i + x3i;
    const T a3r = x1r - x3r, a3i = x1i - x3i;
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

// Innermost radix-2 stage: s interleaved 2-point transforms, x[t], x[t + s] -> y[t], y[t + s].
template <typename Lane> void radix2Stage (const float* sr, const float* si, float* dr, float* di, int s) noexcept
{
    for (int t = 0; t < s; t += Lane::width)
    {
        const auto y0r = Lane::load (sr + t), y0i = Lane::load (si + t);
        const auto y1r = Lane::load (sr + t + s), y1i = Lane::load (si + t + s);
        Lane::store (dr + t, y0r + y1r);
        Lane::store (di + t, y0i + y1i);
        Lane::store (dr + t + s, y0r - y1r);
        Lane::store (di + t + s, y0i - y1i);
    }
}

// One group of a radix-4 pass: s interleaved transforms read from src[t + r s] (r = 0 .. 3),
// twiddled by w1, w2, w3 and written to dst[t + j quarter]. The innermost stage is the same with
// unit twiddles. Loads all four inputs before storing, so src may equal dst there.
template <bool inverse, bool twiddled, typename Lane>
void radix4Group (const float* sr, const float* si, float* dr, float* di, int s, int quarter, float w1r, float w1i,
                  float w2r, float w2i, float w3r, float w3i) noexcept
{
    const auto v1r = Lane::splat (w1r), v1i = Lane::splat (w1i);
    const auto v2r = Lane::splat (w2r), v2i = Lane::splat (w2i);
    const auto v3r = Lane::splat (w3r), v3i = Lane::splat (w3i);
    for (int t = 0; t < s; t += Lane::width)
    {
        auto x0r = Lane::load (sr + t), x0i = Lane::load (si + t);
        auto x1r = Lane::load (sr + t + s), x1i = Lane::load (si + t + s);
        auto x2r = Lane::load (sr + t + 2 * s), x2i = Lane::load (si + t + 2 * s);
        auto x3r = Lane::load (sr + t + 3 * s), x3i = Lane::load (si + t + 3 * s);
        if constexpr (twiddled)
        {
            rotate<inverse> (x1r, x1i, v1r, v1i);
            rotate<inverse> (x2r, x2i, v2r, v2i);
            rotate<inverse> (x3r, x3i, v3r, v3i);
        }
        butterfly4<inverse> (x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i);
        Lane::store (dr + t, x0r);
        Lane::store (di + t, x0i);
        Lane::store (dr + t + quarter, x1r);
        Lane::store (di + t + quarter, x1i);
        Lane::store (dr + t + 2 * quarter, x2r);
        Lane::store (di + t + 2 * quarter, x2i);
        Lane::store (dr + t + 3 * quarter, x3r);
        Lane::store (di + t + 3 * quarter, x3i);
    }
}

// The outermost radix-4 pass (stride 1): transform k reads src[4k + r] and writes dst[k + j quarter],
// with the contiguous twiddle tables w[q][k].
template <bool inverse, typename Lane>
void radix4Last (const float* sr, const float* si, float* dr, float* di, int quarter, const float* const* wr,
                 const float* const* wi) noexcept
{
    for (int k = 0; k < quarter; k += Lane::width)
    {
        typename Lane::Type x[8];
        if constexpr (Lane::width == 1)
        {
            for (int r = 0; r < 4; ++r)
            {
                x[2 * r] = sr[4 * k + r];
                x[2 * r + 1] = si[4 * k + r];
            }
        }
        else if constexpr (Lane::width == 4)
        {
            const float* a = sr + 4 * k;
            const float* b = si + 4 * k;
            for (int r = 0; r < 4; ++r)
            {
                x[2 * r] = Float4 { a[r], a[r + 4], a[r + 8], a[r + 12] };
                x[2 * r + 1] = Float4 { b[r], b[r + 4], b[r + 8], b[r + 12] };
            }
        }
        else
        {
            const float* a = sr + 4 * k;
            const float* b = si + 4 * k;
            for (int r = 0; r < 4; ++r)
            {
                x[2 * r] = Float8 { a[r], a[r + 4], a[r + 8], a[r + 12], a[r + 16], a[r + 20], a[r + 24], a[r + 28] };
                x[2 * r + 1] =
                    Float8 { b[r], b[r + 4], b[r + 8], b[r + 12], b[r + 16], b[r + 20], b[r + 24], b[r + 28] };
            }
        }
        for (int q = 1; q < 4; ++q)
            rotate<inverse> (x[2 * q], x[2 * q + 1], Lane::load (wr[q - 1] + k), Lane::load (wi[q - 1] + k));
        butterfly4<inverse> (x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
        for (int j = 0; j < 4; ++j)
        {
            Lane::store (dr + k + j * quarter, x[2 * j]);
            Lane::store (di + k + j * quarter, x[2 * j + 1]);
        }
    }
}

// Complex multiply of re/im[0 .. count) by w (or its conjugate), in place.
template <bool inverse, typename Lane>
void twiddleRun (float* re, float* im, const float* wr, const float* wi, int count) noexcept
{
    for (int k = 0; k < count; k += Lane::width)
    {
        auto r = Lane::load (re + k), i = Lane::load (im + k);
        rotate<inverse> (r, i, Lane::load (wr + k), Lane::load (wi + k));
        Lane::store (re + k, r);
        Lane::store (im + k, i);
    }
}

// 3-point DFTs across three blocks of `count` values, in place.
template <bool inverse, typename Lane> void dft3Run (float* re, float* im, int count) noexcept
{
    const auto half = Lane::splat (0.5f);
    const auto sine = Lane::splat (0.8660254f); // sin 60 degrees
    float* r1 = re + count;
    float* i1 = im + count;
    float* r2 = re + 2 * count;
    float* i2 = im + 2 * count;
    for (int k = 0; k < count; k += Lane::width)
    {
        const auto y0r = Lane::load (re + k), y0i = Lane::load (im + k);
        const auto y1r = Lane::load (r1 + k), y1i = Lane::load (i1 + k);
        const auto y2r = Lane::load (r2 + k), y2i = Lane::load (i2 + k);
        const auto t1r = y1r + y2r, t1i = y1i + y2i;
        const auto t2r = y0r - half * t1r, t2i = y0i - half * t1i;
        auto t3r = sine * (y1r - y2r), t3i = sine * (y1i - y2i);
        if constexpr (inverse)
        {
            t3r = -t3r;
            t3i = -t3i;
        }
        Lane::store (re + k, y0r + t1r);
        Lane::store (im + k, y0i + t1i);
        Lane::store (r1 + k, t2r + t3i); // t2 - i t3
        Lane::store (i1 + k, t2i - t3r);
        Lane::store (r2 + k, t2r - t3i); // t2 + i t3
        Lane::store (i2 + k, t2i + t3r);
    }
}

// 5-point DFTs across five blocks of `count` values, in place.
template <bool inverse, typename Lane> void dft5Run (float* re, float* im, int count) noexcept
{
    const auto c1 = Lane::splat (0.309017f);   // cos 72 degrees
    const auto c2 = Lane::splat (0.809017f);   // -cos 144 degrees
    const auto s1 = Lane::splat (0.95105654f); // sin 72 degrees
    const auto s2 = Lane::splat (0.58778524f); // sin 144 degrees
    float* r[5];
    float* i[5];
    for (int j = 0; j < 5; ++j)
    {
        r[j] = re + j * count;
        i[j] = im + j * count;
    }
    for (int k = 0; k < count; k += Lane::width)
    {
        const auto y0r = Lane::load (r[0] + k), y0i = Lane::load (i[0] + k);
        const auto y1r = Lane::load (r[1] + k), y1i = Lane::load (i[1] + k);
        const auto y2r = Lane::load (r[2] + k), y2i = Lane::load (i[2] + k);
        const auto y3r = Lane::load (r[3] + k), y3i = Lane::load (i[3] + k);
        const auto y4r = Lane::load (r[4] + k), y4i = Lane::load (i[4] + k);
        const auto b1r = y1r + y4r, b1i = y1i + y4i;
        const auto b2r = y2r + y3r, b2i = y2i + y3i;
        const auto d1r = y1r - y4r, d1i = y1i - y4i;
        const auto d2r = y2r - y3r, d2i = y2i - y3i;
        const auto m1r = y0r + c1 * b1r - c2 * b2r, m1i = y0i + c1 * b1i - c2 * b2i;
        const auto m2r = y0r - c2 * b1r + c1 * b2r, m2i = y0i - c2 * b1i + c1 * b2i;
        auto n1r = s1 * d1r + s2 * d2r, n1i = s1 * d1i + s2 * d2i;
        auto n2r = s2 * d1r - s1 * d2r, n2i = s2 * d1i - s1 * d2i;
        if constexpr (inverse)
        {
            n1r = -n1r;
            n1i = -n1i;
            n2r = -n2r;
            n2i = -n2i;
        }
        Lane::store (r[0] + k, y0r + b1r + b2r);
        Lane::store (i[0] + k, y0i + b1i + b2i);
        Lane::store (r[1] + k, m1r + n1i); // m1 - i n1
        Lane::store (i[1] + k, m1i - n1r);
        Lane::store (r[4] + k, m1r - n1i); // m1 + i n1
        Lane::store (i[4] + k, m1i + n1r);
        Lane::store (r[2] + k, m2r + n2i); // m2 - i n2
        Lane::store (i[2] + k, m2i - n2r);
        Lane::store (r[3] + k, m2r - n2i); // m2 + i n2
        Lane::store (i[3] + k, m2i + n2r);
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

// The whole transform is compiled once for the portable target and once for AVX2 with FMA, the
// better chosen when the program loads: every pass is inlined into these two entry points.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define SPOOLBOX_FFT_CLONES __attribute__ ((flatten, target_clones ("arch=x86-64-v3", "default")))
#else
#define SPOOLBOX_FFT_CLONES
#endif

SPOOLBOX_FFT_CLONES void MixedRadixFft::forward (const float* inRe, const float* inIm, float* outRe,
                                                 float* outIm) noexcept
{
    run<false> (inRe, inIm, outRe, outIm);
}

SPOOLBOX_FFT_CLONES void MixedRadixFft::inverse (const float* inRe, const float* inIm, float* outRe,
                                                 float* outIm) noexcept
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
            if (f == 3 && p % 4 == 0)
            {
                decimate3 (inRe, workRe, p);
                decimate3 (inIm, workIm, p);
                break;
            }
            for (int m = 0; m < p; ++m)
                for (int j = 0; j < f; ++j)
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
    const int quarter = p / 4;

    // Innermost stage, straight from the input: s interleaved transforms of 2 or 4 points.
    int a = radix2First ? 2 : 4;
    {
        const int s = p / a;
        float* const dr = destRe (0);
        float* const di = destIm (0);
        if (radix2First)
            widest (s, [&]<typename Lane> { radix2Stage<Lane> (inRe, inIm, dr, di, s); });
        else
            widest (s, [&]<typename Lane>
                    { radix4Group<inverse, false, Lane> (inRe, inIm, dr, di, s, s, 1, 0, 1, 0, 1, 0); });
    }

    // Radix-4 passes outward. At size a with stride s = P / a, sub-transform t of the 4s
    // interleaved ones of the previous pass is at src[t + 4 s k]; the result of transform t
    // goes to dst[t + s k].
    for (int pass = 1; pass < passes; ++pass)
    {
        a *= 4;
        const int s = p / a;
        const float* sr = destRe (pass - 1);
        const float* si = destIm (pass - 1);
        float* dr = destRe (pass);
        float* di = destIm (pass);

        if (s == 1)
        {
            const float* wr[] = { lastRe[0].data(), lastRe[1].data(), lastRe[2].data() };
            const float* wi[] = { lastIm[0].data(), lastIm[1].data(), lastIm[2].data() };
            widest (quarter, [&]<typename Lane> { radix4Last<inverse, Lane> (sr, si, dr, di, quarter, wr, wi); });
            continue;
        }

        for (int k = 0; k < a / 4; ++k)
        {
            const auto w = (size_t) (k * s);
            const auto group = [&]<typename Lane>
            {
                radix4Group<inverse, true, Lane> (sr + 4 * s * k, si + 4 * s * k, dr + s * k, di + s * k, s, quarter,
                                                  rootRe[w], rootIm[w], rootRe[2 * w], rootIm[2 * w], rootRe[3 * w],
                                                  rootIm[3 * w]);
            };
            widest (s, group);
        }
    }
}

template <bool inverse> void MixedRadixFft::twiddleBlocks (float* re, float* im) noexcept
{
    for (int j = 1; j < f; ++j)
    {
        const float* wr = outerRe.data() + (j - 1) * p;
        const float* wi = outerIm.data() + (j - 1) * p;
        widest (p, [&]<typename Lane> { twiddleRun<inverse, Lane> (re + j * p, im + j * p, wr, wi, p); });
    }
}

template <bool inverse> void MixedRadixFft::dft3 (float* re, float* im) noexcept
{
    widest (p, [&]<typename Lane> { dft3Run<inverse, Lane> (re, im, p); });
}

template <bool inverse> void MixedRadixFft::dft5 (float* re, float* im) noexcept
{
    widest (p, [&]<typename Lane> { dft5Run<inverse, Lane> (re, im, p); });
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
