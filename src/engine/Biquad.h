#pragma once

namespace spoolbox
{

// One second-order filter section in transposed direct form II: double-precision coefficients
// (already divided by a0), state and arithmetic, float samples in and out. A new section passes
// its input unchanged. The designs follow the Audio EQ Cookbook; each clamps its frequency to
// 10 Hz .. 0.45 x rate and keeps the state, so a redesign never interrupts the signal.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    void lowShelf (double rate, double hz, double db) noexcept;
    void highShelf (double rate, double hz, double db) noexcept;
    void peak (double rate, double hz, double q, double db) noexcept;
    void highPass (double rate, double hz, double q) noexcept;
    void lowPass (double rate, double hz, double q) noexcept;
    void setIdentity() noexcept;

    // The frequency a design actually uses for a requested one.
    static double designFrequency (double rate, double hz) noexcept;

    float processSample (float sample) noexcept
    {
        const double x = sample;
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return (float) y;
    }

    void reset() noexcept { z1 = z2 = 0.0; }
};

} // namespace spoolbox
