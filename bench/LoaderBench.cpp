#include "formats/TakeLoader.h"

#include <benchmark/benchmark.h>

using namespace spoolbox;

namespace
{
// Writes one hour of stereo noise at 48 kHz in the format, once per run of the benchmark binary.
juce::File hourFile (juce::AudioFormat& format, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-" + name);
    if (file.existsAsFile())
        return file;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 48000, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    juce::Random rng (7);
    for (int second = 0; second < 3600; ++second)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000; ++i)
                block.setSample (c, i, (rng.nextFloat() - 0.5f) * 0.5f);
        writer->writeFromAudioSampleBuffer (block, 0, 48000);
    }
    return file;
}

void loadHour (benchmark::State& state, juce::AudioFormat& format, const juce::String& name)
{
    const auto file = hourFile (format, name);
    TakeLoader loader;
    for (auto _ : state)
    {
        loader.load (file);
        loader.waitForThreadToExit (-1);
        benchmark::DoNotOptimize (loader.take->frames());
    }
    state.counters["x realtime"] = benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
}
} // namespace

static void BM_LoadHourWav (benchmark::State& state)
{
    juce::WavAudioFormat wav;
    loadHour (state, wav, "hour.wav");
}
BENCHMARK (BM_LoadHourWav)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_LoadHourFlac (benchmark::State& state)
{
    juce::FlacAudioFormat flac;
    loadHour (state, flac, "hour.flac");
}
BENCHMARK (BM_LoadHourFlac)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
