/*
 * Times the saving of a busy tape to a WAV file, once as the full mix and once as a single track.
 * The tape is built on first use from one generated take that its tracks share, and both
 * benchmarks go through the same function, differing only in the scope they pass. Each save covers
 * the whole extent of the tape and overwrites the same temporary file, which is deleted
 * afterwards.
 */
#include "formats/AudioExport.h"

#include <benchmark/benchmark.h>
#include <cmath>

using namespace spoolbox;

// The render behind DRAG THE MIX and the track grips, in multiples of real time: sixteen tracks,
// each with EQ, compressor and reverb, through the master's EQ, compressor and tape character, as
// the drag-out job writes it (WAV 24-bit).

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 120.0;
constexpr auto frames = (juce::int64) (seconds * rate);

Take::Ptr musicTake()
{
    auto take = Take::create (rate, 2, seconds + 1.0);
    std::vector<float> left (65536), right (65536);
    juce::Random random (5);
    // Moves on by what the take accepted. 5,760,000 frames make 87 full blocks and a last one of
    // 58,368, and since the time is worked out from the running total the tones go on without a
    // break.
    for (juce::int64 done = 0; done < frames;)
    {
        const int n = (int) std::min<juce::int64> (65536, frames - done);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (done + i) / rate;
            const double tone = 0.2 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 196.0) +
                                0.1 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 293.7);
            left[(size_t) i] = (float) (tone + 0.02 * (random.nextDouble() - 0.5));
            // A lower tone level and a noise value of its own keep the right channel from being a
            // copy of the left.
            right[(size_t) i] = (float) (0.9 * tone + 0.02 * (random.nextDouble() - 0.5));
        }
        const float* src[2] = { left.data(), right.data() };
        done += take->append (src, n);
    }
    return take;
}

// Sixteen tracks sharing one take, each a little later than the one before.
const TapeState& sixteenTracks()
{
    static const TapeState tape = []
    {
        const auto take = musicTake();
        TapeState t;
        t.rate = rate;
        for (int i = 0; i < maxTracks; ++i)
        {
            auto& track = t.addTrack();
            track.firstClip.take = take;
            track.firstClip.edit = EditState (take->frames());
            // 4800 frames are 0.1 s, so the sixteenth track starts 15 x 0.1 = 1.5 s in. The tracks
            // therefore do not line up, and the tape is longer than the take.
            track.firstClip.offset = i * 4800;
            track.mix.eq = { 2.0f, -3.0f, 1500.0f, 4.0f, true };
            track.mix.comp.threshold = -18.0f;
            track.mix.mix = 0.25f;
            track.mix.volume = -12.0f;
        }
        t.master.eq.high = 2.0f;
        t.master.comp.threshold = -10.0f;
        t.master.tape = 0.3f;
        return t;
    }();
    return tape;
}

void render (benchmark::State& state, MixRenderer::Scope scope)
{
    const auto& tape = sixteenTracks();
    // Both scopes render this same range, so the results for the mix and for one track refer to
    // the same length.
    const auto extent = tape.extent();
    const auto target =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-dragout.wav");
    for (auto _ : state)
    {
        const auto result =
            saveMix (tape, scope, tape.tracks[0].id, { extent.first, extent.second }, target, SaveOptions(), {});
        // saveMix returns an error text, and an empty one means success.
        if (result.isNotEmpty())
            state.SkipWithError (result.toRawUTF8());
    }
    // Taken from the extent and not from the take, so the time added by the track offsets counts:
    // 121.5 s rather than 120 s for a tape that starts at zero.
    const double length = (double) (extent.second - extent.first) / rate;
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * length, benchmark::Counter::kIsRate);
    target.deleteFile();
}
} // namespace

static void BM_DragOutMixOfSixteenTracks (benchmark::State& state)
{
    render (state, MixRenderer::mix);
}
BENCHMARK (BM_DragOutMixOfSixteenTracks)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

static void BM_DragOutOneTrack (benchmark::State& state)
{
    render (state, MixRenderer::track);
}
BENCHMARK (BM_DragOutOneTrack)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
