#include "formats/AudioExport.h"

#include <benchmark/benchmark.h>
#include <cmath>

using namespace spoolbox;

// Saving one hour of stereo at 48 kHz from a take, in multiples of real time, beside Debian's
// flac command encoding the same audio (the 16-bit WAV we write) at the same compression level.

namespace
{
constexpr double hourRate = 48000.0;
constexpr juce::int64 hourFrames = (juce::int64) (3600 * hourRate);

// Music-like material: a few tones that come and go, and a little noise.
const TapeState& hourTape()
{
    static const TapeState tape = []
    {
        auto take = Take::create (hourRate, 2, 3601.0);
        std::vector<float> left (65536), right (65536);
        juce::Random random (21);
        for (juce::int64 done = 0; done < hourFrames;)
        {
            const int n = (int) std::min<juce::int64> (65536, hourFrames - done);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (done + i) / hourRate;
                const double swell = 0.5 + 0.5 * std::sin (t * 0.7);
                const double tone = 0.3 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 220.0) +
                                    0.15 * swell * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 331.0);
                left[(size_t) i] = (float) (tone + 0.02 * (random.nextDouble() - 0.5));
                right[(size_t) i] = (float) (0.8 * tone + 0.02 * (random.nextDouble() - 0.5));
            }
            const float* src[2] = { left.data(), right.data() };
            done += take->append (src, n);
        }
        TapeState t;
        t.rate = hourRate;
        auto& track = t.addTrack();
        track.firstClip.edit = EditState (take->frames());
        track.firstClip.take = std::move (take);
        return t;
    }();
    return tape;
}

juce::File benchFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-export-" + name);
}

void saveHour (benchmark::State& state, int format, const juce::String& name)
{
    const auto& tape = hourTape();
    const auto target = benchFile (name);
    SaveOptions options;
    options.format = format;
    for (auto _ : state)
    {
        const auto result =
            saveMix (tape, MixRenderer::take, tape.tracks[0].id, { 0, hourFrames }, target, options, {});
        if (result.isNotEmpty())
            state.SkipWithError (result.toRawUTF8());
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
    state.counters["MB"] = (double) target.getSize() / 1.0e6;
    target.deleteFile();
}
} // namespace

static void BM_SaveHourWav24 (benchmark::State& state)
{
    saveHour (state, wav24, "hour24.wav");
}
BENCHMARK (BM_SaveHourWav24)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

static void BM_SaveHourFlac16 (benchmark::State& state)
{
    saveHour (state, flac16, "hour16.flac");
}
BENCHMARK (BM_SaveHourFlac16)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// The reference: `flac -5` (the level our FLAC files use) on the same hour as a 16-bit WAV, just
// written and so read from the page cache, as our save reads the take from memory.
static void BM_FlacCommandHour (benchmark::State& state)
{
    const auto& tape = hourTape();
    const auto input = benchFile ("hour16.wav");
    const auto output = benchFile ("hour16-command.flac");
    SaveOptions options;
    options.format = wav16;
    if (const auto result = saveMix (tape, MixRenderer::take, tape.tracks[0].id, { 0, hourFrames }, input, options, {});
        result.isNotEmpty())
    {
        state.SkipWithError (result.toRawUTF8());
        return;
    }
    for (auto _ : state)
    {
        juce::ChildProcess flac;
        if (! flac.start (juce::StringArray { "flac", "-5", "-f", "-s", "-o", output.getFullPathName(),
                                              input.getFullPathName() }) ||
            ! flac.waitForProcessToFinish (600000) || flac.getExitCode() != 0)
            state.SkipWithError ("the flac command failed or is missing");
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
    state.counters["MB"] = (double) output.getSize() / 1.0e6;
    input.deleteFile();
    output.deleteFile();
}
BENCHMARK (BM_FlacCommandHour)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
