#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace spoolbox::testing
{

inline std::vector<float> sine (double hz, double rate, int frames, double amplitude = 1.0)
{
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

// Uniform noise in -amplitude..amplitude from a fixed seed.
inline std::vector<float> noise (int frames, std::uint32_t seed = 1, float amplitude = 1.0f)
{
    std::vector<float> v ((size_t) frames);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Amplitude of the hz component of v[from, to), by correlation over the window.
inline double amplitudeAt (const std::vector<float>& v, double hz, double rate, int from, int to)
{
    std::complex<double> sum;
    for (int i = from; i < to; ++i)
        sum += (double) v[(size_t) i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * i / rate);
    return 2.0 * std::abs (sum) / (to - from);
}

// Calls f (start, count) over [0, frames) in blocks of uneven sizes.
template <typename F> void forEachBlock (int frames, F&& f)
{
    static constexpr int sizes[] = { 1, 7, 64, 1000, 333, 2048, 5 };
    for (int at = 0, k = 0; at < frames; ++k)
    {
        const int count = std::min (sizes[k % 7], frames - at);
        f (at, count);
        at += count;
    }
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

} // namespace spoolbox::testing
