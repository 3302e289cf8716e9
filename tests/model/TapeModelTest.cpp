/*
 * Exercises the tape model in memory: how a tape numbers its tracks, how a track stores clips, how
 * speed, pitch and sample rate shape ranges, and when two tapes count as equal. Clips come from
 * clipOf, which ties a shared take to an edit length and a start on the tape. Positions are in
 * frames, and a range leaves out its end.
 */
#include "model/TapeModel.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace spoolbox;

namespace
{
Clip clipOf (Take::Ptr take, juce::int64 frames, juce::int64 offset)
{
    Clip c;
    c.take = std::move (take);
    c.edit = EditState (frames);
    c.offset = offset;
    return c;
}
} // namespace

TEST (TapeModel, AddTrackNumbersNeverReuse)
{
    TapeState tape;
    EXPECT_EQ (tape.addTrack().name, "Track 1");
    EXPECT_EQ (tape.tracks[0].id, 1);
    EXPECT_EQ (tape.nextTrackId, 2);
    // Clearing the tracks leaves nextTrackId at 2, so the new track sits at index 0 with id 2 and
    // id 1 is not found.
    tape.tracks.clear();
    EXPECT_EQ (tape.addTrack().id, 2);
    EXPECT_EQ (tape.trackIndexById (2), 0);
    EXPECT_EQ (tape.trackIndexById (1), -1);
}

TEST (TapeModel, ClipsAddRemoveAndIndex)
{
    auto take = Take::create (48000, 1, 1);
    Track t;
    EXPECT_EQ (t.clipCount(), 0);
    // Index 0 can be read on an empty track because firstClip is a plain member that exists
    // without a take.
    EXPECT_NO_THROW (t.clip (0));
    EXPECT_THROW (t.clip (1), std::out_of_range);
    EXPECT_THROW (t.clip (-1), std::out_of_range);

    Clip a = clipOf (take, 10, 0), b = clipOf (take, 10, 100), c = clipOf (take, 10, 200);
    a.takeName = "A";
    b.takeName = "B";
    c.takeName = "C";
    EXPECT_EQ (t.addClip (a), 0);
    EXPECT_EQ (t.addClip (b), 1);
    EXPECT_EQ (t.addClip (c), 2);
    EXPECT_EQ (t.clipCount(), 3);
    EXPECT_EQ (t.addClip (c), 3);
    t.removeClip (3);
    t.removeClip (0);
    EXPECT_EQ (t.clip (0).takeName, "B");
    EXPECT_EQ (t.clip (1).takeName, "C");
    // Unlike clip(), removal ignores an index that does not exist.
    t.removeClip (7);
    t.removeClip (-1);
    EXPECT_EQ (t.clipCount(), 2);
    t.removeClip (0);
    t.removeClip (0);
    EXPECT_EQ (t.clipCount(), 0);
    EXPECT_EQ (t.firstClip.take, nullptr);
    EXPECT_EQ (t.firstClip.edit.trimOut, 0);
}

TEST (TapeModel, RangesOverlapAndExtent)
{
    auto take = Take::create (48000, 1, 10);
    Track t;
    t.addClip (clipOf (take, 48000, 0));
    // The first clip covers 0 to 48000, so a start at 48000 shares no frame with it and 47999
    // shares one. The last argument is a clip to leave out, -1 for none.
    Clip touching = clipOf (take, 48000, 48000);
    EXPECT_FALSE (t.overlaps (touching, 48000, -1));
    Clip over = clipOf (take, 48000, 47999);
    EXPECT_TRUE (t.overlaps (over, 48000, -1));
    EXPECT_FALSE (t.overlaps (over, 48000, 0)); // replaces the only clip

    Clip fast = clipOf (take, 96000, 1000);
    fast.clipSpeed = 2.0f;
    Track f;
    f.addClip (fast);
    // 96000 frames at speed 2 fill 48000 frames of tape, so the range ends at 1000 + 48000.
    EXPECT_EQ (f.clipRange (0, 48000), (TimeRange { 1000, 49000 }));
    EXPECT_DOUBLE_EQ (fast.resampleRatio (48000, 1.0f), 2.0);
    // 48000 / 24000 * 2 * 0.5 = 2. A clip without a take gives 1, even with a factor of 2 passed
    // in.
    EXPECT_DOUBLE_EQ (fast.resampleRatio (24000, 0.5f), 2.0);
    EXPECT_DOUBLE_EQ (Clip {}.resampleRatio (48000, 2.0f), 1.0);

    Clip pitched = clipOf (take, 100, 0);
    pitched.clipKeepTempo = false;
    pitched.clipPitch = 12.0f;
    EXPECT_FLOAT_EQ (pitched.rateFactor(), 2.0f);
    TrackMix mix;
    mix.pitch = -12.0f;
    EXPECT_FLOAT_EQ (mix.rateFactor(), 1.0f);
    // Pitch reaches the rate only with keep-tempo off: -12 semitones then give 2^(-12/12) = 0.5.
    mix.pitchKeepTempo = false;
    EXPECT_FLOAT_EQ (mix.rateFactor(), 0.5f);

    t.mix.mix = 0.5f;
    // The mix adds a tail of 186240 frames, 3.88 s at 48000 Hz; at 0.0005 there is none.
    EXPECT_EQ (t.extent (48000), (TimeRange { 0, 48000 + 186240 }));
    t.mix.mix = 0.0005f;
    EXPECT_EQ (t.extent (48000), (TimeRange { 0, 48000 }));

    TapeState tape;
    tape.addTrack();
    tape.addTrack().addClip (clipOf (take, 480, 100));
    EXPECT_TRUE (tape.hasAudio());
    // The empty first track does not pull the start down to 0.
    EXPECT_EQ (tape.extent(), (TimeRange { 100, 580 }));
    EXPECT_EQ (tape.clipCount(), 1);
    EXPECT_FALSE (tape.anySolo());
}

TEST (TapeModel, EqualityComparesTakesByIdentity)
{
    auto t1 = Take::create (48000, 1, 1), t2 = Take::create (48000, 1, 1);
    TapeState a, b;
    a.addTrack().addClip (clipOf (t1, 10, 0));
    b.addTrack().addClip (clipOf (t1, 10, 0));
    EXPECT_EQ (a, b);
    // Both takes were created with the same arguments, so only the pointer tells them apart.
    b.tracks[0].firstClip.take = t2;
    EXPECT_NE (a, b);
    b.tracks[0].firstClip.take = t1;
    b.master.tape = 0.1f;
    EXPECT_NE (a, b);
}

TEST (TapeModel, SelectionVolumeFades)
{
    SelectionVolume v;
    v.start = 100;
    v.end = 200;
    v.db = -6.0f;
    EXPECT_EQ (v.gainAt (99), 1.0f);
    EXPECT_EQ (v.gainAt (200), 1.0f);
    // -6 dB is 10^(-6/20), about 0.5.
    EXPECT_FLOAT_EQ (v.gainAt (150), std::pow (10.0f, -0.3f));
    v.fadeIn = 10;
    v.fadeOut = 10;
    for (int shape = 0; shape < 4; ++shape)
    {
        v.fadeInShape = v.fadeOutShape = shape;
        // Frame 199 is the last one inside, so both fades reach exact silence within the
        // selection.
        EXPECT_EQ (v.gainAt (100), 0.0f) << shape;
        EXPECT_EQ (v.gainAt (199), 0.0f) << shape;
    }
}
