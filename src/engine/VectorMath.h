#pragma once

#include <bit>
#include <cstdint>

// Small helpers for loops written for the vectoriser: the compiler turns each into straight-line
// code without library calls, so a loop of them becomes vector code.

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
// AVX2 and FMA where the processor has them, the portable build elsewhere.
#define SPOOLBOX_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define SPOOLBOX_VECTOR_CLONES
#endif

namespace spoolbox::vectormath
{

// log10 of a positive normal float, in double, with an error below 1e-10 (far below a float's
// rounding): x = 2^k m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh ((m - 1) / (m + 1)).
inline double log10Positive (float x) noexcept
{
    const auto bits = std::bit_cast<std::int32_t> (x);
    const std::int32_t k = (bits - 0x3f3504f3) >> 23;
    const double m = (double) std::bit_cast<float> (bits - k * (1 << 23));
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double series =
        1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0 + s2 * (1.0 / 11.0)))));
    constexpr double ln2 = 0.693147180559945309417;
    constexpr double inverseLn10 = 0.434294481903251827651;
    return ((double) k * ln2 + 2.0 * s * series) * inverseLn10;
}

// log10 of a positive normal float in float, rounded as the C library's log10f rounds it: the
// natural logarithm of the mantissa (in [0.5, 2)) to float, then the same float steps to base 10.
// Build it without floating-point contraction, so that those steps stay separate roundings.
inline float log10LikeLibrary (float x) noexcept
{
    const auto bits = std::bit_cast<std::int32_t> (x);
    const std::int32_t k = (bits >> 23) - 127;
    const std::int32_t below = k < 0 ? 1 : 0;
    const float mantissa = std::bit_cast<float> ((bits & 0x007fffff) | ((0x7f - below) * (1 << 23)));
    const float y = (float) (k + below);
    constexpr double inverseLn10 = 0.434294481903251827651;
    const float lnMantissa = (float) (log10Positive (mantissa) / inverseLn10);
    const float ivln10 = std::bit_cast<float> (0x3ede5bd9);
    const float log10Of2High = std::bit_cast<float> (0x3e9a2080);
    const float log10Of2Low = std::bit_cast<float> (0x355427db);
    const float z = y * log10Of2Low + ivln10 * lnMantissa;
    return z + y * log10Of2High;
}

// 10^x for |x| below 300, in double, with a relative error below 1e-10; exactly 1 at 0.
inline double exp10 (double x) noexcept
{
    constexpr double log2Of10 = 3.32192809488736234787;
    constexpr double ln2 = 0.693147180559945309417;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    double t = x * log2Of10;
    t = t < -1000.0 ? -1000.0 : (t > 1000.0 ? 1000.0 : t);
    const double shifted = t + roundingShift;
    const double n = shifted - roundingShift;
    const double r = (t - n) * ln2; // |r| <= ln 2 / 2
    double p = 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    const std::int64_t integer = std::bit_cast<std::int64_t> (shifted) - std::bit_cast<std::int64_t> (roundingShift);
    return p * std::bit_cast<double> ((integer + 1023) << 52);
}

} // namespace spoolbox::vectormath
