#include "model/TapeModel.h"

#include <gtest/gtest.h>

using namespace spoolbox;

namespace
{
Clip clipAt (juce::int64 offset, double takeRate)
{
    Clip c;
    c.take = Take::create (takeRate, 1, 2.0);
    c.offset = offset;
    return c;
}
} // namespace

// The timeline place of an edited position follows the track factor it is given, not the clip's
// own track: the ghost of a dragged clip takes the target track's.
TEST (ClipEditedToTimeline, DividesByTheRatioAtTheGivenTrackFactor)
{
    struct Case
    {
        double takeRate;
        float clipSpeed, trackFactor;
        double edited, expected;
    };
    const Case cases[] = {
        { 48000.0, 1.0f, 1.0f, 4800.0, 1000.0 + 4800.0 },  { 48000.0, 1.0f, 2.0f, 4800.0, 1000.0 + 2400.0 },
        { 48000.0, 2.0f, 0.5f, 4800.0, 1000.0 + 4800.0 },  { 96000.0, 1.0f, 1.0f, 4800.0, 1000.0 + 2400.0 },
        { 24000.0, 1.0f, 0.5f, 4800.0, 1000.0 + 19200.0 },
    };
    for (const auto& k : cases)
    {
        auto c = clipAt (1000, k.takeRate);
        c.clipSpeed = k.clipSpeed;
        EXPECT_DOUBLE_EQ (c.editedToTimeline (k.edited, 48000.0, k.trackFactor), k.expected)
            << k.takeRate << " " << k.clipSpeed << " " << k.trackFactor;
    }
}

TEST (ClipEditedToTimeline, AClipWithoutTakeCountsAtRatioOne)
{
    Clip c;
    c.offset = 50;
    EXPECT_DOUBLE_EQ (c.editedToTimeline (100.0, 48000.0, 2.0f), 150.0);
}
