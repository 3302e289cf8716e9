/*
 * Computes coefficients for second-order filters. Each design takes the cosine and sine of its
 * clamped frequency from angleOf, forms six raw coefficients and hands them to assign, which
 * normalizes them into the section. Designs and setIdentity write coefficients only, leaving z1
 * and z2 to processSample and reset.
 */
#include "engine/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
struct Angle
{
    double cosine;
    double sine;
};

Angle angleOf (double rate, double hz) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * Biquad::designFrequency (rate, hz) / rate;
    return { std::cos (w0), std::sin (w0) };
}

// Divides by a0 so that processSample needs no division per sample.
void assign (Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
}
} // namespace

double Biquad::designFrequency (double rate, double hz) noexcept
{
    // Written so that a NaN frequency lands on the lower limit.
    return std::min (std::max (10.0, hz), 0.45 * rate);
}

void Biquad::lowShelf (double rate, double hz, double db) noexcept
{
    const auto [c, s] = angleOf (rate, hz);
    // The square root of the linear gain, since the shelf reaches a * a at its far end: +6 dB
    // gives a of about 1.41 and a gain of about 2. At 0 dB numerator and denominator match, so the
    // signal passes unchanged.
    const double a = std::pow (10.0, db / 40.0);
    const double alpha = s / 2.0 * std::sqrt (2.0); // shelf slope 1
    const double k = 2.0 * std::sqrt (a) * alpha;
    assign (*this, a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
            a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k, -2.0 * ((a - 1.0) + (a + 1.0) * c),
            (a + 1.0) + (a - 1.0) * c - k);
}

// Mirrors lowShelf with the cosine terms' signs flipped, so the gain applies at the top and the
// low end stays at unity.
void Biquad::highShelf (double rate, double hz, double db) noexcept
{
    const auto [c, s] = angleOf (rate, hz);
    const double a = std::pow (10.0, db / 40.0);
    const double alpha = s / 2.0 * std::sqrt (2.0);
    const double k = 2.0 * std::sqrt (a) * alpha;
    assign (*this, a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
            a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k, 2.0 * ((a - 1.0) - (a + 1.0) * c),
            (a + 1.0) - (a - 1.0) * c - k);
}

// The gain at hz is a * a, falling back to unity on both sides; a larger q narrows the bell. q
// must not be zero, as alpha divides by it.
void Biquad::peak (double rate, double hz, double q, double db) noexcept
{
    const auto [c, s] = angleOf (rate, hz);
    const double a = std::pow (10.0, db / 40.0);
    const double alpha = s / (2.0 * q);
    assign (*this, 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

void Biquad::highPass (double rate, double hz, double q) noexcept
{
    const auto [c, s] = angleOf (rate, hz);
    const double alpha = s / (2.0 * q);
    // The numerator sums to zero, which blocks DC entirely. The gain at hz equals q, so 0.707
    // gives about -3 dB there.
    assign (*this, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::lowPass (double rate, double hz, double q) noexcept
{
    const auto [c, s] = angleOf (rate, hz);
    const double alpha = s / (2.0 * q);
    assign (*this, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// State left from an earlier design drains into the next two samples, after which the output
// equals the input.
void Biquad::setIdentity() noexcept
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}

} // namespace spoolbox
