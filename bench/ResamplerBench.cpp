// The clip resampler against the framework's windowed-sinc interpolator it stands in for: one
// channel, 512 output samples a call at the ratio of a 44.1 kHz take on a 48 kHz tape.

#include "engine/SincResampler.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{
constexpr int outputs = 512;
constexpr double ratio = 44100.0 / 48000.0;

template <typename Interpolator, typename Call> void resample (benchmark::State& state, Call call)
{
    std::vector<float> input (1 << 20);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin ((float) i * 0.013f);
    std::vector<float> output (outputs);
    Interpolator interpolator;
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + 1024 > input.size())
            at = 0;
        at += (size_t) call (interpolator, input.data() + at, output.data());
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["samples/s"] =
        benchmark::Counter ((double) state.iterations() * outputs, benchmark::Counter::kIsRate);
}
} // namespace

static void BM_ResamplerOurs (benchmark::State& state)
{
    resample<spoolbox::SincResampler> (state, [] (auto& r, const float* in, float* out)
                                       { return r.process (ratio, in, out, outputs, 1024); });
}
BENCHMARK (BM_ResamplerOurs);

static void BM_ResamplerJuceWindowedSinc (benchmark::State& state)
{
    resample<juce::WindowedSincInterpolator> (state, [] (auto& r, const float* in, float* out)
                                              { return r.process (ratio, in, out, outputs, 1024, 0); });
}
BENCHMARK (BM_ResamplerJuceWindowedSinc);
