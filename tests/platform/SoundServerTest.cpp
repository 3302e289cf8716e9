// Capture against the private sound server of scripts/with-test-services: null sinks
// "spoolbox_test_a" (48000 Hz, the default) and "spoolbox_test_b" (44100 Hz).

#include "platform/SoundServer.h"

#include "common/Fixtures.h"
#include "common/RecordSources.h"
#include "common/SoundServer.h"
#include "engine/CaptureSources.h"
#include "engine/EffectsTestUtil.h"
#include "engine/LoopbackRecorder.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace spoolbox;
using spoolbox::testing::findInput;
using spoolbox::testing::inputSource;
using spoolbox::testing::PrivateSink;
using spoolbox::testing::runTool;
using spoolbox::testing::TempFolder;
using spoolbox::testing::TonePlayer;

using spoolbox::testing::eventually;

namespace
{
// Callers compare the result with bare numbers such as "48000", so it has to arrive without a line
// end.
juce::String run (const juce::StringArray& args)
{
    return spoolbox::testing::toolOutput (args);
}

// Amplitude of the sine at hz in a stretch of one channel of a take.
double amplitudeAt (const Take& take, int channel, double hz, juce::int64 from, juce::int64 to)
{
    // Copies the frames from "from" up to, but not including, "to" into a vector for the shared
    // helper. The frequency is measured against the take's own rate, which follows the source.
    std::vector<float> samples ((size_t) (to - from));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = take.sample (channel, from + (juce::int64) i);
    return spoolbox::testing::amplitudeAt (samples, hz, take.sampleRate, 0, (int) samples.size());
}

// Records until sound arrived (an idle null sink starts a new capture late), then `seconds` more.
Take::Ptr record (LoopbackRecorder& recorder, const RecordSource& source, const juce::File& archive, double seconds,
                  juce::String& error)
{
    // An empty string means the recording runs. Otherwise the caller gets a null take and finds
    // the reason in error.
    error = recorder.start (source, archive, false, {}, 0.0);
    if (error.isNotEmpty())
        return nullptr;
    // Holding the take here lets it be read while the recorder still adds frames, and lets it
    // outlive the recorder.
    auto take = recorder.take;
    eventually (
        [&]
        {
            // The count is read once and checked for zero first, so the level is taken over a
            // stretch that exists.
            const auto n = take->frames();
            return n > 0 && take->minMax (0, 0, n).second > 0.02f;
        },
        9000);
    // The remaining time is counted in recorded frames rather than on the clock: 1.0 s at 44100 Hz
    // means 44100 more frames. If no sound came in time the recording still goes on, and the
    // caller's level checks then fail.
    const auto heard = take->frames();
    eventually ([&] { return take->frames() >= heard + (juce::int64) (seconds * take->sampleRate); }, 6000);
    recorder.stop();
    return take;
}

// A tone played by this process itself, through the framework's ALSA output (the pulse plug-in).
// It starts silent: the test moves its stream off the shared default sink before it is heard.
class OwnTone : public juce::AudioIODeviceCallback
{
public:
    explicit OwnTone (double frequency) : hz (frequency)
    {
        manager.setCurrentAudioDeviceType ("ALSA", true);
        // A large buffer, so that a loaded machine does not starve the tone.
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.bufferSize = 4096;
        setup.useDefaultOutputChannels = true;
        // No inputs and two outputs are asked for. The callback is attached only if the device
        // opened; otherwise the text in error is left for the test to assert on.
        error = manager.initialise (0, 2, nullptr, true, {}, &setup);
        if (error.isEmpty())
            manager.addAudioCallback (this);
    }
    ~OwnTone() override
    {
        // The callback goes first, so the audio thread no longer enters this object while the
        // device closes and the members are destroyed.
        manager.removeAudioCallback (this);
        manager.closeAudioDevice();
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* out, int numOut, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < frames; ++i)
        {
            // The level is read afresh for each frame, so a change made by the test is heard
            // within the current block.
            const float v = level.load() * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            for (int c = 0; c < numOut; ++c)
                if (out[c] != nullptr)
                    out[c][i] = v;
        }
        // Wrapping by whole turns leaves the sound unchanged and keeps the phase small, so a long
        // run loses no precision.
        phase = std::fmod (phase, juce::MathConstants<double>::twoPi);
        // A rising count tells the test that the device really asks for sound, not merely that it
        // was opened.
        ++callbacks;
    }
    // Runs before the first block, so the tone has the right pitch at whatever rate the device
    // chose.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    juce::String error;
    // Written by the test's thread and read by the audio thread, hence atomic, as is the count
    // below.
    std::atomic<float> level { 0.0f };
    std::atomic<int> callbacks { 0 };

private:
    juce::AudioDeviceManager manager;
    double hz, rate = 48000.0, phase = 0.0;
};

// Moves every playback stream of this process to a sink; true once all of them play there.
bool moveOwnStreamsTo (const juce::String& sink)
{
    // The stream list names a sink only by its index, so the name is looked up first. In a line
    // "3", tab, "spoolbox_test_a", tab and more, the second field matches and the index is 3.
    juce::String sinkIndex;
    juce::StringArray sinks;
    sinks.addLines (run ({ "pactl", "list", "short", "sinks" }));
    for (const auto& line : sinks)
        if (line.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false) == sink)
            sinkIndex = line.upToFirstOccurrenceOf ("\t", false, false);

    juce::StringArray lines;
    lines.addLines (run ({ "pactl", "list", "sink-inputs" }));
    // These remember the latest stream header and its sink while the lines go by. They must
    // already be set when the process id turns up among the properties further down the same
    // block.
    juce::String index, on;
    int ours = 0, there = 0;
    for (const auto& line : lines)
    {
        const auto text = line.trim();
        if (text.startsWith ("Sink Input #"))
            index = text.fromFirstOccurrenceOf ("#", false, false);
        else if (text.startsWith ("Sink: "))
            on = text.fromFirstOccurrenceOf (" ", false, false);
        else if (text == "application.process.id = \"" + juce::String (ownProcessId()) + "\"")
        {
            ++ours;
            // A stream that still has to be moved does not count as there in this pass. The first
            // call therefore returns false, and callers repeat it until a fresh list confirms the
            // move.
            if (on == sinkIndex)
                ++there;
            else
                runTool ({ "pactl", "move-sink-input", index, sink });
        }
    }
    // No stream at all is also a "not yet", since the device may not have opened one so far.
    return ours > 0 && there == ours;
}

} // namespace

TEST (SoundServer, ListsOutputsDefaultFirstAndReadsTheirVolume)
{
    NEED_SERVER();
    const auto outputs = listOutputs();
    ASSERT_GE (outputs.size(), 2u);
    EXPECT_EQ (outputs[0].id, "spoolbox_test_a");
    EXPECT_EQ (outputs[0].name, "Test_Output_A");
    EXPECT_TRUE (outputs[0].isDefault);
    EXPECT_TRUE (std::any_of (outputs.begin(), outputs.end(),
                              [] (const OutputDevice& o)
                              { return o.id == "spoolbox_test_b" && o.name == "Test_Output_B" && ! o.isDefault; }));

    // This test changes volume and mute, so it works on a sink of its own rather than one that
    // other tests listen to.
    PrivateSink sink ("Volume_Test");
    ASSERT_TRUE (eventually (
        [&]
        {
            const auto list = listOutputs();
            return std::any_of (list.begin(), list.end(), [&] (const OutputDevice& o) { return o.id == sink.name; });
        }));
    EXPECT_TRUE (readOutputVolume (sink.name).known);
    EXPECT_FLOAT_EQ (readOutputVolume (sink.name).levelDb, 0.0f);

    // Changes arrive through the subscription.
    run ({ "pactl", "set-sink-volume", sink.name, "50%" });
    // The server's percent scale is cubic: 50% is a gain of 0.5^3 = 0.125, and 20 * log10 (0.125)
    // is -18.06 dB. The scalar below stays at 0.5.
    ASSERT_TRUE (eventually ([&] { return std::abs (readOutputVolume (sink.name).levelDb + 18.06f) < 0.01f; }));
    EXPECT_NEAR (readOutputVolume (sink.name).scalar, 0.5f, 1e-4);
    EXPECT_FALSE (readOutputVolume (sink.name).hardwareVolume);
    run ({ "pactl", "set-sink-mute", sink.name, "1" });
    EXPECT_TRUE (eventually ([&] { return readOutputVolume (sink.name).muted; }));

    // An unknown sink reads as full volume and not muted, so only the known flag tells it from a
    // real sink at 0 dB.
    const auto gone = readOutputVolume ("spoolbox_no_such_sink");
    EXPECT_FALSE (gone.known);
    EXPECT_EQ (gone.scalar, 1.0f);
    EXPECT_EQ (gone.levelDb, 0.0f);
    EXPECT_FALSE (gone.muted);
    EXPECT_TRUE (supportsProgramCapture());
}

TEST (SoundServer, RecordsAToneFromAnOutputIntoTheTakeAndTheArchive)
{
    NEED_SERVER();
    TempFolder temp;
    const auto& folder = temp.path();
    // Each test plays its own frequencies: tests run side by side on one server.
    TonePlayer tone (folder, "tone-out", "Tone Out", 523.0, "spoolbox_test_b", 44100);

    LoopbackRecorder recorder;
    RecordSource source;
    source.device = "spoolbox_test_b";
    juce::String error;
    // The test does not create the Takes folder; the recorder has to.
    const auto archive = folder.getChildFile ("Takes").getChildFile ("Take.wav");
    auto take = record (recorder, source, archive, 1.0, error);
    ASSERT_EQ (error, "");
    EXPECT_EQ (recorder.sourceName, "Test_Output_B");
    // The take follows the sink's 44100 Hz, not the default output's 48000 Hz.
    EXPECT_EQ (take->sampleRate, 44100);
    EXPECT_EQ (take->numChannels, 2);
    // The sink plays at full volume, so there is nothing to make up for.
    EXPECT_FLOAT_EQ (recorder.fullLevelGainDb, 0.0f);

    const auto end = take->frames();
    // The last 22050 frames are half a second, well clear of the moment when the tone set in.
    const auto from = end - 22050;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (amplitudeAt (*take, c, 523.0, from, end), 0.5, 0.03);
        // Nothing here plays 743 Hz. A reading near zero shows that the measurement picks out one
        // frequency and does not just respond to loudness.
        EXPECT_LT (amplitudeAt (*take, c, 743.0, from, end), 0.01);
    }

    // The archive holds what the take holds.
    juce::WavAudioFormat wav;
    // The stream is released to the reader, which owns it from then on; the last argument has it
    // deleted if the format cannot be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (archive.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100);
    EXPECT_EQ (reader->lengthInSamples, end);
    juce::AudioBuffer<float> tail (2, 1000);
    reader->read (&tail, 0, 1000, end - 1000, true, true);
    // Spot checks in the right channel compare for exact equality: the archive must not round what
    // the take holds.
    for (int i = 0; i < 1000; i += 37)
        EXPECT_EQ (tail.getSample (1, i), take->sample (1, end - 1000 + i));
}

TEST (SoundServer, FullLevelUndoesATurnedDownOutput)
{
    NEED_SERVER();
    TempFolder temp;
    const auto& folder = temp.path();
    PrivateSink sink ("Full_Level_Test");
    ASSERT_TRUE (eventually ([&] { return readOutputVolume (sink.name).known; }));
    run ({ "pactl", "set-sink-volume", sink.name, "50%" }); // -18.06 dB
    // The new volume arrives with a delay. Recording before it is known could apply the wrong
    // gain.
    ASSERT_TRUE (eventually ([&] { return readOutputVolume (sink.name).levelDb < -18.0f; }));
    TonePlayer tone (folder, "tone-level", "Tone Level", 611.0, sink.name, 48000);

    LoopbackRecorder recorder;
    RecordSource source;
    source.device = sink.name;
    // One recorder serves both rounds, so the second also shows that the gain of the first is not
    // carried over.
    for (const bool on : { true, false })
    {
        recorder.restoreFullLevel = on;
        juce::String error;
        auto take = record (recorder, source, {}, 0.5, error);
        ASSERT_EQ (error, "");
        const auto end = take->frames();
        const double level = amplitudeAt (*take, 0, 611.0, end - 12000, end);
        if (on)
        {
            // The gain is the sink's -18.06 dB turned round, which brings the tone back to its
            // full 0.5.
            EXPECT_NEAR (recorder.fullLevelGainDb, 18.06f, 0.01f);
            EXPECT_NEAR (level, 0.5, 0.03);
        }
        else
        {
            EXPECT_FLOAT_EQ (recorder.fullLevelGainDb, 0.0f);
            // Without the correction the take holds the turned-down tone: 0.5 * 0.125 = 0.0625.
            EXPECT_NEAR (level, 0.5 * 0.125, 0.005);
        }
        // The reported volume is the sink's own and does not depend on whether it was made up for.
        EXPECT_TRUE (recorder.outputVolume().known);
        EXPECT_NEAR (recorder.outputVolume().levelDb, -18.06f, 0.01f);
    }
}

TEST (SoundServer, RecordingStopsWhenItsOutputGoesAway)
{
    NEED_SERVER();
    // Held by pointer so that the sink can be removed in the middle of the recording.
    auto sink = std::make_unique<PrivateSink> ("Unplugged_Test");
    ASSERT_TRUE (eventually ([&] { return readOutputVolume (sink->name).known; }));
    LoopbackRecorder recorder;
    RecordSource source;
    source.device = sink->name;
    ASSERT_EQ (recorder.start (source, {}, false, {}, 0.0), "");
    EXPECT_EQ (recorder.sourceName, "Unplugged_Test");
    sink.reset();
    // Nobody calls stop() here: the recorder's thread has to end by itself, and only then is its
    // error read.
    ASSERT_TRUE (recorder.waitForThreadToExit (5000));
    EXPECT_EQ (recorder.takeError(), "Recording stopped: the output was unplugged or changed.");

    source.device = "spoolbox_no_such_sink";
    // An output missing from the outset is reported by start() itself, not through takeError().
    EXPECT_EQ (recorder.start (source, {}, false, {}, 0.0),
               "Spoolbox can't listen to the output: the output was not found (the output was not found).");
}

TEST (SoundServer, CapturesOneProgramOrEverythingButSpoolbox)
{
    NEED_SERVER();
    TempFolder temp;
    const auto& folder = temp.path();
    // A sink of our own, so that other tests on the default sink neither hear us nor are heard.
    // Quiet enough that the three together do not clip in the sink's 16-bit mix.
    PrivateSink sink ("Programs_Test");
    ASSERT_TRUE (eventually ([&] { return readOutputVolume (sink.name).known; }));
    TonePlayer a (folder, "tone-a", "Tone A", 557.0, sink.name, 48000, 0.25);
    TonePlayer b (folder, "tone-b", "Tone B", 811.0, sink.name, 48000, 0.25);
    OwnTone own (1531.0);
    ASSERT_EQ (own.error, "");
    // The device may open and close a probing stream first: wait until it plays, then move it.
    ASSERT_TRUE (eventually ([&] { return own.callbacks > 20; }));
    ASSERT_TRUE (eventually ([&] { return moveOwnStreamsTo (sink.name); }));
    own.level = 0.25f;

    // Our own stream plays, but is never one of the programs.
    ASSERT_TRUE (eventually (
        []
        {
            // This shows that the server does list our stream, so its absence from the programs
            // below comes from filtering and not from silence.
            const auto streams = soundServerPlaybacks();
            return std::any_of (streams.begin(), streams.end(),
                                [] (const ServerPlayback& s) { return s.processId == ownProcessId(); });
        }));
    ASSERT_TRUE (eventually (
        []
        {
            const auto programs = listPlayingPrograms();
            auto has = [&] (const char* program, const char* name)
            {
                return std::any_of (programs.begin(), programs.end(),
                                    [&] (const PlayingProgram& p)
                                    { return p.program == program && p.displayName == name; });
            };
            return has ("tone-a", "Tone A") && has ("tone-b", "Tone B");
        }));
    // Programs are known by the name of their executable, so this is how our own process would
    // appear.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    for (const auto& p : listPlayingPrograms())
        EXPECT_NE (p.program, self);

    LoopbackRecorder recorder;
    // The three numbers are the levels expected of tone a, tone b and our own tone; 0 means the
    // tone must be absent.
    struct Case
    {
        int kind;
        const char* program;
        double a, b, own;
    };
    // The whole output hears our own tone too, so its absence below means something.
    for (const auto c : { Case { RecordSource::kindOutput, "", 0.25, 0.25, 0.25 },
                          Case { RecordSource::kindProgram, "tone-a", 0.25, 0.0, 0.0 },
                          Case { RecordSource::kindEverything, "", 0.25, 0.25, 0.0 } })
    {
        ASSERT_TRUE (eventually ([&] { return moveOwnStreamsTo (sink.name); })); // still off the shared sink
        RecordSource source;
        source.kind = c.kind;
        // Only the output kind names a device. The program and everything kinds leave it empty.
        source.device = c.kind == RecordSource::kindOutput ? sink.name : "";
        source.program = c.program;
        source.programName = "Tone A";
        juce::String error;
        auto take = record (recorder, source, {}, 1.2, error);
        ASSERT_EQ (error, "") << c.kind;
        EXPECT_EQ (take->sampleRate, 48000);
        // A second's window: everything-but-us also hears the tones of tests running beside this one.
        const auto end = take->frames();
        // Recording runs 1.2 s past the first sound, 57600 frames, so a window of 48000 lies
        // wholly after it.
        const auto from = end - 48000;
        // Present, or absent. (The level itself is checked on an output above; here the players
        // run beside the whole suite, and a loaded machine starves them now and then.)
        auto expectTone = [&] (int channel, double hz, double level)
        {
            const double heard = amplitudeAt (*take, channel, hz, from, end);
            if (level > 0.0)
            {
                // For a level of 0.25 this accepts readings from 0.125 to 0.275.
                EXPECT_GT (heard, 0.5 * level) << "kind " << c.kind << ", " << hz << " Hz";
                EXPECT_LT (heard, 1.1 * level) << "kind " << c.kind << ", " << hz << " Hz";
            }
            else
            {
                EXPECT_LT (heard, 0.005) << "kind " << c.kind << ", " << hz << " Hz";
            }
        };
        expectTone (0, 557.0, c.a);
        expectTone (1, 811.0, c.b);
        expectTone (0, 1531.0, c.own);
    }

    // The program field is what gets looked up, while programName is what the message shows.
    RecordSource missing;
    missing.kind = RecordSource::kindProgram;
    missing.program = "spoolbox-no-such-player";
    missing.programName = "No Such Player";
    EXPECT_EQ (recorder.start (missing, {}, false, {}, 0.0),
               "Spoolbox can't listen to No Such Player: No Such Player is not running.");
}

TEST (SoundServer, FollowsAProgramsStreamsAsTheyComeAndGo)
{
    NEED_SERVER();
    TempFolder temp;
    const auto& folder = temp.path();
    PrivateSink sink ("Follow_Test");
    ASSERT_TRUE (eventually ([&] { return readOutputVolume (sink.name).known; }));
    // The player ends by itself, which the wait below relies on; the pointer lets it be dropped
    // before the second one starts.
    auto first = std::make_unique<TonePlayer> (folder, "tone-c", "Tone C", 887.0, sink.name, 48000, 0.4, 2.0);
    ASSERT_TRUE (eventually (
        []
        {
            const auto programs = listPlayingPrograms();
            return std::any_of (programs.begin(), programs.end(),
                                [] (const PlayingProgram& p) { return p.program == "tone-c"; });
        }));

    LoopbackRecorder recorder;
    RecordSource source;
    source.kind = RecordSource::kindProgram;
    source.program = "tone-c";
    source.programName = "Tone C";
    // Started directly rather than through record(), because the test has to watch the take while
    // it grows and across the pause.
    ASSERT_EQ (recorder.start (source, {}, false, {}, 0.0), "");
    auto take = recorder.take;
    auto loudSince = [&] (juce::int64 from)
    {
        const auto n = take->frames();
        // Without the first condition an empty stretch would be measured. The limit of 0.2 is half
        // the tone's level of 0.4.
        return n > from && take->minMax (0, from, n).second > 0.2f;
    };
    ASSERT_TRUE (eventually ([&] { return loudSince (0); }, 8000));
    ASSERT_TRUE (first->process.waitForProcessToFinish (5000)); // its stream ends
    first.reset();

    // Nothing plays for a second: the take keeps growing with silence.
    const auto quietFrom = take->frames();
    juce::Thread::sleep (1000);
    const auto quietTo = take->frames();
    // 38400 frames, 0.8 s at 48000 Hz, are enough after a sleep of one second; the margin allows
    // for frames that arrive in blocks.
    EXPECT_GT (quietTo - quietFrom, 48000 * 8 / 10);

    // The program plays again, on a new stream.
    TonePlayer second (folder, "tone-c", "Tone C", 1409.0, sink.name, 48000, 0.4, 3.0);
    // Only frames after the pause count, so the first tone cannot satisfy this wait.
    ASSERT_TRUE (eventually ([&] { return loudSince (quietTo); }, 8000));
    // Half a second more, about 24000 frames, fills the window of 12000 measured below with the
    // new tone.
    juce::Thread::sleep (500);
    recorder.stop();

    const auto end = take->frames();
    // The second player uses another frequency, so this level can only come from the new stream.
    const double again = amplitudeAt (*take, 0, 1409.0, end - 12000, end);
    EXPECT_GT (again, 0.2);
    EXPECT_LT (again, 0.44);
    // The first 4800 frames, a tenth of a second, are skipped to let the last of the old stream
    // run out.
    EXPECT_LT (take->minMax (0, quietFrom + 4800, quietTo).second, 0.01f);
}

TEST (SoundServer, ListsInputsWithTheirChannelsAndRecordsOneOrAPair)
{
    NEED_SERVER();
    TempFolder temp;
    PrivateSink sink ("Input_Test");
    const juce::String monitor = "Monitor of Input_Test";
    // Kept outside the lambda because findInput returns a pointer into this list, which must live
    // and stay unchanged while "listed" is in use.
    std::vector<InputDevice> inputs;
    ASSERT_TRUE (eventually (
        [&]
        {
            inputs = listInputs();
            return findInput (inputs, monitor) != nullptr;
        }));
    const auto* listed = findInput (inputs, monitor);
    EXPECT_EQ (listed->id, monitor);
    EXPECT_EQ (listed->channelNames, juce::StringArray ({ "Front Left", "Front Right" }));
    EXPECT_NE (findInput (inputs, "Monitor of Test_Output_A"), nullptr);
    // Microphones and interfaces come before the monitors of outputs.
    const auto firstMonitor = std::find_if (inputs.begin(), inputs.end(),
                                            [] (const InputDevice& d) { return d.name.startsWith ("Monitor of "); });
    // Everything from the first monitor onwards must be a monitor too, or a real input was sorted
    // behind it.
    EXPECT_TRUE (std::none_of (firstMonitor, inputs.end(),
                               [] (const InputDevice& d) { return ! d.name.startsWith ("Monitor of "); }));

    TonePlayer tone (temp.path(), "tone-in", "Tone In", 587.0, sink.name, 48000);
    // The first channel and how many to take from there: 0 and 2 is the pair, 1 and 1 the right
    // channel alone.
    struct Case
    {
        int first, count;
        const char* name;
    };
    const Case cases[] = { { 0, 2, "Monitor of Input_Test - Front Left / Front Right" },
                           { 1, 1, "Monitor of Input_Test - Front Right" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackRecorder recorder;
        juce::String error;
        // The channel count in the name keeps the two cases from sharing an archive.
        const auto archive = temp.file ("Takes").getChildFile ("Input " + juce::String (c.count) + ".wav");
        auto take = record (recorder, inputSource (monitor, c.first, c.count), archive, 1.0, error);
        ASSERT_EQ (error, "");
        EXPECT_EQ (recorder.sourceName, c.name);
        EXPECT_EQ (recorder.takeError(), "");
        EXPECT_EQ (take->sampleRate, 48000);
        // An assertion that ends the test, since the loop below reads as many channels as the case
        // expects.
        ASSERT_EQ (take->numChannels, c.count);
        const auto end = take->frames();
        for (int ch = 0; ch < c.count; ++ch)
            EXPECT_NEAR (amplitudeAt (*take, ch, 587.0, end - 24000, end), 0.5, 0.03);

        // The archive holds the take, as sox reads it.
        EXPECT_EQ (run ({ "sox", "--i", "-c", archive.getFullPathName() }), juce::String (c.count));
        EXPECT_EQ (run ({ "sox", "--i", "-r", archive.getFullPathName() }), "48000");
        // sox counts the samples per channel, so this equals the take's frames for the pair and
        // for the single channel alike.
        EXPECT_EQ (run ({ "sox", "--i", "-s", archive.getFullPathName() }), juce::String (end));
    }
}

TEST (SoundServer, AnInputThatGoesAwayEndsTheTakeAndKeepsIt)
{
    NEED_SERVER();
    TempFolder temp;
    auto sink = std::make_unique<PrivateSink> ("Input_Gone");
    const juce::String monitor = "Monitor of Input_Gone";
    // The list is a temporary, so the pointer may only be compared within this expression, not
    // kept.
    ASSERT_TRUE (eventually ([&] { return findInput (listInputs(), monitor) != nullptr; }));
    TonePlayer tone (temp.path(), "tone-gone", "Tone Gone", 622.0, sink->name, 48000);

    LoopbackRecorder recorder;
    ASSERT_EQ (recorder.start (inputSource (monitor, 0, 2), temp.file ("Gone.wav"), false, {}, 0.0), "");
    auto take = recorder.take;
    // A tenth of a second must be captured before the input goes, or there would be nothing to
    // keep.
    ASSERT_TRUE (eventually ([&] { return take->frames() > 4800; }, 9000));
    sink.reset();
    // The recorder notices the loss and ends without a call to stop().
    ASSERT_TRUE (eventually ([&] { return ! recorder.isThreadRunning(); }));
    EXPECT_EQ (recorder.takeError(),
               "The audio input stopped or changed. Reconnect it and press REC for a new take; the captured audio is "
               "kept.");
    EXPECT_GT (take->frames(), 4800);
    // A separate program finds the full length in the archive, so the file was closed properly
    // although the recording broke off.
    EXPECT_EQ (run ({ "sox", "--i", "-s", recorder.archiveInUse().getFullPathName() }), juce::String (take->frames()));

    // Gone from the list, and asked for by name it says so.
    EXPECT_EQ (findInput (listInputs(), monitor), nullptr);
    EXPECT_EQ (recorder.start (inputSource (monitor, 0, 2), {}, true, {}, 0.0),
               "The selected microphone or interface is unavailable. Reconnect it or choose an input in RECORD FROM.");
}
