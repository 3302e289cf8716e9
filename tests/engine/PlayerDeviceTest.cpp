#include "EffectsTestUtil.h"
#include "PlaybackTestUtil.h"
#include "common/Fixtures.h"
#include "engine/Player.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using namespace spoolbox::testing;

// The player behind a real device: JUCE's ALSA "default" device, which reaches the private sound
// server of scripts/with-test-services through the pulse plugin; its null sink's monitor must
// hear the tape.
TEST (PlayerDevice, TheSinkMonitorHearsTheTape)
{
    if (std::getenv ("PULSE_SERVER") == nullptr || ! haveTool ("parecord") || ! haveTool ("timeout"))
        GTEST_SKIP() << "needs the private sound server (scripts/with-test-services) and parecord";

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
    const auto wav = folder.file ("monitor.wav");
    // The sound server takes a moment (up to about 2 s) before it asks the new stream for audio.
    for (int waited = 0; player.position.load() < 24000 && waited < 8000; waited += 20)
        juce::Thread::sleep (20);
    ASSERT_GE (player.position.load(), 24000) << "the device never asked for audio";
    juce::ChildProcess capture;
    ASSERT_TRUE (capture.start (juce::StringArray { "timeout", "3", "parecord", "--device=spoolbox_test_a.monitor",
                                                    "--file-format=wav", "--format=float32le", "--rate=48000",
                                                    "--channels=2", wav.getFullPathName() },
                                0));
    capture.waitForProcessToFinish (10000);
    const bool wasPlaying = player.playing.load();
    const auto meter = player.meter.take();

    devices.removeAudioCallback (&source);
    source.setSource (nullptr);
    devices.closeAudioDevice();
    EXPECT_TRUE (wasPlaying);
    EXPECT_GT (meter.frames, 120000);
    EXPECT_NEAR (meter.peakLeft, 0.5f, 0.01f);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << "no capture of the monitor";
    const int frames = (int) reader->lengthInSamples;
    ASSERT_GT (frames, 48000);
    juce::AudioBuffer<float> heard (2, frames);
    reader->read (&heard, 0, frames, 0, true, true);
    std::vector<float> left (heard.getReadPointer (0), heard.getReadPointer (0) + frames);
    std::vector<float> right (heard.getReadPointer (1), heard.getReadPointer (1) + frames);
    // Under load the stream may reach the sink a little after its first audio was asked for, so
    // the capture is judged in 100 ms windows: at least a second of them must hold the tone, both
    // channels at the tape's level and nothing else.
    int heardWindows = 0;
    for (int at = 0; at + 4800 <= frames; at += 4800)
    {
        const double l = amplitudeAt (left, 440.0, reader->sampleRate, at, at + 4800);
        const double r = amplitudeAt (right, 440.0, reader->sampleRate, at, at + 4800);
        if (std::abs (l - 0.5) < 0.03 && std::abs (r - 0.5) < 0.03)
        {
            ++heardWindows;
            EXPECT_LT (amplitudeAt (left, 1000.0, reader->sampleRate, at, at + 4800), 0.01) << at;
        }
    }
    EXPECT_GE (heardWindows, 10);
}
