/*
 * Times two long offline jobs, the cleaning of a take and the loudness measurement, on synthetic
 * audio with known faults. One generator fills takes of the wanted length second by second. Each
 * benchmark keeps its take in a static, so the slow generation happens once and before the timed
 * loop, and both report audio seconds handled per second.
 */
#include "engine/CleanUp.h"
#include "engine/Loudness.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace spoolbox;

namespace
{
// Music-like stereo with a 50 Hz hum, faint hiss and a click every few seconds.
Take::Ptr dirtyTake (double seconds)
{
    const double rate = 48000;
    // The extra second of capacity leaves spare room, so the take is not filled to the brim.
    auto take = Take::create (rate, 2, seconds + 1);
    std::vector<float> l (48000), r (48000);
    juce::Random rng (3);
    for (int s = 0; s < (int) seconds; ++s)
    {
        for (int i = 0; i < 48000; ++i)
        {
            // Time runs on from the second before, so the sines join without a jump at block
            // borders and the only clicks are the ones added below.
            const double t = s + i / rate;
            const double music = 0.2 * std::sin (2 * 3.14159265 * 220 * t) + 0.1 * std::sin (2 * 3.14159265 * 331 * t);
            const double hum = 0.02 * std::sin (2 * 3.14159265 * 50 * t);
            l[(size_t) i] = (float) (music + hum + 0.002 * (rng.nextFloat() - 0.5));
            r[(size_t) i] = (float) (music * 0.8 + hum + 0.002 * (rng.nextFloat() - 0.5));
        }
        // Seconds 1, 4, 7 and so on get one raised sample, in the left channel only: 200 clicks in
        // 600 s. The buffers are refilled each second, so a click does not carry over.
        if (s % 3 == 1)
            l[1000] += 0.5f;
        const float* src[2] = { l.data(), r.data() };
        take->append (src, 48000);
    }
    return take;
}
} // namespace

// CLEAN UP with hum, clicks and hiss all on, over ten minutes of stereo at 48 kHz.
static void BM_CleanUpTenMinutes (benchmark::State& state)
{
    static auto take = dirtyTake (600);
    CleanUpSettings settings;
    settings.humMode = 1;
    settings.clickStrength = 2;
    settings.hissReduction = 12.0f;
    for (auto _ : state)
    {
        CleanUpReport report;
        auto cleaned = cleanUpTake (*take, settings, report, {});
        benchmark::DoNotOptimize (cleaned->frames());
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 600.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_CleanUpTenMinutes)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// The loudness job's measurement of a one-hour take on the Simple deck (take scope).
static void BM_LoudnessOfAnHourTake (benchmark::State& state)
{
    static auto take = dirtyTake (3600);
    TapeState tape;
    // One clip on one track, with an edit that spans the whole take, gives the measurement its
    // full hour.
    Clip clip;
    clip.take = take;
    clip.edit = EditState (take->frames());
    tape.addTrack().addClip (clip);
    for (auto _ : state)
    {
        const auto result = measureLoudness (tape, MixRenderer::Scope::take, tape.tracks[0].id, 0, take->frames());
        benchmark::DoNotOptimize (result.lufs);
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_LoudnessOfAnHourTake)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
