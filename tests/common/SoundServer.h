#pragma once

#include "common/Fixtures.h"
#include "engine/CaptureSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// A null sink of the test's own at 48000 Hz, removed at the end, so that tests running side by
// side on the one server do not hear each other. The description is the name users see.
class PrivateSink
{
public:
    explicit PrivateSink (const juce::String& description);
    ~PrivateSink();

    juce::String name, module;

    JUCE_DECLARE_NON_COPYABLE (PrivateSink)
};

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
