/*
 * Checks the renderer that turns a take and its edit into output samples, for any start position
 * and block size. Most takes hold a ramp, so a sample's value tells which source frame it came
 * from, and expected output can be written as plain arithmetic. The tests follow a frame through
 * segment lookup, the crossfade at joins, the gains and the channel mapping, and they require
 * rendering to allocate no memory. The peak search over an edited take is covered at the end.
 */
#include "model/EditedAudio.h"

#include "common/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace spoolbox;

namespace
{
// A take whose left channel is the ramp 0, 1, 2 ... and right channel its negation.
Take::Ptr rampTake (int frames, int channels = 2, double rate = 48000)
{
    // The duration is derived from the frame count so that the capacity holds the whole ramp.
    auto take = Take::create (rate, channels, (double) frames / rate);
    std::vector<float> l ((size_t) frames), r ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        // Floats represent whole numbers exactly up to 2^24, far above the ramps used here, so
        // exact comparison works.
        l[(size_t) i] = (float) i;
        r[(size_t) i] = -(float) i;
    }
    const float* src[2] = { l.data(), r.data() };
    take->append (src, frames);
    return take;
}

struct Rendered
{
    std::vector<float> l, r;
};

Rendered render (const Take& take, const EditState& edit, juce::int64 start, int count, int numDest = 2)
{
    // Prefilled with 99, so a frame or channel the renderer skips does not look like silence.
    Rendered out { std::vector<float> ((size_t) count, 99.0f), std::vector<float> ((size_t) count, 99.0f) };
    float* dest[2] = { out.l.data(), out.r.data() };
    renderEdited (take, edit, start, count, dest, numDest);
    return out;
}
} // namespace

TEST (EditedAudio, PlainListRendersTakeUnchanged)
{
    auto take = rampTake (5000);
    const EditState edit (5000);
    const auto out = render (*take, edit, 0, 5000);
    for (int i = 0; i < 5000; ++i)
    {
        ASSERT_EQ (out.l[(size_t) i], (float) i);
        ASSERT_EQ (out.r[(size_t) i], -(float) i);
    }
}

TEST (EditedAudio, ChannelMapping)
{
    auto mono = rampTake (100, 1);
    const auto two = render (*mono, EditState (100), 0, 100);
    // A mono take feeds both destination channels.
    EXPECT_EQ (two.l, two.r);

    auto stereo = rampTake (100, 2);
    // With a single destination the two channels are averaged, and the ramp cancels its negation.
    const auto one = render (*stereo, EditState (100), 0, 100, 1);
    for (float v : std::vector<float> (one.l.begin(), one.l.end()))
        ASSERT_EQ (v, 0.0f);     // (i + -i) / 2
    EXPECT_EQ (one.r[0], 99.0f); // untouched
}

TEST (EditedAudio, OutsideKeptRangeIsSilent)
{
    auto take = rampTake (5000);
    EditState edit (5000);
    // Trimming silences frames without moving them: position 3000 still plays source frame 3000.
    edit.keep (3000, 4000);
    const auto out = render (*take, edit, 0, 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (out.l[(size_t) i], (i >= 3000 && i < 4000) ? (float) i : 0.0f) << i;
}

TEST (EditedAudio, JoinCrossfadeUsesMaterialOnBothSides)
{
    auto take = rampTake (3000);
    EditState edit (3000);
    // The join falls at edited position 1000. The crossfade reaches 120 frames to either side,
    // from 880 up to but not including 1120.
    edit.cut (1000, 2000); // segments [0, 1000) and [2000, 3000)
    const auto out = render (*take, edit, 0, 2000);
    for (int p = 0; p < 2000; ++p)
    {
        const int u = p - 1000;
        float expected;
        if (p < 880)
            expected = (float) p;
        else if (p >= 1120)
            expected = (float) (p + 1000);
        else
        {
            // The weight rises from 0.5 / 240 to 239.5 / 240, sampled at frame centres. At p =
            // 1000 it is 120.5 / 240, about 0.502, and the expected sample is about 1502.
            const float w = ((float) (u + 120) + 0.5f) / 240.0f;
            const float outgoing = (float) (1000 + u); // A continued past its end
            const float incoming = (float) (2000 + u); // B reached back before its start
            expected = outgoing * (1.0f - w) + incoming * w;
        }
        ASSERT_FLOAT_EQ (out.l[(size_t) p], expected) << p;
    }

    // The same frames come out whatever the block size of the caller.
    std::vector<float> pieced (2000);
    // Blocks of 37 frames put several block edges inside the crossfade, so its weights have to
    // depend on the position and not on where a call begins.
    for (int start = 0; start < 2000; start += 37)
    {
        const int n = std::min (37, 2000 - start);
        const auto part = render (*take, edit, start, n);
        std::copy (part.l.begin(), part.l.end(), pieced.begin() + start);
    }
    EXPECT_EQ (pieced, out.l);
}

TEST (EditedAudio, ShortSegmentsAndReversedSingleSegmentHaveNoCrossfade)
{
    auto take = rampTake (1000);
    EditState edit (1000);
    // Edited positions 0 to 499 come from the first segment, 500 is the lone frame 600, and 501 to
    // 800 come from the last: 801 frames in all.
    edit.segments = { { 0, 500, false }, { 600, 601, false }, { 700, 1000, false } };
    const auto out = render (*take, edit, 0, 801);
    EXPECT_EQ (out.l[500], 600.0f); // the one-frame segment plays as it is

    EditState reversed (1000);
    // One segment has no join, so even its outer frames are plain source samples.
    reversed.reverse (0, 1000);
    const auto back = render (*take, reversed, 0, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (back.l[(size_t) i], (float) (999 - i));

    // 44100 Hz takes cross over 110 frames each side.
    auto cd = rampTake (3000, 1, 44100);
    EditState cut (3000);
    cut.cut (1000, 2000);
    // The first blended frame is 1000 - 110 = 890, so 889 still holds its own source value. At 890
    // a small share of the incoming frame 1890 is mixed in.
    EXPECT_EQ (render (*cd, cut, 889, 1).l[0], 889.0f);
    EXPECT_NE (render (*cd, cut, 890, 1).l[0], 890.0f);
}

TEST (EditedAudio, GainsMatchGainAt)
{
    auto take = Take::create (48000, 1, 1);
    // With a constant input of 1 the output is the gain itself.
    std::vector<float> ones (48000, 1.0f);
    const float* src[1] = { ones.data() };
    take->append (src, 48000);
    EditState edit (48000);
    edit.fadeIn = 3000;
    edit.fadeOut = 5000;
    edit.fadeOutShape = 2;
    edit.gain = -3.0f;
    edit.addVolumeChange (10000, 20000, 4.0f);
    // Overlaps the first region from 15000 to 20000, so frames with one, two and no regions are
    // all covered.
    edit.addVolumeChange (15000, 30000, -10.0f);
    edit.keep (100, 47000);
    const auto out = render (*take, edit, 0, 48000);
    // Exact equality means the block renderer and the per-frame gainAt must agree to the last bit,
    // including silence outside the kept range.
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (out.l[(size_t) i], edit.gainAt (i)) << i;
}

TEST (EditedAudio, RenderAllocatesNothing)
{
    auto take = rampTake (100000);
    EditState edit (100000);
    edit.cut (1000, 2000);
    edit.reverse (5000, 60000);
    edit.fadeIn = 500;
    edit.addVolumeChange (0, 90000, -3.0f);
    // The buffers are created before the counter, so their own allocations are not counted.
    std::vector<float> l (4096), r (4096);
    float* dest[2] = { l.data(), r.data() };
    spoolbox::testing::AllocationCounter counter;
    // The first block lies wholly before the clip, and the last runs past its end: the cut leaves
    // 99000 frames, while that block spans 98304 to 102400.
    for (juce::int64 pos = -4096; pos < 100000; pos += 4096)
        renderEdited (*take, edit, pos, 4096, dest, 2);
    EXPECT_EQ (counter.count(), 0);
}

TEST (EditedAudio, PeakIgnoresClipGain)
{
    auto take = Take::create (48000, 2, 1);
    std::vector<float> full (1000, 1.0f), half (1000, 0.5f);
    // The loudest sample is negative and sits in the second channel, so the peak must use
    // magnitudes and look at both channels.
    full[500] = -1.0f;
    const float* src[2] = { half.data(), full.data() };
    take->append (src, 1000);
    EditState edit (1000);
    edit.gain = 6.0f;
    // Applying the 6 dB clip gain would give about 2 instead of 1.
    EXPECT_FLOAT_EQ (peakOfEdited (*take, edit), 1.0f);
    edit.keep (600, 600);
    // keep ignores an empty range, so the trims are set directly to obtain an edit that keeps
    // nothing, whose peak is 0.
    edit.trimIn = edit.trimOut = 0;
    EXPECT_EQ (peakOfEdited (*take, edit), 0.0f);
}
