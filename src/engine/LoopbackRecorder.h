#pragma once

// Stand-in for the capture engine, with the members the Session reads and calls. It cannot
// capture anything: start answers with a refusal. The real recorder arrives with the capture
// engine and replaces this file and LoopbackRecorder.cpp.

#include "engine/CaptureSources.h"
#include "engine/LevelMeter.h"
#include "engine/RecordSource.h"
#include "session/Take.h"

#include <atomic>
#include <juce_core/juce_core.h>

namespace spoolbox
{

class LoopbackRecorder : public juce::Thread
{
public:
    LoopbackRecorder();
    ~LoopbackRecorder() override;

    // Empty when the capture runs, else the message for the status line.
    juce::String start (const RecordSource& source, const juce::File& archive, bool standbyOnly, const RecSetup& setup,
                        double preRoll);
    void stop();
    juce::String takeError();
    void setError (const juce::String& text);
    OutputVolume outputVolume() const;
    void leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRoll);

    void run() override;

    Take::Ptr take;
    RecordSource source;
    juce::String sourceName;
    juce::File archiveFile;
    RecSetup setup;
    std::atomic<bool> standby{false};
    std::atomic<bool> waitingForSound{false};
    std::atomic<bool> stoppedForSilence{false};
    std::atomic<bool> archiveOpened{false};
    double preRollSeconds = 0.0;
    double sampleRate = 48000.0;
    std::atomic<double> preRollRequest{-1.0};
    std::atomic<double> standbySeconds{0.0};
    std::atomic<juce::int64> silenceLength{0};
    std::atomic<int> skips{0};
    std::atomic<bool> restoreFullLevel{true};
    LevelMeter meter;

private:
    juce::CriticalSection errorLock;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (LoopbackRecorder)
};

} // namespace spoolbox
