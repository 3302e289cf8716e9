#pragma once

#include "common/Fixtures.h"
#include "engine/CaptureSources.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace spoolbox::testing
{

// True under scripts/with-test-services, whose private sound server has outputs.
inline bool haveSoundServer()
{
    return std::getenv ("PULSE_SERVER") != nullptr && ! listOutputs().empty();
}

// A tool's trimmed output (pactl and the like).
inline juce::String toolOutput (const juce::StringArray& args, int timeoutMs = 20000)
{
    juce::String out;
    runTool (args, &out, timeoutMs);
    return out.trim();
}

// A null sink of the test's own, removed at the end, so that tests running side by side on the
// one server do not hear each other. Its monitor is listed among the inputs. The constructor
// returns once this program's view of the server knows the sink (on a busy server the news
// comes a moment after pactl has returned).
class PrivateSink
{
public:
    explicit PrivateSink (const juce::String& sinkDescription)
        : name ("spoolbox_private_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())),
          description (sinkDescription)
    {
        module = toolOutput ({ "pactl", "load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                               "channels=2", "sink_properties=device.description=" + description });
        eventually ([this] { return readOutputVolume (name).known; });
    }
    ~PrivateSink() { toolOutput ({ "pactl", "unload-module", module }); }

    // The input name of the sink's monitor.
    juce::String monitor() const { return "Monitor of " + description; }

    juce::String name, description, module;
};

// A program playing a sine into a sink: a copy of pacat under its own name, so that each tone
// comes from a program with its own executable.
class TonePlayer
{
public:
    TonePlayer (const juce::File& folder, const juce::String& program, const juce::String& clientName, double hz,
                const juce::String& sink, int rate, double amplitude = 0.5, double seconds = 20.0)
    {
        const auto exe = folder.getChildFile (program);
        if (! exe.existsAsFile())
        {
            juce::File ("/usr/bin/pacat").copyFileTo (exe);
            exe.setExecutePermission (true);
        }
        const auto tone = folder.getChildFile (program + ".raw");
        toolOutput ({ "sox", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16", "-e", "signed",
                      tone.getFullPathName(), "synth", juce::String (seconds), "sine", juce::String (hz), "vol",
                      juce::String (amplitude) });
        process.start (juce::StringArray { exe.getFullPathName(), "--playback", "--raw", "--format=s16le",
                                           "--rate=" + juce::String (rate), "--channels=2", "--device=" + sink,
                                           "--latency-msec=100", "--client-name=" + clientName,
                                           tone.getFullPathName() },
                       0);
    }

    ~TonePlayer() { process.kill(); }

    juce::ChildProcess process;
};

// The listed input of that name, or null.
inline const InputDevice* findInput (const std::vector<InputDevice>& inputs, const juce::String& name)
{
    for (const auto& d : inputs)
        if (d.name == name)
            return &d;
    return nullptr;
}

// What a capture of a sink's monitor heard, in 32-bit float stereo.
struct HeardAudio
{
    static constexpr double rate = 48000.0;
    static constexpr int window = 4800; // the 100 ms in which a capture is judged
    std::vector<float> left, right;
};

// Records what plays on a sink (its monitor), from construction until stop(), into a file.
class MonitorRecording
{
public:
    MonitorRecording (const juce::String& sink, const juce::File& file);
    ~MonitorRecording();

    // The seconds recorded so far.
    double seconds() const;
    // Waits until the recording holds the seconds; false when it does not get there in time.
    bool waitFor (double wanted, int timeoutMs = 20000) const;
    // Ends the recording and returns what it heard.
    HeardAudio stop();

private:
    juce::File file;
    juce::ChildProcess process;

    JUCE_DECLARE_NON_COPYABLE (MonitorRecording)
};

// Where the capture holds the sine: the start of every window in which both channels carry it
// at the amplitude (within 0.03). Under load a stream may reach the sink late or with a gap, so
// a capture is judged by how many windows hold the sound rather than by where it starts.
std::vector<int> windowsHolding (const HeardAudio& heard, double hz, double amplitude);

} // namespace spoolbox::testing

#define NEED_SERVER()                                                                                                  \
    if (! spoolbox::testing::haveSoundServer())                                                                        \
    GTEST_SKIP() << "needs the sound server of scripts/with-test-services"
