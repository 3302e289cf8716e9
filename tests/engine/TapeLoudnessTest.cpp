/*
 * Checks measureLoudness on tapes that hold one clip of a 997 Hz sine. The scope picks what is
 * rendered and how the range counts: in the take's own frames from 0, or in tape positions for mix
 * and track. The result carries loudness, peak and a cancelled flag; a range that is empty, silent
 * or too short reads nothingMeasured.
 */
#include "EffectsTestUtil.h"
#include "PlaybackTestUtil.h"
#include "engine/Loudness.h"

#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Amplitude 0.1 is -20 dB, and with the same sine in both channels the loudness reads that value
// too. The length counts at the take's rate, so 2 s at 44100 are 88200 frames.
TapeState sineTape (double tapeRate, double takeRate, int seconds, juce::int64 offset = 0)
{
    const int frames = (int) takeRate * seconds;
    const auto s = sine (997.0, takeRate, frames, 0.1);
    return makeTape (tapeRate, { makeClip (makeTake (takeRate, s, s), offset) });
}
} // namespace

TEST (TapeLoudness, CalibrationSineReadsMinus20InEveryScope)
{
    const auto tape = sineTape (48000.0, 48000.0, 3, 4800);
    const juce::int64 start = 4800, end = 4800 + 3 * 48000;
    for (auto scope : { MixRenderer::take, MixRenderer::mix, MixRenderer::track })
    {
        const juce::int64 from = scope == MixRenderer::take ? 0 : start;
        const juce::int64 to = scope == MixRenderer::take ? end - start : end;
        const auto result = measureLoudness (tape, scope, tape.tracks[0].id, from, to);
        EXPECT_NEAR (result.lufs, -20.0, 0.05) << scope;
        EXPECT_NEAR (result.peak, 0.1f, 0.001f);
        EXPECT_FALSE (result.cancelled);
    }
}

TEST (TapeLoudness, TheMixScopeMeasuresWhatASavedMixHolds)
{
    auto tape = sineTape (48000.0, 48000.0, 2);
    tape.master.tape = 0.8f; // wow, flutter and saturation make every sample count
    tape.master.volume = -3.0f;
    const juce::int64 start = 1000, end = 80000;
    const auto measured = measureLoudness (tape, MixRenderer::mix, 0, start, end);

    // What a writer of the mix gets: the renderer's latency rendered and dropped first.
    MixRenderer renderer;
    renderer.prepare (48000.0, measureBlockSize);
    std::vector<float> l (measureBlockSize), r (measureBlockSize);
    // The buffers hold measureBlockSize frames, so the latency must fit in one block. The measured
    // render goes on where this one ends, at start + latency, with the renderer's state kept.
    renderer.render (tape, MixRenderer::mix, 0, start, renderer.latency(), l.data(), r.data());
    const auto saved = measureRendered (48000.0, end - start,
                                        [&] (juce::int64 offset, int count, float* left, float* right)
                                        {
                                            renderer.render (tape, MixRenderer::mix, 0,
                                                             start + renderer.latency() + offset, count, left, right);
                                            return true;
                                        },
                                        {});
    EXPECT_EQ (measured.lufs, saved.lufs);
    EXPECT_EQ (measured.peak, saved.peak);
    // The sine alone reads about -20, so this shows that the master settings were in force when
    // the two results agreed.
    EXPECT_LT (measured.lufs, -21.0);
}

TEST (TapeLoudness, TheTakeScopeRunsAtTheTakeRate)
{
    const auto tape = sineTape (48000.0, 44100.0, 2);
    const auto take = measureLoudness (tape, MixRenderer::take, 0, 0, 88200);
    EXPECT_NEAR (take.lufs, -20.0, 0.05);
    // 400 ms are 17640 frames at the take's rate; at the tape's rate they would not fill four
    // 100 ms blocks, and 350 ms never do.
    EXPECT_EQ (measureLoudness (tape, MixRenderer::take, 0, 0, 15435).lufs, LoudnessMeter::nothingMeasured);
    // 17640 frames are 4 x 4410, just four blocks at 44100 Hz; at 48000 Hz they would be 3.675.
    EXPECT_NE (measureLoudness (tape, MixRenderer::take, 0, 0, 17640).lufs, LoudnessMeter::nothingMeasured);
}

TEST (TapeLoudness, EmptyRangesSilenceAndCancelling)
{
    const auto tape = sineTape (48000.0, 48000.0, 2);
    EXPECT_EQ (measureLoudness (tape, MixRenderer::mix, 0, 5000, 5000).lufs, LoudnessMeter::nothingMeasured);
    EXPECT_EQ (measureLoudness (tape, MixRenderer::mix, 0, 5000, 100).lufs, LoudnessMeter::nothingMeasured);
    // One second is long enough to be measured, so the missing value comes from silence and not
    // from the length.
    const auto silent = measureLoudness (tape, MixRenderer::track, 99, 0, 48000);
    EXPECT_EQ (silent.lufs, LoudnessMeter::nothingMeasured);
    EXPECT_EQ (silent.peak, 0.0f);

    int calls = 0;
    const auto cancelled = measureLoudness (tape, MixRenderer::track, tape.tracks[0].id, 0, 96000,
                                            [&] (double fraction)
                                            {
                                                ++calls;
                                                EXPECT_NEAR (fraction, 4096.0 / 96000.0, 1e-9);
                                                return false;
                                            });
    // Returning false at the first call ends the measurement after 4096 frames. Their peak is
    // kept, but they last about 85 ms, under the 400 ms that a loudness value needs.
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_EQ (cancelled.lufs, LoudnessMeter::nothingMeasured);
    EXPECT_NEAR (cancelled.peak, 0.1f, 0.001f);
}
