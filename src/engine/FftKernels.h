#pragma once

// The vector kernels of MixedRadixFft: lane types, butterflies and the passes built from them.
// Everything here is inlined into the transform's entry points, which are compiled once for the
// portable target and once for AVX2 with FMA. Four-lane code runs in the portable build, eight-lane
// code only in the AVX2 one; both use only operations their target emits as vector instructions.

#include <cstring>

namespace spoolbox::fftkernels
{

using Float4 = float __attribute__ ((vector_size (16)));
using Lanes4 = int __attribute__ ((vector_size (16)));

// Eight at once: one AVX register in the AVX2 build, two SSE registers in the portable one.
using Float8 = float __attribute__ ((vector_size (32)));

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

// Runs body with the widest lane type, up to maxWidth lanes, whose width divides count.
template <int maxWidth, typename Body> inline void widest (int count, Body&& body)
{
    if (maxWidth >= 8 && count % 8 == 0)
        body.template operator()<Vector8>();
    else if (count % 4 == 0)
        body.template operator()<Vector4>();
    else
        body.template operator()<Scalar>();
}

inline Float8 join (Float4 low, Float4 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Rows r0 .. r3 in, columns out (c[j] lane i = r_i[j]), by the four-lane shuffles SSE has.
inline void transpose4 (Float4 r0, Float4 r1, Float4 r2, Float4 r3, Float4* c) noexcept
{
    const Float4 t0 = __builtin_shuffle (r0, r1, Lanes4 { 0, 4, 1, 5 });
    const Float4 t1 = __builtin_shuffle (r0, r1, Lanes4 { 2, 6, 3, 7 });
    const Float4 t2 = __builtin_shuffle (r2, r3, Lanes4 { 0, 4, 1, 5 });
    const Float4 t3 = __builtin_shuffle (r2, r3, Lanes4 { 2, 6, 3, 7 });
    c[0] = __builtin_shuffle (t0, t2, Lanes4 { 0, 1, 4, 5 });
    c[1] = __builtin_shuffle (t0, t2, Lanes4 { 2, 3, 6, 7 });
    c[2] = __builtin_shuffle (t1, t3, Lanes4 { 0, 1, 4, 5 });
    c[3] = __builtin_shuffle (t1, t3, Lanes4 { 2, 3, 6, 7 });
}

// Four-lane halves of eight lanes.
inline Float4 lowHalf (Float8 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

inline Float4 highHalf (Float8 v) noexcept
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// Complex values p[0 .. 3] split into real and imaginary parts, and back.
inline void splitPairs (const float* p, Float4& re, Float4& im) noexcept
{
    const Float4 a = Vector4::load (p), b = Vector4::load (p + 4);
    re = __builtin_shuffle (a, b, Lanes4 { 0, 2, 4, 6 });
    im = __builtin_shuffle (a, b, Lanes4 { 1, 3, 5, 7 });
}

inline void joinPairs (float* p, Float4 re, Float4 im) noexcept
{
    Vector4::store (p, __builtin_shuffle (re, im, Lanes4 { 0, 4, 1, 5 }));
    Vector4::store (p + 4, __builtin_shuffle (re, im, Lanes4 { 2, 6, 3, 7 }));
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

// Where the outer passes read and write: split arrays, or complex pairs turned on the way.
struct PlanarIn
{
    const float* re;
    const float* im;
    template <typename Lane> void get (int at, typename Lane::Type& r, typename Lane::Type& i) const noexcept
    {
        r = Lane::load (re + at);
        i = Lane::load (im + at);
    }
};

struct PlanarOut
{
    float* re;
    float* im;
    template <typename Lane> void put (int at, typename Lane::Type r, typename Lane::Type i) const noexcept
    {
        Lane::store (re + at, r);
        Lane::store (im + at, i);
    }
};

// Value m is (pairs[2m] + i pairs[2m + 1]) w[m].
struct PairsIn
{
    const float* pairs;
    const float* wr;
    const float* wi;
    template <typename Lane> void get (int at, typename Lane::Type& r, typename Lane::Type& i) const noexcept
    {
        const float* p = pairs + 2 * at;
        if constexpr (Lane::width == 1)
        {
            r = p[0];
            i = p[1];
        }
        else if constexpr (Lane::width == 4)
            splitPairs (p, r, i);
        else
        {
            Float4 r0, i0, r1, i1;
            splitPairs (p, r0, i0);
            splitPairs (p + 8, r1, i1);
            r = join (r0, r1);
            i = join (i0, i1);
        }
        rotate<false> (r, i, Lane::load (wr + at), Lane::load (wi + at));
    }
};

// Value m goes to pairs[2m], pairs[2m + 1] turned by conj w[m].
struct PairsOut
{
    float* pairs;
    const float* wr;
    const float* wi;
    template <typename Lane> void put (int at, typename Lane::Type r, typename Lane::Type i) const noexcept
    {
        rotate<true> (r, i, Lane::load (wr + at), Lane::load (wi + at));
        float* p = pairs + 2 * at;
        if constexpr (Lane::width == 1)
        {
            p[0] = r;
            p[1] = i;
        }
        else if constexpr (Lane::width == 4)
            joinPairs (p, r, i);
        else
        {
            joinPairs (p, lowHalf (r), lowHalf (i));
            joinPairs (p + 8, highHalf (r), highHalf (i));
        }
    }
};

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

// Radix-8 butterfly on eight (already twiddled) inputs re[r], im[r], in place:
// X_j = sum over r of y_r w^(r j), w = e^(-+2 pi i / 8). Pairs (r, r + 4) first; the sums give the
// even outputs and the differences, turned by w^r, the odd ones, each by a 4-point butterfly.
template <bool inverse, typename T> inline void butterfly8 (T* re, T* im) noexcept
{
    constexpr float half = 0.70710678f; // 1 / sqrt 2
    T ar[4], ai[4], br[4], bi[4];
    for (int r = 0; r < 4; ++r)
    {
        ar[r] = re[r] + re[r + 4];
        ai[r] = im[r] + im[r + 4];
        br[r] = re[r] - re[r + 4];
        bi[r] = im[r] - im[r + 4];
    }
    // b1 w, b2 w^2, b3 w^3 with w = (1 -+ i) / sqrt 2, w^2 = -+i, w^3 = (-1 -+ i) / sqrt 2.
    const T r1 = br[1], i1 = bi[1], r2 = br[2], i2 = bi[2], r3 = br[3], i3 = bi[3];
    if constexpr (inverse)
    {
        br[1] = (r1 - i1) * half;
        bi[1] = (r1 + i1) * half;
        br[2] = -i2;
        bi[2] = r2;
        br[3] = (-r3 - i3) * half;
        bi[3] = (r3 - i3) * half;
    }
    else
    {
        br[1] = (r1 + i1) * half;
        bi[1] = (i1 - r1) * half;
        br[2] = i2;
        bi[2] = -r2;
        br[3] = (i3 - r3) * half;
        bi[3] = (-r3 - i3) * half;
    }
    butterfly4<inverse> (ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3]);
    butterfly4<inverse> (br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3]);
    for (int m = 0; m < 4; ++m)
    {
        re[2 * m] = ar[m];
        im[2 * m] = ai[m];
        re[2 * m + 1] = br[m];
        im[2 * m + 1] = bi[m];
    }
}

// Innermost radix-2 stage: s interleaved 2-point transforms, x[t], x[t + s] -> y[t], y[t + s].
template <typename Lane, typename Source, typename Sink> void radix2Stage (Source src, Sink dst, int s) noexcept
{
    for (int t = 0; t < s; t += Lane::width)
    {
        typename Lane::Type y0r, y0i, y1r, y1i;
        src.template get<Lane> (t, y0r, y0i);
        src.template get<Lane> (t + s, y1r, y1i);
        dst.template put<Lane> (t, y0r + y1r, y0i + y1i);
        dst.template put<Lane> (t + s, y0r - y1r, y0i - y1i);
    }
}

// Innermost radix-4 stage: s interleaved 4-point transforms of x[t + r s] into y[t + j s].
// Loads all four inputs before storing, so src may equal dst.
template <bool inverse, typename Lane, typename Source, typename Sink>
void radix4Stage (Source src, Sink dst, int s) noexcept
{
    for (int t = 0; t < s; t += Lane::width)
    {
        typename Lane::Type x[8];
        for (int r = 0; r < 4; ++r)
            src.template get<Lane> (t + r * s, x[2 * r], x[2 * r + 1]);
        butterfly4<inverse> (x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
        for (int j = 0; j < 4; ++j)
            dst.template put<Lane> (t + j * s, x[2 * j], x[2 * j + 1]);
    }
}

// One group of a radix-8 pass: s interleaved transforms read from src[t + r s] (r = 0 .. 7),
// input r turned by w[r - 1] (unless this is the innermost stage), and written to
// dst[t + j eighth]. Loads all eight inputs before storing, so src may equal dst when eighth = s.
template <bool inverse, bool twiddled, typename Lane, typename Source, typename Sink>
void radix8Group (Source src, Sink dst, int s, int eighth, const float* wr, const float* wi) noexcept
{
    using T = typename Lane::Type;
    T vr[7], vi[7];
    if constexpr (twiddled)
        for (int q = 0; q < 7; ++q)
        {
            vr[q] = Lane::splat (wr[q]);
            vi[q] = Lane::splat (wi[q]);
        }
    for (int t = 0; t < s; t += Lane::width)
    {
        T re[8], im[8];
        for (int r = 0; r < 8; ++r)
            src.template get<Lane> (t + r * s, re[r], im[r]);
        if constexpr (twiddled)
            for (int r = 1; r < 8; ++r)
                rotate<inverse> (re[r], im[r], vr[r - 1], vi[r - 1]);
        butterfly8<inverse> (re, im);
        for (int j = 0; j < 8; ++j)
            dst.template put<Lane> (t + j * eighth, re[j], im[j]);
    }
}

// Rows r[0 .. 7] in, columns out (c[j] lane i = r[i][j]), by eight-lane shuffles within the two
// halves and then across them. Only the AVX2 build runs eight-lane code (see MixedRadixFft), so
// these shuffles are single instructions wherever they run.
inline void transpose8 (const Float8* r, Float8* c) noexcept
{
    using Lanes8 = int __attribute__ ((vector_size (32)));
    Float8 t[8], u[8];
    for (int i = 0; i < 4; ++i)
    {
        t[2 * i] = __builtin_shuffle (r[2 * i], r[2 * i + 1], Lanes8 { 0, 8, 1, 9, 4, 12, 5, 13 });
        t[2 * i + 1] = __builtin_shuffle (r[2 * i], r[2 * i + 1], Lanes8 { 2, 10, 3, 11, 6, 14, 7, 15 });
    }
    for (int h = 0; h < 8; h += 4)
        for (int q = 0; q < 2; ++q)
        {
            u[h + 2 * q] = __builtin_shuffle (t[h + q], t[h + q + 2], Lanes8 { 0, 1, 8, 9, 4, 5, 12, 13 });
            u[h + 2 * q + 1] = __builtin_shuffle (t[h + q], t[h + q + 2], Lanes8 { 2, 3, 10, 11, 6, 7, 14, 15 });
        }
    for (int j = 0; j < 4; ++j)
    {
        c[j] = __builtin_shuffle (u[j], u[j + 4], Lanes8 { 0, 1, 2, 3, 8, 9, 10, 11 });
        c[j + 4] = __builtin_shuffle (u[j], u[j + 4], Lanes8 { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

// Rows src[8 (k + i) .. 8 (k + i) + 7] for the lanes i of Lane, transposed: x[r] lane i = src[8 (k + i) + r].
template <typename Lane> inline void loadColumns8 (const float* src, typename Lane::Type* x) noexcept
{
    if constexpr (Lane::width == 1)
    {
        for (int r = 0; r < 8; ++r)
            x[r] = src[r];
    }
    else if constexpr (Lane::width == 4)
    {
        Float4 c[2][4]; // [columns 0 .. 3 or 4 .. 7][column]
        for (int cols = 0; cols < 2; ++cols)
        {
            const float* p = src + 4 * cols;
            transpose4 (Vector4::load (p), Vector4::load (p + 8), Vector4::load (p + 16), Vector4::load (p + 24),
                        c[cols]);
        }
        for (int r = 0; r < 8; ++r)
            x[r] = c[r / 4][r % 4];
    }
    else
    {
        Float8 rows[8];
        for (int i = 0; i < 8; ++i)
            rows[i] = Vector8::load (src + 8 * i);
        transpose8 (rows, x);
    }
}

// The outermost radix-8 pass (stride 1): transform k reads src[8k + r] and writes dst[k + j eighth],
// with the contiguous twiddle tables w[q][k] = e^(-2 pi i (q + 1) k / P).
template <bool inverse, typename Lane, typename Sink>
void radix8Last (const float* sr, const float* si, Sink dst, int eighth, const float* const* wr,
                 const float* const* wi) noexcept
{
    using T = typename Lane::Type;
    for (int k = 0; k < eighth; k += Lane::width)
    {
        T re[8], im[8];
        loadColumns8<Lane> (sr + 8 * k, re);
        loadColumns8<Lane> (si + 8 * k, im);
        for (int r = 1; r < 8; ++r)
            rotate<inverse> (re[r], im[r], Lane::load (wr[r - 1] + k), Lane::load (wi[r - 1] + k));
        butterfly8<inverse> (re, im);
        for (int j = 0; j < 8; ++j)
            dst.template put<Lane> (k + j * eighth, re[j], im[j]);
    }
}

} // namespace spoolbox::fftkernels
