/*
 * Checks how an edit describes changed audio as a list of source segments with trims, fades, gain
 * and volume regions laid over it. Segments hold source frames, whereas trims, regions and fade
 * origins count positions in the edited list, so cut and reverse have to update both sides
 * together. normalise brings fields that were set directly back within their limits, and gainAt
 * combines fades, regions and clip gain into one factor per frame. Ranges include their start and
 * exclude their end.
 */
#include "model/TapeModel.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace spoolbox;
using Seg = EditState::Segment;

TEST (EditState, ConstructorAndFadeShapes)
{
    const EditState e (1000);
    ASSERT_EQ (e.segments.size(), 1u);
    EXPECT_EQ (e.segments[0], (Seg { 0, 1000, false }));
    EXPECT_EQ (e.trimIn, 0);
    EXPECT_EQ (e.trimOut, 1000);
    // -1 marks a fade that has no origin of its own.
    EXPECT_EQ (e.fadeInOrigin, -1);
    EXPECT_EQ (e.fadeOutOrigin, -1);
    EXPECT_EQ (e.fadeInShape, 1);
    EXPECT_EQ (e.fadeOutShape, 1);
    EXPECT_EQ (e.gain, 0.0f);
    // A length of zero gives an empty list, not a list with one empty segment.
    EXPECT_TRUE (EditState (0).segments.empty());

    EXPECT_EQ (fadeShapeName (7), "");
    EXPECT_EQ (fadeShapeName (2), "Log (equal power)");
    // An unknown shape number has an empty name and behaves linearly.
    EXPECT_FLOAT_EQ (fadeGain (7, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ (fadeGain (1, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (fadeGain (2, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (fadeGain (3, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ (fadeGain (0, 2.0f), 1.0f); // clamped
}

TEST (EditState, CutMapsSegmentsAndPositions)
{
    EditState e (1000);
    e.cut (100, 200);
    EXPECT_EQ (e.segments, (std::vector<Seg> { { 0, 100, false }, { 200, 1000, false } }));
    EXPECT_EQ (e.trimOut, 900);
    // A join is given as an edited position: the first segment supplies 100 frames, so the next
    // one starts at 100.
    EXPECT_EQ (e.segmentJoins(), std::vector<juce::int64> { 100 });

    EditState all (1000);
    // With nothing left, both trims collapse to 0.
    all.cut (0, 1000);
    EXPECT_TRUE (all.segments.empty());
    EXPECT_EQ (all.trimIn, 0);
    EXPECT_EQ (all.trimOut, 0);

    // A trim inside the cut moves to the cut's start (150 to 100), one behind it moves back by the
    // 100 removed frames (250 to 150), and one before it stays.
    for (auto [trimIn, expected] : { std::pair<juce::int64, juce::int64> { 150, 100 }, { 250, 150 }, { 50, 50 } })
    {
        EditState t (1000);
        t.trimIn = trimIn;
        t.cut (100, 200);
        EXPECT_EQ (t.trimIn, expected) << trimIn;
    }

    // A cut inside a reversed segment keeps both pieces reversed.
    EditState r (1000);
    // Reversed, edited position p plays source 999 - p. Cutting positions 100 to 200 therefore
    // removes source frames 800 to 899, and the piece from 900 up plays first.
    r.reverse (0, 1000);
    r.cut (100, 200);
    EXPECT_EQ (r.segments, (std::vector<Seg> { { 900, 1000, true }, { 0, 800, true } }));
    EXPECT_EQ (r.sourcePosition (0), 999);
    EXPECT_EQ (r.sourcePosition (100), 799);

    // Regions and own fade origins move with the audio.
    EditState v (1000);
    // Everything here lies behind the cut, so the region and the origin each move 100 frames
    // earlier while their lengths stay the same.
    v.addVolumeChange (300, 500, -6.0f);
    v.fadeOutOrigin = 800;
    v.fadeOut = 100;
    v.cut (100, 200);
    ASSERT_EQ (v.volumeRegions.size(), 1u);
    EXPECT_EQ (v.volumeRegions[0].from, 200);
    EXPECT_EQ (v.volumeRegions[0].to, 400);
    EXPECT_EQ (v.fadeOutOrigin, 700);
}

TEST (EditState, ReverseTwiceRestoresAndJoinsNeighbours)
{
    EditState e (1000);
    e.reverse (0, 1000);
    EXPECT_EQ (e.segments, (std::vector<Seg> { { 0, 1000, true } }));
    e.reverse (0, 1000);
    EXPECT_EQ (e.segments, (std::vector<Seg> { { 0, 1000, false } }));

    EditState s (1000);
    s.segments = { { 0, 200, false }, { 200, 1000, false } }; // as a split list, before normalising
    // The range takes the end of one segment and the start of the next. Both pieces are flipped
    // and swapped, and as their source frames then adjoin they merge into one reversed segment.
    s.reverse (100, 300);
    EXPECT_EQ (s.segments, (std::vector<Seg> { { 0, 100, false }, { 100, 300, true }, { 300, 1000, false } }));
    EXPECT_EQ (s.sourcePosition (100), 299);
    EXPECT_EQ (s.sourcePosition (-1), -1);
    EXPECT_EQ (s.sourcePosition (1000), -1);

    // Regions inside the reversed range are mirrored.
    EditState v (1000);
    // Mirroring turns 100 to 200 into 1000 - 200 to 1000 - 100.
    v.addVolumeChange (100, 200, 3.0f);
    v.reverse (0, 1000);
    ASSERT_EQ (v.volumeRegions.size(), 1u);
    EXPECT_EQ (v.volumeRegions[0].from, 800);
    EXPECT_EQ (v.volumeRegions[0].to, 900);

    // Too short to reverse.
    EditState shortOne (1000);
    shortOne.reverse (10, 11);
    EXPECT_EQ (shortOne, EditState (1000));
}

TEST (EditState, NormaliseKeepsInvariants)
{
    EditState e (1000);
    // Together the fades ask for 1200 of 1000 frames, so they are reduced until they just fit.
    e.fadeIn = 600;
    e.fadeOut = 600;
    e.normalise();
    EXPECT_EQ (e.fadeIn, 500);
    EXPECT_EQ (e.fadeOut, 500);

    EditState odd (1001);
    odd.fadeIn = 1000;
    odd.fadeOut = 1000;
    odd.normalise();
    // An even split would be 500.5 frames each. Rounding both up would give 1002, more than the
    // clip holds, so the sum is what counts.
    EXPECT_LE (odd.fadeIn + odd.fadeOut, 1001);

    EditState t (1000);
    t.trimIn = 700;
    t.trimOut = 500;
    t.gain = 50.0f;
    t.segments.push_back ({ 5, 5, false }); // empty segment
    // Only the first region survives, clipped to the list and to 24 dB. The others go because of a
    // negligible gain, an end before the start, and a gain that is not a number.
    t.volumeRegions = { { -50, 2000, 100.0f }, { 10, 20, 0.001f }, { 30, 20, 3.0f }, { 0, 10, std::nanf ("") } };
    t.normalise();
    EXPECT_EQ (t.trimIn, 700);
    // An end before the start is raised to the start, which leaves an empty kept range.
    EXPECT_EQ (t.trimOut, 700);
    EXPECT_EQ (t.gain, 24.0f);
    EXPECT_EQ (t.segments.size(), 1u);
    ASSERT_EQ (t.volumeRegions.size(), 1u);
    EXPECT_EQ (t.volumeRegions[0], (EditState::VolumeRegion { 0, 1000, 24.0f }));

    EditState keep (1000);
    // Only the trims move. The segments stay, so length() still counts the whole list.
    keep.keep (100, 400);
    EXPECT_EQ (keep.trimIn, 100);
    EXPECT_EQ (keep.trimOut, 400);
    EXPECT_EQ (keep.length(), 1000);
    // An empty range is ignored and the earlier trims remain.
    keep.keep (500, 500);
    EXPECT_EQ (keep.trimIn, 100);
}

TEST (EditState, VolumeChangesAccumulate)
{
    EditState e (1000);
    e.addVolumeChange (0, 1000, 3.0f);
    e.addVolumeChange (0, 1000, 3.0f);
    ASSERT_EQ (e.volumeRegions.size(), 1u);
    EXPECT_FLOAT_EQ (e.regionGain (0, 1000), 6.0f);
    // The gain is looked up for the exact range: 0 to 999 lies inside the region and still gives
    // 0.
    EXPECT_EQ (e.regionGain (0, 999), 0.0f);
    // The decibels add up to 0, and a region without effect is removed.
    e.addVolumeChange (0, 1000, -6.0f);
    EXPECT_TRUE (e.volumeRegions.empty());
}

TEST (EditState, GainAtFadesAndRegions)
{
    EditState e (1000);
    e.addVolumeChange (0, 1000, -6.0f);
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    // A region eases in over 256 frames, sampled at the middle of each frame. Frame 0 is 0.5 / 256
    // of the way from 1 to about 0.501, hence about 0.999.
    EXPECT_NEAR (e.gainAt (0), 1.0f + (target - 1.0f) * (0.5f / 256.0f), 1e-6);
    EXPECT_FLOAT_EQ (e.gainAt (500), target);
    EXPECT_EQ (e.gainAt (1000), 0.0f);
    EXPECT_EQ (e.gainAt (-1), 0.0f);

    EditState f (1000);
    f.fadeIn = 100;
    f.fadeOut = 100;
    f.fadeInShape = 0;
    f.fadeOutShape = 0;
    // Linear fades are sampled at frame centres too: (0 + 0.5) / 100 = 0.005, mirrored at the last
    // frame.
    EXPECT_FLOAT_EQ (f.gainAt (0), 0.005f);
    EXPECT_FLOAT_EQ (f.gainAt (99), 0.995f);
    EXPECT_FLOAT_EQ (f.gainAt (500), 1.0f);
    EXPECT_FLOAT_EQ (f.gainAt (999), 0.005f);

    // A fade with its own origin silences what lies before it.
    EditState o (1000);
    o.fadeInOrigin = 200;
    o.fadeIn = 100;
    EXPECT_EQ (o.gainAt (100), 0.0f);
    EXPECT_GT (o.gainAt (250), 0.0f);

    EditState g (1000);
    g.gain = -100.0f; // stored unclamped: silence
    // The plain decibel formula would give 0.00001 here, but the result has to be exactly 0.
    EXPECT_EQ (g.clipGain(), 0.0f);
    g.gain = 6.0f;
    EXPECT_FLOAT_EQ (g.gainAt (10), std::pow (10.0f, 0.3f));
}

TEST (EditState, EqualityIsExact)
{
    EditState a (1000), b (1000);
    EXPECT_EQ (a, b);
    // NaN differs from itself, so two edits that both hold it compare unequal.
    b.gain = std::nanf ("");
    a.gain = std::nanf ("");
    EXPECT_NE (a, b);
    EditState c (1000), d (1000);
    d.volumeRegions.push_back ({ 0, 10, 1.0f });
    EXPECT_NE (c, d);
    EditState copy (d);
    EXPECT_EQ (copy, d);
}
