#include "formats/StreamResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace spoolbox
{
namespace
{
constexpr int zeroCrossings = 100;                         // on each side of the centre
constexpr int stepsPerCrossing = 100;                      // table entries per zero crossing
constexpr int tableEnd = zeroCrossings * stepsPerCrossing; // the window reaches 0 here
constexpr int tableSize = tableEnd + tableEnd / 50 + 4;    // zeros beyond, so lookups need no range test
// The cut-off as a share of the lower Nyquist frequency of input and output: the kernel's transition band
// (about 2 % wide) ends at Nyquist instead of straddling it.
constexpr double cutoff = 0.97;

// Input samples per zero crossing of the kernel.
double stretchFor (double ratio)
{
    return std::max (1.0, ratio) / cutoff;
}

// sinc (x) under a Hann window reaching zero at 100 crossings, sampled 100 times per crossing.
const std::array<float, tableSize>& kernel()
{
    static const auto table = []
    {
        std::array<float, tableSize> t {};
        t[0] = 1.0f;
        for (int k = 1; k <= tableEnd; ++k)
        {
            const double x = (double) k / stepsPerCrossing;
            const double sinc = std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 + 0.5 * std::cos (std::numbers::pi * k / tableEnd);
            t[(size_t) k] = (float) (sinc * window);
        }
        return t;
    }();
    return table;
}
} // namespace

int StreamResampler::halfWidth (double ratio)
{
    return (int) std::ceil (zeroCrossings * stretchFor (ratio) - 1.0e-9);
}

int StreamResampler::outputDelay (double ratio)
{
    return (int) std::floor (halfWidth (ratio) / ratio + 1.0e-9);
}

void StreamResampler::prepare (double ratio)
{
    preparedRatio = ratio;
    size = 2 * halfWidth (ratio);
    history.assign ((size_t) size * 2, 0.0f);
    writeIndex = 0;
    // Output m falls at input time m x ratio - half width + (position - 1): start where output outputDelay
    // falls on input 0.
    position = std::max (1.0, 1.0 + halfWidth (ratio) - outputDelay (ratio) * ratio);
}

void StreamResampler::process (double ratio, float* out, int n, const float* in, int& consumed)
{
    if (ratio != preparedRatio || size == 0)
        prepare (ratio);

    const auto& table = kernel();
    const float* t = table.data();
    const double stretch = stretchFor (ratio);
    const float scale = (float) (stepsPerCrossing / stretch); // table steps per input sample
    const float gain = (float) (1.0 / stretch);
    const int half = size / 2;

    for (int o = 0; o < n; ++o)
    {
        while (position >= 1.0)
        {
            position -= 1.0;
            const float x = in[consumed++];
            history[(size_t) writeIndex] = x;
            history[(size_t) (writeIndex + size)] = x;
            if (++writeIndex == size)
                writeIndex = 0;
        }

        // Slot m of the window (oldest first) lies at distance m - half + (1 - position) from the point.
        const float* h = history.data() + writeIndex;
        const float offset = (float) (1.0 - position) - (float) half;
        float sum = 0.0f;
        for (int m = 0; m < size; ++m)
        {
            const float u = std::fabs ((float) m + offset) * scale;
            const int i = (int) u;
            const float f = u - (float) i;
            sum += h[m] * (t[i] + (t[i + 1] - t[i]) * f);
        }
        out[o] = sum * gain;
        position += ratio;
    }
}

} // namespace spoolbox
