#include "SincResampler.h"

#include <algorithm>
#include <cstring>

namespace spoolbox
{

namespace
{
// weights[p][k]: the weight of history sample k (oldest first) at offset p / 100.
struct PolyphaseTable
{
    float weights[SincResampler::phases + 1][SincResampler::taps];

    PolyphaseTable() noexcept
    {
        // Read the kernel off the framework's interpolator: a unit impulse walking through its
        // history at a fixed offset gives that phase's weights, newest first.
        constexpr int taps = SincResampler::taps;
        float one = 1.0f, out = 0.0f;
        float zeros[taps] = {}, response[taps];
        for (int p = 0; p < SincResampler::phases; ++p)
        {
            juce::WindowedSincInterpolator sinc;
            sinc.process ((double) p / SincResampler::phases, &one, &out, 1);
            sinc.process (1.0, zeros, response, taps);
            for (int k = 0; k < taps; ++k)
                weights[p][k] = response[taps - 1 - k];
        }
        // Offset 1 is offset 0 one sample on.
        weights[SincResampler::phases][0] = 0.0f;
        for (int k = 1; k < taps; ++k)
            weights[SincResampler::phases][k] = weights[0][k - 1];
    }
};

const PolyphaseTable& table() noexcept
{
    static const PolyphaseTable shared;
    return shared;
}

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define SPOOLBOX_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define SPOOLBOX_CLONES
#endif

typedef float Floats8 __attribute__ ((vector_size (32)));

// The two phases' dot products with the history, blended at fraction f between them.
SPOOLBOX_CLONES float blendedDot (const float* x, const float* a, const float* b, float f) noexcept
{
    Floats8 sumA = {}, sumB = {};
    for (int k = 0; k < SincResampler::taps; k += 8)
    {
        Floats8 vx, va, vb;
        std::memcpy (&vx, x + k, sizeof (vx));
        std::memcpy (&va, a + k, sizeof (va));
        std::memcpy (&vb, b + k, sizeof (vb));
        sumA += vx * va;
        sumB += vx * vb;
    }
    const Floats8 blend = sumA + f * (sumB - sumA);
    float total = 0.0f;
    for (int i = 0; i < 8; ++i)
        total += blend[i];
    return total;
}
static_assert (SincResampler::taps % 8 == 0);
} // namespace

SincResampler::SincResampler() noexcept
{
    table();
    reset();
}

void SincResampler::reset() noexcept
{
    std::fill (history, history + taps, 0.0f);
    end = taps;
    subSamplePos = 1.0;
}

int SincResampler::process (double speedRatio, const float* input, float* output, int count, int available) noexcept
{
    const auto& w = table().weights;
    const float* const start = input;
    bool exceeded = false;
    double pos = subSamplePos;
    for (int i = 0; i < count; ++i)
    {
        while (pos >= 1.0)
        {
            if (exceeded)
                push (0.0f);
            else
            {
                push (*input++);
                exceeded = --available <= 0;
            }
            pos -= 1.0;
        }
        // The offset is taken in float, as the framework's interpolator takes it.
        const double t = (double) (float) pos * phases;
        const int p = std::min ((int) t, phases - 1);
        output[i] = blendedDot (history + end - taps, w[p], w[p + 1], (float) (t - p));
        pos += speedRatio;
    }
    subSamplePos = pos;
    return (int) (input - start);
}

} // namespace spoolbox
