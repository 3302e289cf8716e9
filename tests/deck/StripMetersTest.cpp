// The strips' meters and gain reduction while a tape plays on the private sound server of
// scripts/with-test-services.

#include "common/SoundServer.h"
#include "deck/ChannelStrip.h"
#include "look/ControlTesting.h"
#include "session/SessionFixture.h"

#include <cmath>
#include <optional>

using namespace spoolbox;
using namespace spoolbox::testing;
using ui::ChannelStrip;

namespace
{
// A stereo sine at the amplitude.
Take::Ptr loudTone (double seconds, float amplitude)
{
    const auto frames = (juce::int64) (seconds * 48000.0);
    auto take = Take::create (48000.0, 2, seconds + 1.0);
    std::vector<float> block (4096);
    // The loop moves on by what append reports, so a short append is made up in the next pass. 30
    // s are 1,440,000 frames: 351 full blocks of 4096 and a last one of 2304. The phase comes from
    // done + i, so the sine runs on without a jump between blocks.
    for (juce::int64 done = 0; done < frames;)
    {
        const int n = (int) std::min<juce::int64> (4096, frames - done);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                              (double) (done + i) / 48000.0);
        // Both channels read the same buffer, so left and right carry the same signal.
        const float* src[2] = { block.data(), block.data() };
        done += take->append (src, n);
    }
    return take;
}

class StripMetersTest : public SessionTest
{
protected:
    void TearDown() override
    {
        // The session goes first because it plays into the sink. The environment override names
        // that sink, so it is taken back before the sink itself goes.
        session.reset();
        output.reset();
        sink.reset();
    }

    std::unique_ptr<PrivateSink> sink;
    std::optional<ScopedEnvironment> output;
};
} // namespace

TEST_F (StripMetersTest, ALoudTapeThroughTheMasterCompressorLightsTheMetersAndTheGainReduction)
{
    NEED_SERVER();
    sink = std::make_unique<PrivateSink> ("Strip_Meters_Test");
    output.emplace ("PULSE_SINK", sink->name);
    juce::StringPairArray keys;
    keys.set ("alreadyRolling", "0");
    writeSettings (keys);
    auto& s = open (true);
    ASSERT_NE (s.deviceManager().getCurrentAudioDevice(), nullptr) << s.statusText();

    TapeState t;
    for (int i = 0; i < 3; ++i)
        t.addTrack();
    t.tracks[0].firstClip = makeClip (loudTone (30.0, 0.9f), 0, "Loud");
    // A peak of 0.9 is about -0.9 dBFS, roughly 23 dB over this threshold, so the track's
    // compressor has plenty to reduce before the master gets the signal.
    t.tracks[0].mix.comp.threshold = -24.0f;
    t.master.comp.threshold = -30.0f;
    t.master.comp.ratio = 10.0f;
    s.replaceTape (t, "", Session::advancedDeck);

    ChannelStrip master (s, ChannelStrip::Kind::master), track (s, ChannelStrip::Kind::track);
    s.play();
    ASSERT_EQ (s.state(), TransportState::playing) << s.statusText();

    // The deck's tick: the Session, then the meters, then the strips.
    const auto tick = [&]
    {
        s.timerCallback();
        s.meterLevels();
        s.takeTrackMeters();
        master.refresh (1.0 / 60.0);
        track.refresh (1.0 / 60.0);
    };
    const bool lit = eventually (
        [&]
        {
            tick();
            // All five readings must hold in the same tick; a meter that lit up earlier and fell
            // back does not count.
            return master.meter.litSegments >= 3 && master.meterRight.litSegments >= 3 &&
                   master.shownGainReduction > 6.0f && track.meter.litSegments >= 14 && track.shownGainReduction > 3.0f;
        },
        20000);
    // Playback stops before the assertion, since a failing ASSERT_TRUE leaves the test at once and
    // would skip the stop.
    s.stop();
    ASSERT_TRUE (lit) << "master " << master.meter.litSegments << "/" << master.meterRight.litSegments << " GR "
                      << master.shownGainReduction << ", track " << track.meter.litSegments << " GR "
                      << track.shownGainReduction;

    // The red bar grows from the right end of its slot.
    const auto picture = render (master);
    const auto right = picture.getPixelAt (118, 410);
    EXPECT_GT (right.getRed(), right.getGreen() + 60) << right.toDisplayString (true);
}
