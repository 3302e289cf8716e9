#include "LoopbackRecorder.h"

// Stand-in bodies: nothing is ever captured.

namespace spoolbox
{

LoopbackRecorder::LoopbackRecorder() : juce::Thread ("Spoolbox loopback") {}

LoopbackRecorder::~LoopbackRecorder()
{
    stop();
}

juce::String LoopbackRecorder::start (const RecordSource& s, const juce::File& archive, bool standbyOnly,
                                      const RecSetup& recSetup, double)
{
    stop();
    source = s;
    archiveFile = archive;
    setup = recSetup;
    standby = standbyOnly;
    return "Spoolbox could not start listening.";
}

void LoopbackRecorder::stop()
{
    stopThread (3000);
}

juce::String LoopbackRecorder::takeError()
{
    const juce::ScopedLock sl (errorLock);
    auto text = error;
    error.clear();
    return text;
}

void LoopbackRecorder::setError (const juce::String& text)
{
    const juce::ScopedLock sl (errorLock);
    error = text;
}

OutputVolume LoopbackRecorder::outputVolume() const
{
    return {};
}

void LoopbackRecorder::leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRoll)
{
    archiveFile = archive;
    setup = newSetup;
    waitingForSound = newSetup.waitForSound;
    preRollSeconds = 0.0;
    preRollRequest = preRoll;
    standby = false;
}

void LoopbackRecorder::run() {}

} // namespace spoolbox
