#include "EffectsTestUtil.h"
#include "PlaybackTestUtil.h"
#include "common/Fixtures.h"
#include "common/SoundServer.h"
#include "engine/Player.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

using namespace spoolbox;
using namespace spoolbox::testing;

// The player behind a real device: JUCE's ALSA "default" device, which reaches the private sound
// server of scripts/with-test-services through the pulse plugin; its null sink's monitor must
// hear the tape.
TEST (PlayerDevice, TheSinkMonitorHearsTheTape)
{
    NEED_SERVER();
    if (! haveTool ("parecord"))
        GTEST_SKIP() << "needs parecord";

    juce::AudioDeviceManager devices;
    devices.getAvailableDeviceTypes(); // creates the device types
    devices.setCurrentAudioDeviceType ("ALSA", true);
    auto* type = devices.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    // The ALSA type lists the "default" device first, under its description.
    const auto names = type->getDeviceNames (false);
    ASSERT_FALSE (names.isEmpty());
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = names[type->getDefaultDeviceIndex (false)];
    setup.useDefaultOutputChannels = true;
    setup.sampleRate = 48000.0;
    const auto error = devices.initialise (0, 2, nullptr, false, {}, &setup);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);

    const double rate = 48000.0;
    const auto tone = sine (440.0, rate, (int) rate * 12, 0.5);
    auto tape = std::make_shared<const TapeState> (makeTape (rate, { makeClip (makeTake (rate, tone, tone)) }));

    Player player;
    juce::AudioSourcePlayer source;
    source.setSource (&player);
    devices.addAudioCallback (&source);
    player.setTape (tape, MixRenderer::mix);
    player.play (0, (juce::int64) tone.size());

    TempFolder folder;
    // The sound server takes a moment (up to about 2 s) before it asks the new stream for audio.
    for (int waited = 0; player.position.load() < 24000 && waited < 8000; waited += 20)
        juce::Thread::sleep (20);
    ASSERT_GE (player.position.load(), 24000) << "the device never asked for audio";
    MonitorRecording capture ("spoolbox_test_a", folder.file ("monitor.raw"));
    const bool captured = capture.waitFor (3.0);
    const auto heard = capture.stop();
    const bool wasPlaying = player.playing.load();
    const auto meter = player.meter.take();

    devices.removeAudioCallback (&source);
    source.setSource (nullptr);
    devices.closeAudioDevice();
    ASSERT_TRUE (captured) << "no capture of the monitor";
    EXPECT_TRUE (wasPlaying);
    EXPECT_GT (meter.frames, 120000);
    EXPECT_NEAR (meter.peakLeft, 0.5f, 0.01f);

    // At least a second of the capture must hold the tone, both channels at the tape's level and
    // nothing else.
    const auto windows = windowsHolding (heard, 440.0, 0.5);
    for (const int at : windows)
        EXPECT_LT (amplitudeAt (heard.left, 1000.0, HeardAudio::rate, at, at + HeardAudio::window), 0.01) << at;
    EXPECT_GE (windows.size(), 10u);
}
