/*
 * Renders small tapes built in memory and compares the samples with worked-out values or with a
 * second renderer. A render call takes a tape, a scope (take, track or mix), a start position and
 * two buffers. The renderer keeps gains, effects and queued audio between calls, so a call that
 * follows on continues the sound and a jump restarts it; many tests therefore use a fresh renderer
 * for each comparison. Track state lives in slots tied to track ids, while clips get places
 * counted across the tape. A real-time renderer must have prepareFor called before it can sound.
 */
#include "engine/MixRenderer.h"

#include "EffectsTestUtil.h"
#include "PlaybackTestUtil.h"
#include "common/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
constexpr double rate = 48000.0;

// One track per level, each a constant so that the mix tells which tracks sound.
TapeState levelTape (const std::vector<float>& levels, int frames = 8192)
{
    std::vector<Clip> clips;
    for (float v : levels)
        clips.push_back (makeClip (makeTake (rate, constant (frames, v))));
    return makeTape (rate, clips);
}
} // namespace

TEST (MixRenderer, TakeScopeStartsAtTheClipAndSkipsTheTrackAndMasterChains)
{
    const auto source = ramp (6000);
    auto tape = makeTape (rate, { makeClip (makeTake (rate, source), 1000) });
    auto& t = tape.tracks[0];
    // These settings are far from neutral, so any stage that the take scope failed to skip would
    // change the samples.
    t.mix.volume = -20.0f;
    t.mix.pan = 1.0f;
    t.mix.eq.high = 12.0f;
    t.mix.comp.threshold = -30.0f;
    tape.master.volume = -40.0f;
    tape.master.tape = 1.0f;

    auto renderer = preparedRenderer (rate);
    // Position 0 is the clip's first sample here, although the clip lies at 1000 on the tape. The
    // uneven block sizes show that the result does not depend on how the range is cut up.
    const auto out = renderRange (*renderer, tape, MixRenderer::take, 0, 0, 6000, { 1, 7, 640, 1024, 333 });
    for (int i = 0; i < 6000; ++i)
    {
        ASSERT_EQ (out.left[(size_t) i], source[(size_t) i]) << i;
        ASSERT_EQ (out.right[(size_t) i], source[(size_t) i]) << i;
    }
}

TEST (MixRenderer, MixScopeLagsByTheTapeCharacterDelayAndTheTrackScopeDoesNot)
{
    for (double r : { 48000.0, 44100.0 })
    {
        const auto source = ramp (5000);
        const auto tape = makeTape (r, { makeClip (makeTake (r, source), 300) });
        auto renderer = preparedRenderer (r);
        const int latency = renderer->latency();
        // The delay is 5 ms: 240 frames at 48 kHz, and 220.5 at 44.1 kHz, which becomes 221.
        EXPECT_EQ (latency, r == 48000.0 ? 240 : 221);

        const auto mix = renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 6000);
        // The clip lies at 300, so its frame i comes out at 300 + latency + i, which is 540 for
        // the first one at 48 kHz.
        for (int i = 0; i < 5000; ++i)
            ASSERT_NEAR (mix.left[(size_t) (300 + latency + i)], source[(size_t) i], 1e-6f) << i;

        // A fresh renderer, so that nothing left over from the mix pass can affect the exact
        // comparison.
        auto trackRenderer = preparedRenderer (r);
        const auto one = renderRange (*trackRenderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 6000);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (one.left[(size_t) (300 + i)], source[(size_t) i]) << i;
    }
}

TEST (MixRenderer, MuteAndSoloChooseTheAudibleTracks)
{
    struct Case
    {
        std::vector<bool> mute, solo;
        float expected;
    };
    // Levels 0.1, 0.2 and 0.4: the sum names the tracks heard.
    const Case cases[] = {
        { { false, false, false }, { false, false, false }, 0.7f },
        { { false, true, false }, { false, false, false }, 0.5f },
        { { false, false, false }, { true, false, true }, 0.5f },
        { { false, false, true }, { true, false, true }, 0.1f },
        { { false, true, false }, { false, true, false }, 0.0f },
        { { true, true, true }, { false, false, false }, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto tape = levelTape ({ 0.1f, 0.2f, 0.4f });
        for (int i = 0; i < 3; ++i)
        {
            tape.tracks[(size_t) i].mix.mute = c.mute[(size_t) i];
            tape.tracks[(size_t) i].mix.solo = c.solo[(size_t) i];
        }
        auto renderer = preparedRenderer (rate);
        const auto out = renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 2048);
        // Frame 1500 lies well past the mix scope's delay of 240 frames.
        EXPECT_NEAR (out.left[1500], c.expected, 1e-6f);
        EXPECT_NEAR (out.right[1500], c.expected, 1e-6f);
    }
}

TEST (MixRenderer, PanFallsOnTheFarSideOnly)
{
    // The side turned away from loses 1 - |pan| and the other keeps full level, so 0.5 gives 0.5
    // and 1. A pan of 3 counts as 1.
    const std::pair<float, std::pair<float, float>> cases[] = {
        { 0.0f, { 1.0f, 1.0f } }, { 0.5f, { 0.5f, 1.0f } },  { -0.25f, { 1.0f, 0.75f } },
        { 1.0f, { 0.0f, 1.0f } }, { -1.0f, { 1.0f, 0.0f } }, { 3.0f, { 0.0f, 1.0f } },
    };
    for (const auto& [pan, sides] : cases)
    {
        auto tape = levelTape ({ 0.5f });
        tape.tracks[0].mix.pan = pan;
        // The volume is not neutral, to show that it multiplies with the pan: 0.5 * 0.501 * 0.5 is
        // about 0.125 on the left for a pan of 0.5.
        tape.tracks[0].mix.volume = -6.0f;
        auto renderer = preparedRenderer (rate);
        const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 1024);
        const float g = std::pow (10.0f, -6.0f / 20.0f);
        EXPECT_NEAR (out.left[500], 0.5f * g * sides.first, 1e-6f) << pan;
        EXPECT_NEAR (out.right[500], 0.5f * g * sides.second, 1e-6f) << pan;
    }
}

TEST (MixRenderer, VolumeMuteAndMasterChangesRampLinearlyOverOneSlice)
{
    auto tape = levelTape ({ 0.5f }, 20000);
    auto renderer = preparedRenderer (rate);
    // This pass leaves a stored gain of 1 in the renderer. The next call starts its ramp from
    // there, even though it uses another scope.
    renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 1024);

    // 0 dB to -100 dB: a straight line down to silence over the next slice of 1024 frames.
    auto quiet = tape;
    // -100 dB counts as silence. As a plain gain it would be 0.00001 and leave 0.000005 at the end
    // of the ramp, more than the tolerance allows.
    quiet.tracks[0].mix.volume = -100.0f;
    const auto down = renderRange (*renderer, quiet, MixRenderer::track, quiet.tracks[0].id, 1024, 1024);
    // Frame i is (i + 1) / 1024 of the way, so the first frame has already moved and the last one
    // reaches the target.
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (down.left[(size_t) i], 0.5f * (1.0f - (float) (i + 1) / 1024.0f), 1e-6f) << i;

    // A muted track that becomes audible starts from its stored gain of 0.
    auto muted = tape;
    muted.tracks[0].mix.mute = true;
    auto r2 = preparedRenderer (rate);
    renderRange (*r2, muted, MixRenderer::mix, 0, 0, 1024);
    const auto up = renderRange (*r2, tape, MixRenderer::mix, 0, 1024, 2048);
    const int latency = r2->latency();
    // The track gain is applied before the mix delay, so its ramp appears latency frames later. It
    // ends at 240 + 1024 = 1264, before the check at 1500.
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (up.left[(size_t) (i + latency)], 0.5f * (float) (i + 1) / 1024.0f, 1e-6f) << i;
    EXPECT_NEAR (up.left[1500], 0.5f, 1e-6f);

    // The master volume ramps the same way.
    auto r3 = preparedRenderer (rate);
    renderRange (*r3, tape, MixRenderer::mix, 0, 0, 1024);
    auto master = tape;
    master.master.volume = -6.0f;
    // The ramp takes one slice whatever its length, here 512 frames. No latency is added to the
    // index below, because the master gain acts after the delay.
    const auto m = renderRange (*r3, master, MixRenderer::mix, 0, 1024, 1024, { 512 });
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (m.left[(size_t) i], 0.5f * (1.0f + (float) (i + 1) * (target - 1.0f) / 512.0f), 1e-6f) << i;
    EXPECT_NEAR (m.left[900], 0.5f * target, 1e-6f);
}

TEST (MixRenderer, WritesNoMoreThanItsBlockAndSilenceForWhatIsMissing)
{
    const auto tape = levelTape ({ 0.5f });
    // The renderer is prepared for 100 frames and asked for 500, so it may write the first 100
    // only.
    auto renderer = preparedRenderer (rate, 100);
    // 7.0 is a value that this tape can't produce, so it marks the samples nobody wrote.
    std::vector<float> left (500, 7.0f), right (500, 7.0f);
    renderer->render (tape, MixRenderer::track, tape.tracks[0].id, 0, 500, left.data(), right.data());
    EXPECT_EQ (left[99], 0.5f);
    EXPECT_EQ (left[100], 7.0f);
    EXPECT_EQ (right[100], 7.0f);

    // No tracks, a missing track id, a track without a take: silence.
    const TapeState empty;
    auto noTake = tape;
    noTake.tracks[0].clearClips();
    const std::vector<std::tuple<const TapeState*, MixRenderer::Scope, int>> silent {
        { &empty, MixRenderer::mix, 0 },   { &empty, MixRenderer::take, 0 },
        { &tape, MixRenderer::track, 99 }, { &noTake, MixRenderer::track, tape.tracks[0].id },
        { &noTake, MixRenderer::take, 0 },
    };
    for (const auto& [t, scope, id] : silent)
    {
        // Filled again for each case: a zero must come from the renderer, not from the case
        // before.
        std::fill (left.begin(), left.end(), 7.0f);
        renderer->render (*t, scope, id, 0, 100, left.data(), right.data());
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (left[(size_t) i], 0.0f);
    }

    // An unprepared renderer writes nothing.
    MixRenderer unprepared;
    std::fill (left.begin(), left.end(), 7.0f);
    unprepared.render (tape, MixRenderer::mix, 0, 0, 100, left.data(), right.data());
    EXPECT_EQ (left[0], 7.0f);
}

TEST (MixRenderer, TrackMetersFollowThePlaceInTheTape)
{
    auto tape = levelTape ({ 0.5f, 0.25f });
    auto renderer = preparedRenderer (rate);
    renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 2048);
    EXPECT_FLOAT_EQ (renderer->takeTrackPeak (0), 0.5f);
    EXPECT_FLOAT_EQ (renderer->takeTrackPeak (1), 0.25f);
    // Reading a peak resets it, so a second read without a render in between gives 0.
    EXPECT_EQ (renderer->takeTrackPeak (0), 0.0f); // taken
    // Places outside the range, above or below, read 0 and do not fail.
    EXPECT_EQ (renderer->takeTrackPeak (16), 0.0f);
    EXPECT_EQ (renderer->takeTrackPeak (-1), 0.0f);

    // The tracks keep their ids but change places. The meters must go by place, so the two peaks
    // trade indexes.
    std::swap (tape.tracks[0], tape.tracks[1]);
    renderRange (*renderer, tape, MixRenderer::mix, 0, 2048, 2048);
    EXPECT_FLOAT_EQ (renderer->takeTrackPeak (0), 0.25f);
    EXPECT_FLOAT_EQ (renderer->takeTrackPeak (1), 0.5f);

    // A compressing track reports its gain reduction at its place.
    tape.tracks[1].mix.comp.threshold = -30.0f;
    // After the swap the 0.5 track is at place 1. It lies at about -6 dB, 24 dB over the
    // threshold, so its reduction is clearly more than 1 dB.
    renderRange (*renderer, tape, MixRenderer::mix, 0, 4096, 2048);
    EXPECT_EQ (renderer->trackGainReduction (0), 0.0f);
    EXPECT_GT (renderer->trackGainReduction (1), 1.0f);
    EXPECT_EQ (renderer->trackGainReduction (20), 0.0f);
}

TEST (MixRenderer, RemovedTracksGiveTheirSlotsUp)
{
    auto tape = levelTape ({ 0.1f, 0.2f });
    tape.tracks[1].mix.mix = 0.8f; // reverb on the second track
    auto renderer = preparedRenderer (rate);
    renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 2048);
    // Two tracks lead to four slots, so there can be more slots than tracks. A slot with track id
    // 0 is free.
    ASSERT_EQ (renderer->trackSlotsBuilt(), 4);
    EXPECT_EQ (renderer->trackSlot (0)->trackId, tape.tracks[0].id);
    EXPECT_EQ (renderer->trackSlot (1)->trackId, tape.tracks[1].id);
    EXPECT_EQ (renderer->trackSlot (2)->trackId, 0);

    const int removedId = tape.tracks[1].id;
    tape.tracks.pop_back();
    // The slot is given up during a render that no longer finds its track on the tape, not at the
    // moment the track is removed.
    renderRange (*renderer, tape, MixRenderer::mix, 0, 2048, 1024);
    EXPECT_EQ (renderer->trackSlot (1)->trackId, 0);

    // A new track takes the free slot with fresh state: no reverb tail of the removed track.
    auto& added = tape.addTrack();
    // The new take is silent and its reverb is on, so any sound in the output could only be what
    // the old track left in the slot.
    added.addClip (makeClip (makeTake (rate, constant (100, 0.0f))));
    added.mix.mix = 0.8f;
    const auto out = renderRange (*renderer, tape, MixRenderer::track, added.id, 3072, 1024);
    // Ids are not used again after a removal; a repeated id would match the old slot and its
    // state.
    EXPECT_NE (added.id, removedId);
    EXPECT_EQ (renderer->trackSlot (1)->trackId, added.id);
    for (float v : out.left)
        ASSERT_EQ (v, 0.0f);
}

TEST (MixRenderer, ATrackAddedWhileStoppedSoundsAsOnAFreshRenderer)
{
    // Removing a track and adding one with no slice rendered between: the new id finds a fresh
    // slot, not the compressor, reverb and gain of a track still on the tape.
    auto tape = levelTape ({ 0.7f, 0.2f, 0.4f });
    // The first track gets settings that are easy to hear, and its level equals that of the track
    // added later. If the new track were given this slot, the comparison would fail by far more
    // than the tolerance.
    tape.tracks[0].mix.mix = 0.8f;
    tape.tracks[0].mix.volume = -12.0f;
    tape.tracks[0].mix.comp.threshold = -30.0f;
    tape.tracks[0].mix.comp.ratio = 8.0f;
    auto renderer = preparedRenderer (rate);
    renderRange (*renderer, tape, MixRenderer::mix, 0, 0, 4096);

    // No render comes between the removal and the addition, so the renderer still holds a slot for
    // the removed id when it first meets the new one.
    tape.tracks.pop_back();
    auto& added = tape.addTrack();
    added.addClip (makeClip (makeTake (rate, constant (8192, 0.7f))));
    const auto played = renderRange (*renderer, tape, MixRenderer::track, added.id, 4096, 3072);
    const auto fresh = renderRange (*preparedRenderer (rate), tape, MixRenderer::track, added.id, 4096, 3072);
    for (size_t i = 0; i < played.left.size(); ++i)
        ASSERT_NEAR (played.left[i], fresh.left[i], 1e-6f) << i;
}

TEST (MixRenderer, ClipsAtOtherSpeedsAndRatesSoundWhereTheRatioPlacesThem)
{
    struct Case
    {
        double takeRate;
        float clipSpeed;
        float trackSpeed;
        float clipPitch;
        bool clipKeepTempo;
    };
    const Case cases[] = {
        { 44100.0, 1.0f, 1.0f, 0.0f, true }, { 96000.0, 1.0f, 1.0f, 0.0f, true },  { 48000.0, 1.5f, 1.0f, 0.0f, true },
        { 48000.0, 1.0f, 0.5f, 0.0f, true }, { 22050.0, 2.0f, 0.75f, 0.0f, true }, { 48000.0, 1.0f, 1.0f, 7.0f, false },
    };
    for (const auto& c : cases)
    {
        std::vector<float> source (20000, 0.0f);
        const int e = 9000;
        source[(size_t) e] = 1.0f;
        auto clip = makeClip (makeTake (c.takeRate, source), 2000);
        clip.clipSpeed = c.clipSpeed;
        clip.clipPitch = c.clipPitch;
        clip.clipKeepTempo = c.clipKeepTempo;
        auto tape = makeTape (rate, { clip });
        tape.tracks[0].mix.speed = c.trackSpeed;

        // The ratio is the number of take frames used up per tape frame. A 96 kHz take on a 48 kHz
        // tape has a ratio of 2, so the impulse at 9000 sounds at 2000 + 4500 = 6500.
        const double ratio = clip.resampleRatio (rate, tape.tracks[0].mix.rateFactor());
        const double expected = 2000.0 + e / ratio;
        auto renderer = preparedRenderer (rate);
        // Room for the whole clip at its new length, plus 2000 frames behind it.
        const int frames = (int) (2000.0 + 20000.0 / ratio) + 2000;
        const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, frames, { 1024, 300 });
        // The impulse may belong between two frames, so its peak can lie up to half a frame away
        // from the exact place.
        EXPECT_NEAR (indexOfPeak (out.left), expected, 0.6) << c.takeRate << " " << c.clipSpeed << " " << c.trackSpeed;
        EXPECT_NEAR (indexOfPeak (out.right), expected, 0.6);
        // Wherever playback starts (before or inside the clip), the impulse stays in its place.
        for (int start : { 1234, 5001 })
        {
            auto other = preparedRenderer (rate);
            const auto later = renderRange (*other, tape, MixRenderer::track, tape.tracks[0].id, start, frames - start);
            EXPECT_NEAR (indexOfPeak (later.left) + start, expected, 0.6) << start;
        }
        // The impulse keeps its energy (band-limited, so spread over a few samples when slowed).
        double energy = 0.0;
        for (float v : out.left)
            energy += (double) v * v;
        EXPECT_GT (energy, 0.2);
    }
}

TEST (MixRenderer, ASplitClipSoundsExactlyLikeTheUnsplitClip)
{
    for (double takeRate : { 48000.0, 44100.0 })
    {
        // Noise has no repeating pattern, so a sample lost, doubled or shifted at the cut would
        // show.
        const auto source = noise (30000, 7, 0.5f);
        auto whole = makeClip (makeTake (takeRate, source), 1500);
        const auto unsplit = makeTape (rate, { whole });

        auto first = whole, second = whole;
        // Both halves keep the offset of the whole clip and their trims meet at the same take
        // frame, so the cut neither drops nor repeats anything.
        first.edit.trimOut = 12345;
        second.edit.trimIn = 12345;
        auto split = makeTape (rate, { first });
        split.tracks[0].addClip (second);

        auto a = preparedRenderer (rate), b = preparedRenderer (rate);
        const std::vector<int> sizes { 1024, 77, 1000, 512 };
        const auto x = renderRange (*a, unsplit, MixRenderer::track, unsplit.tracks[0].id, 0, 36000, sizes);
        const auto y = renderRange (*b, split, MixRenderer::track, split.tracks[0].id, 0, 36000, sizes);
        for (int i = 0; i < 36000; ++i)
        {
            // At 44.1 kHz the cut falls between two tape frames, near 12345 / 0.91875 = 13436.7.
            // An exact match there needs the interpolator to see the same neighbours on both sides
            // of the cut as in the whole clip.
            ASSERT_EQ (x.left[(size_t) i], y.left[(size_t) i]) << takeRate << " at " << i;
            ASSERT_EQ (x.right[(size_t) i], y.right[(size_t) i]);
        }
    }
}

TEST (MixRenderer, RatiosThatCannotPlayGiveSilenceAndExtremeOnesStayInBounds)
{
    const float speeds[] = {
        0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1000.0f, 1e-7f
    };
    for (float speed : speeds)
    {
        // The take rate alone gives a ratio of 96. A speed of 1000 raises it to 96000 and 1e-7
        // brings it down to about 0.00001, so reads both race through the take and nearly stand
        // still.
        auto clip = makeClip (makeTake (768000.0, noise (40000, 3, 0.5f)));
        clip.clipSpeed = speed;
        const auto tape = makeTape (8000.0, { clip });
        auto renderer = preparedRenderer (8000.0);
        const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 4096);
        // Zero, negative, infinite and NaN speeds must give pure silence. For extreme speeds that
        // can play, only finite samples are asked for.
        const bool playable = std::isfinite (speed) && speed > 0.0f;
        for (float v : out.left)
        {
            ASSERT_TRUE (std::isfinite (v)) << speed;
            if (! playable)
            {
                ASSERT_EQ (v, 0.0f) << speed;
            }
        }
    }
}

TEST (MixRenderer, KeepTempoPitchBelowTheThresholdIsNone)
{
    auto clip = makeClip (makeTake (rate, noise (20000, 11, 0.5f)), 500);
    const auto plain = makeTape (rate, { clip });
    auto nearlyClip = plain, nearlyTrack = plain;
    // One value is positive and the other negative, so the threshold has to work on the size of
    // the pitch and not on its sign.
    nearlyClip.tracks[0].firstClip.clipPitch = 0.00005f;
    nearlyTrack.tracks[0].mix.pitch = -0.00005f;

    auto reference = preparedRenderer (rate);
    const auto x = renderRange (*reference, plain, MixRenderer::track, plain.tracks[0].id, 0, 21000);
    for (const auto* t : { &nearlyClip, &nearlyTrack })
    {
        auto renderer = preparedRenderer (rate);
        const auto y = renderRange (*renderer, *t, MixRenderer::track, t->tracks[0].id, 0, 21000);
        // The match is exact and no pitch engine was made, so such a small pitch takes the plain
        // path and does not merely sound alike.
        EXPECT_EQ (x.left, y.left);
        EXPECT_EQ (renderer->clipEngine (0)->pitchReady.load(), false);
    }
}

TEST (MixRenderer, ClipPitchIsSilentOutsideTheClipAndLinedUpWithTheTimeline)
{
    const int offset = 30000;
    auto clip = makeClip (makeTake (rate, sine (440.0, rate, 24000, 0.5)), offset);
    clip.clipPitch = 5.0f;
    const auto tape = makeTape (rate, { clip });
    auto renderer = preparedRenderer (rate);
    const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 70000, { 1024, 200 });
    ASSERT_TRUE (renderer->clipEngine (0)->pitchReady.load());
    // The zeros are exact on both sides: neither the engine's run-in nor its tail may leak past
    // the clip's edges.
    for (int i = 0; i < offset; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    for (int i = offset + 24000; i < 70000; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    // The sound is there within the clip (the engine's delay is read ahead).
    double energy = 0.0;
    // The middle half of the clip is measured, away from both edges. A sine of amplitude 0.5 has a
    // mean power of 0.125, well over the limit of 0.05.
    for (int i = offset + 6000; i < offset + 18000; ++i)
        energy += (double) out.left[(size_t) i] * out.left[(size_t) i];
    EXPECT_GT (energy / 12000.0, 0.05);
}

TEST (MixRenderer, TrackPitchReadsAheadByTheEngineDelay)
{
    auto clip = makeClip (makeTake (rate, sine (330.0, rate, 40000, 0.5)), 0);
    auto tape = makeTape (rate, { clip });
    tape.tracks[0].mix.pitch = -3.0f;
    auto renderer = preparedRenderer (rate);
    const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 30000);
    ASSERT_TRUE (renderer->trackSlot (0)->pitchEngineConfigured.load());
    double energy = 0.0;
    // Starts at 10000 to leave the engine time to settle, and ends at 30000, inside the
    // 40000-frame clip. The full level would be 0.125.
    for (int i = 10000; i < 30000; ++i)
        energy += (double) out.left[(size_t) i] * out.left[(size_t) i];
    EXPECT_GT (energy / 20000.0, 0.05);
}

TEST (MixRenderer, AJumpRestartsLikeAFreshRenderer)
{
    // The different rate and the speed bring in the resampler, whose queue and filter memory are
    // what a jump has to clear.
    auto clip = makeClip (makeTake (44100.0, noise (40000, 5, 0.5f)), 100);
    clip.clipSpeed = 1.25f;
    const auto tape = makeTape (rate, { clip });
    auto renderer = preparedRenderer (rate);
    renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 4096);
    // The last call ended at 4096, so a start at 3072 does not follow on. Kept state would make
    // these samples differ from those of the fresh renderer.
    const auto back = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 3072, 4096);
    auto fresh = preparedRenderer (rate);
    const auto again = renderRange (*fresh, tape, MixRenderer::track, tape.tracks[0].id, 3072, 4096);
    EXPECT_EQ (back.left, again.left);
}

TEST (MixRenderer, AnEditWhilePlayingIsHeardAtOnce)
{
    // The 44.1 kHz take goes through the resampler, which queues clip audio ahead of the output.
    auto clip = makeClip (makeTake (44100.0, constant (60000, 0.5f)), 0);
    auto tape = makeTape (rate, { clip });
    auto renderer = preparedRenderer (rate);
    const auto before = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, 4096);
    // (The windowed-sinc interpolator passes a constant at about 99 %.)
    EXPECT_NEAR (before.left[4000], 0.5f, 0.01f);

    tape.tracks[0].firstClip.edit.gain = -60.0f;
    // This call follows on from 4096, so no jump clears the queue; the edit itself has to take
    // effect. -60 dB is a gain of 0.001, and 0.5 becomes 0.0005.
    const auto after = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 4096, 1024);
    // Past the interpolator's memory, the queued audio already carries the new gain.
    EXPECT_NEAR (after.left[400], 0.0005f, 0.00002f);
}

TEST (MixRenderer, HighlightPreviewChangesTheRangeOnly)
{
    auto tape = makeTape (rate, { makeClip (makeTake (rate, constant (8000, 0.5f))) });
    tape.preview.trackId = tape.tracks[0].id;
    tape.preview.start = 2000;
    // The end is exclusive: frame 3000 is the first one after the range and already has its old
    // level.
    tape.preview.end = 3000;
    tape.preview.db = -6.0f;
    auto renderer = preparedRenderer (rate);
    const auto out = renderRange (*renderer, tape, MixRenderer::take, 0, 0, 4000);
    EXPECT_EQ (out.left[1999], 0.5f);
    EXPECT_NEAR (out.left[2500], 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_EQ (out.right[3000], 0.5f);
}

TEST (MixRenderer, TakeScopeRunsTheTrackReverb)
{
    auto tape = makeTape (rate, { makeClip (makeTake (rate, noise (4800, 9, 0.5f))) });
    tape.tracks[0].mix.mix = 0.6f;
    tape.tracks[0].mix.decay = 1.0f;
    auto renderer = preparedRenderer (rate);
    const auto out = renderRange (*renderer, tape, MixRenderer::take, 0, 0, 20000);
    double tail = 0.0;
    // The take is over at frame 4800, so what sounds from 6000 on is the reverb alone. The take
    // scope leaves out the other track effects but not this one.
    for (int i = 6000; i < 20000; ++i)
        tail += std::abs (out.left[(size_t) i]);
    EXPECT_GT (tail, 1.0);
}

TEST (MixRenderer, BuildsOnlyWhatTheTapeUses)
{
    // The three clips need different things: a resampler, a pitch engine and neither. Their places
    // 0, 1 and 2 follow the order of the tracks and of the clips in them.
    auto resampled = makeClip (makeTake (44100.0, constant (1000, 0.1f)), 0);
    auto pitched = makeClip (makeTake (rate, constant (1000, 0.1f)), 0);
    pitched.clipPitch = 2.0f;
    auto plain = makeClip (makeTake (rate, constant (1000, 0.1f)), 5000);
    auto tape = makeTape (rate, { resampled, pitched });
    tape.tracks[1].addClip (plain);

    MixRenderer renderer;
    renderer.prepare (rate, 2048);
    // In real-time mode render builds nothing itself, so whatever the tape needs must be made by
    // prepareFor first.
    renderer.setRealTime (true);
    EXPECT_EQ (renderer.trackSlotsBuilt(), 0);
    EXPECT_EQ (renderer.clipPlacesBuilt(), 0);
    EXPECT_EQ (renderer.inputQueueSize(), 67072);

    {
        // A real-time renderer that was not prepared for the tape plays silence and allocates nothing.
        std::vector<float> left (2048), right (2048);
        // The buffers are made before the counter, so that only allocations by render are counted.
        AllocationCounter counter;
        renderer.render (tape, MixRenderer::mix, 0, 0, 2048, left.data(), right.data());
        EXPECT_EQ (counter.count(), 0);
        for (float v : left)
            ASSERT_EQ (v, 0.0f);
    }

    renderer.prepareFor (tape);
    EXPECT_EQ (renderer.trackSlotsBuilt(), 4);
    ASSERT_EQ (renderer.clipPlacesBuilt(), 3);
    EXPECT_TRUE (renderer.clipEngine (0)->resamplerReady.load());
    EXPECT_FALSE (renderer.clipEngine (0)->pitchReady.load());
    EXPECT_FALSE (renderer.clipEngine (1)->resamplerReady.load());
    EXPECT_TRUE (renderer.clipEngine (1)->pitchReady.load());
    EXPECT_FALSE (renderer.clipEngine (2)->resamplerReady.load());
    EXPECT_FALSE (renderer.clipEngine (2)->pitchReady.load());
    EXPECT_EQ (renderer.clipEngine (0)->queueLeft.size(), 67072u);
    // A clip at the tape's own rate and without pitch is read directly, so no queue memory is set
    // aside for it.
    EXPECT_TRUE (renderer.clipEngine (2)->queueLeft.empty());
    EXPECT_FALSE (renderer.trackSlot (0)->pitchEngineConfigured.load());

    // Growing never takes anything away; a track pitch gives every slot a pitch engine.
    tape.tracks[0].mix.pitch = 1.0f;
    // Only two clips are left on the tape now, yet all three places and the resampler at place 0
    // must remain.
    tape.tracks[0].clearClips();
    renderer.prepareFor (tape);
    EXPECT_EQ (renderer.clipPlacesBuilt(), 3);
    EXPECT_TRUE (renderer.clipEngine (0)->resamplerReady.load());
    EXPECT_TRUE (renderer.trackSlot (0)->pitchEngineConfigured.load());
    EXPECT_TRUE (renderer.trackSlot (1)->pitchEngineConfigured.load());

    // A renderer that is not real-time builds what it needs itself.
    auto job = preparedRenderer (rate, 4096);
    const auto one = makeTape (rate, { resampled });
    const auto out = renderRange (*job, one, MixRenderer::track, one.tracks[0].id, 0, 1000);
    // One clip leads to one place, built during the render without a call to prepareFor.
    EXPECT_EQ (job->clipPlacesBuilt(), 1);
    EXPECT_NEAR (out.left[500], 0.1f, 0.002f);
}

TEST (MixRenderer, RenderingAPreparedTapeAllocatesNothing)
{
    // Together these settings use the resampler, clip and track pitch, EQ, compressors, reverb,
    // master tape effect and preview, so an allocation in any of those paths would be counted.
    auto a = makeClip (makeTake (44100.0, noise (50000, 1, 0.3f)), 0);
    auto b = makeClip (makeTake (rate, noise (50000, 2, 0.3f)), 1000);
    b.clipPitch = 3.0f;
    auto tape = makeTape (rate, { a, b });
    tape.tracks[0].mix.pitch = -2.0f;
    tape.tracks[1].mix.mix = 0.5f;
    tape.tracks[1].mix.comp.threshold = -20.0f;
    tape.tracks[1].mix.eq.mid = 6.0f;
    tape.master.tape = 0.7f;
    tape.master.comp.threshold = -10.0f;
    tape.preview = { tape.tracks[0].id, 100, 9000, 200, 200, -3.0f };

    MixRenderer renderer;
    renderer.prepare (rate, 2048);
    renderer.setRealTime (true);
    // Has to come before the counter starts, because this is where the memory is taken.
    renderer.prepareFor (tape);
    std::vector<float> left (2048), right (2048);
    AllocationCounter counter;
    for (int i = 0; i < 12; ++i)
        for (auto scope : { MixRenderer::mix, MixRenderer::track, MixRenderer::take })
            renderer.render (tape, scope, tape.tracks[1].id, i * 2048, 2048, left.data(), right.data());
    // Neither a reset nor the jump to 500 that follows may allocate, so state must be cleared in
    // place.
    renderer.reset();
    renderer.render (tape, MixRenderer::mix, 0, 500, 2048, left.data(), right.data());
    EXPECT_EQ (counter.count(), 0);
}

TEST (MixRenderer, KeepTempoPitchShiftsWithoutMovingTheSound)
{
    struct Case
    {
        float clipPitch, trackPitch;
        double heard;
    };
    // The pitches of clip and track add up in semitones: 7 + 5 = 12 doubles 440 Hz to 880, and -12
    // halves it to 220.
    for (const auto& c : { Case { 12.0f, 0.0f, 880.0 }, Case { 0.0f, -12.0f, 220.0 }, Case { 7.0f, 5.0f, 880.0 } })
    {
        const int offset = 24000, length = 72000;
        auto clip = makeClip (makeTake (rate, sine (440.0, rate, length, 0.5)), offset);
        clip.clipPitch = c.clipPitch;
        auto tape = makeTape (rate, { clip });
        tape.tracks[0].mix.pitch = c.trackPitch;
        auto renderer = preparedRenderer (rate);
        const auto out =
            renderRange (*renderer, tape, MixRenderer::track, tape.tracks[0].id, 0, offset + length + 24000);
        // The pitch, from the zero crossings, and the level inside the clip.
        const int from = offset + 12000, to = offset + length - 12000;
        int crossings = 0;
        double energy = 0.0;
        for (int i = from; i < to; ++i)
        {
            // Counts changes of sign between neighbouring samples. A sine has two per cycle, so
            // 880 Hz gives about 1760 in the second, and the line below halves that.
            crossings += (out.left[(size_t) i] < 0.0f) != (out.left[(size_t) i + 1] < 0.0f) ? 1 : 0;
            energy += (double) out.left[(size_t) i] * out.left[(size_t) i];
        }
        const double hz = crossings / 2.0 / ((to - from) / rate);
        EXPECT_NEAR (hz, c.heard, c.heard * 0.03) << c.clipPitch << " " << c.trackPitch;
        // A sine of amplitude 0.5 has an RMS of about 0.354, so the limit leaves room for some
        // loss in the engines but not for a dropout.
        EXPECT_GT (std::sqrt (energy / (to - from)), 0.2);
        // Before the clip the track is silent; the sound starts where the clip starts.
        double before = 0.0, start = 0.0;
        for (int i = 0; i < offset - 6000; ++i)
            before += std::abs (out.left[(size_t) i]);
        // The first 50 ms of the clip must already carry sound. A delay that was not made up for
        // would leave this stretch almost silent.
        for (int i = offset; i < offset + 2400; ++i)
            start += std::abs (out.left[(size_t) i]);
        EXPECT_LT (before, 1e-3);
        EXPECT_GT (start / 2400.0, 0.05);
    }
}

TEST (MixRenderer, ClipPlacesPastTheLastAreNeverRendered)
{
    auto quiet = makeTake (rate, constant (10, 0.0f));
    TapeState tape;
    tape.rate = rate;
    auto& first = tape.addTrack();
    // These clips use up the 256 places. They are silent and don't overlap, so the clip on the
    // second track is the only one that could be heard.
    for (int i = 0; i < MixRenderer::clipPlaceCount; ++i)
        first.addClip (makeClip (quiet, i * 20));
    tape.addTrack().addClip (makeClip (makeTake (rate, constant (4000, 0.5f)), 0));
    ASSERT_EQ (tape.clipCount(), 257);

    auto renderer = preparedRenderer (rate);
    const auto out = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[1].id, 0, 2048);
    // Places are given out in tape order, so clip 257 gets none and stays silent while the number
    // built stops at the limit.
    EXPECT_EQ (renderer->clipPlacesBuilt(), MixRenderer::clipPlaceCount);
    for (float v : out.left)
        ASSERT_EQ (v, 0.0f);

    // With one clip fewer on the first track, the second track's clip has a place and sounds.
    tape.tracks[0].removeClip (0);
    const auto now = renderRange (*renderer, tape, MixRenderer::track, tape.tracks[1].id, 0, 2048);
    EXPECT_EQ (now.left[1000], 0.5f);
}

TEST (MixRenderer, ATailDyingAwayEndsInZerosNotDenormals)
{
    // A short burst through a track with EQ, compressor and a short reverb, then a minute of
    // silence: the filters' and the reverb's tails fall far below the smallest normal float.
    auto tape = makeTape (rate, { makeClip (makeTake (rate, noise (4800, 3, 0.5f))) });
    auto& t = tape.tracks[0];
    t.mix.eq.low = 6.0f;
    t.mix.eq.lowCut = true;
    t.mix.comp.threshold = -20.0f;
    t.mix.mix = 0.5f;
    t.mix.decay = 0.5f;
    auto renderer = preparedRenderer (rate);
    std::vector<float> left (1024), right (1024);
    int denormals = 0;
    // The positions follow on without a jump, so the filters and the reverb ring out undisturbed
    // for the whole minute.
    for (juce::int64 at = 0; at < (juce::int64) (60 * rate); at += 1024)
    {
        renderer->render (tape, MixRenderer::track, t.id, at, 1024, left.data(), right.data());
        // Counts samples that are not zero but lie below the smallest normal float, about 1.2e-38.
        // Arithmetic on such values can be very slow on many processors.
        for (int i = 0; i < 1024; ++i)
            for (float v : { left[(size_t) i], right[(size_t) i] })
                denormals += v != 0.0f && std::abs (v) < std::numeric_limits<float>::min();
    }
    EXPECT_EQ (denormals, 0);
    // The tail must have reached exact zero by the end, not just a very small value.
    EXPECT_EQ (left.back(), 0.0f);
}
