/*
 * Runs a recorder on a fake audio backend so that tests can push numbered packets and check
 * exactly which frames were kept. A test calls startOutput, sends packets through Feeder, waits
 * for the stream to go idle and then reads the take or the WAV. With marker as the signal, a lost,
 * repeated or shifted frame shows up as a wrong number. The packets also drive the backend's
 * clock.
 */
#pragma once

#include "FakeCapture.h"
#include "common/Fixtures.h"
#include "engine/LoopbackRecorder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace spoolbox::testing
{

// Marks every frame with its own number, exactly: frame / 2^24.
inline float marker (juce::int64 frame, int)
{
    // A float holds whole numbers up to 2^24 without loss, and dividing by a power of two changes
    // only the exponent. Frames up to 16777216, about 349 s at 48000 Hz, therefore survive the
    // round trip through markerFrame.
    return (float) frame / 16777216.0f;
}
inline juce::int64 markerFrame (float value)
{
    return (juce::int64) std::llround ((double) value * 16777216.0);
}

// Feeds a fake stream with consecutive packets and keeps the backend's clock with them.
struct Feeder
{
    FakeBackend& backend;
    double rate = 48000.0;
    int channels = 2;
    juce::int64 position = 1'000'000'000; // packet time, 100 ns
    juce::int64 frame = 0;                // the next frame number handed out

    void feed (int frames, const std::function<float (juce::int64, int)>& value = marker, int packet = 480)
    {
        auto& stream = backend.stream();
        for (int done = 0; done < frames;)
        {
            // The last packet may be short: 1000 frames go out as 480, 480 and 40.
            const int n = std::min (packet, frames - done);
            stream.push (floatPacket (channels, n, position, value, frame));
            position += unitsOf (n, rate);
            frame += n;
            done += n;
        }
    }
};

// The frames of a WAV file, read back through the framework's reader.
struct RecorderTestReader
{
    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        // A stream that does not parse as WAV gives an empty buffer and leaves *rate as it was.
        if (reader == nullptr)
            return {};
        if (rate != nullptr)
            *rate = reader->sampleRate;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        return buffer;
    }
};

class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.clock = feeder.position;
        // The clock follows the packets, as a sound card's would.
        backend.configure = [this] (FakeStream& s)
        {
            s.onPacket = [this] (const FakePacket& p)
            {
                const auto end = p.position + unitsOf (p.frames, feeder.rate);
                // The clock only moves forward, and a packet flagged with a timestamp error does
                // not move it.
                if (! p.timestampError && end > backend.clock.load())
                    backend.clock = end;
            };
            if (configureStream)
                configureStream (s);
        };
    }

    // Stops the recorder while all members still exist: feeder is destroyed first, and the packet
    // callback reads its rate.
    void TearDown() override { recorder.stop(); }

    juce::String startOutput (bool standby = false, const RecSetup& setup = {}, double preRoll = 0.0)
    {
        RecordSource source;
        source.device = "fake_a";
        return recorder.start (source, standby ? juce::File() : archive(), standby, setup, preRoll);
    }

    juce::File archive (const juce::String& name = "Take 1.wav") const
    {
        return temp.file ("Takes").getChildFile (name);
    }

    static juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
    {
        return RecorderTestReader::read (file, rate);
    }

    TempFolder temp;
    std::function<void (FakeStream&)> configureStream; // before start
    FakeBackend backend;
    LoopbackRecorder recorder { backend };
    Feeder feeder { backend };
};

} // namespace spoolbox::testing
