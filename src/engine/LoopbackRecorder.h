#pragma once

#include "ArchiveWriter.h"
#include "CaptureFormat.h"
#include "CaptureSources.h"
#include "InputCapture.h"
#include "LevelMeter.h"
#include "RecordSource.h"
#include "platform/CaptureDevice.h"
#include "model/Take.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace spoolbox
{

// The capture engine behind REC: a thread that, for one recording or one standby listening
// session, opens the source, makes the take and feeds every captured block to pushBlock, which
// meters it, keeps the pre-roll and lead-in rings, and appends to the take and the archive WAV.
//
// The session reads the atomics below without a lock. To leave standby without a restart it
// stores archiveFile and setup, sets waitingForSound, silenceFrames, soundHeard, preRollSeconds
// and preRollRequest, and only then clears standby (leaveStandby does exactly that): the capture
// thread reads standby first in every block.
class LoopbackRecorder : public juce::Thread
{
public:
    LoopbackRecorder();
    explicit LoopbackRecorder (CaptureBackend& backend);
    ~LoopbackRecorder() override;

    void run() override;

    // Starts capturing; empty when the capture runs, else the message for the status line.
    juce::String start (const RecordSource& source, const juce::File& archiveFile, bool standby, const RecSetup& setup,
                        double preRollSeconds);
    void stop();

    juce::String takeError();
    void setError (const juce::String& text);
    OutputVolume outputVolume() const;

    // The hand-over from standby listening to recording (message thread).
    void leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRoll);

    // The file the archive is actually written to (a number is added when the name was taken);
    // the empty file before the archive opened.
    juce::File archiveInUse() const;

    // The recording sink (capture thread).
    void pushBlock (const float* left, const float* right, int count);
    void appendToTake (const float* left, const float* right, int count);
    void openArchive();
    void openInputCapture();

    static constexpr double takeSeconds = 86400.0;

    Take::Ptr take;
    RecordSource source;
    juce::String sourceName;
    juce::File archiveFile;
    RecSetup setup;
    std::unique_ptr<ArchiveWriter> archiveWriter;
    int numChannels = 2;
    std::atomic<bool> standby { false };
    std::atomic<bool> waitingForSound { false };
    std::atomic<bool> stoppedForSilence { false };
    std::atomic<bool> archiveOpened { false };
    double preRollSeconds = 0.0;
    double sampleRate = 48000.0;
    std::atomic<double> preRollRequest { -1.0 };
    std::atomic<double> standbySeconds { 0.0 };
    std::vector<float> preRollLeft, preRollRight;
    int preRollFill = 0, preRollWrite = 0;
    bool soundHeard = false;
    std::atomic<juce::int64> silenceLength { 0 };
    juce::int64 silenceFrames = 0;
    std::vector<float> leadInLeft, leadInRight;
    int leadInFill = 0, leadInWrite = 0;
    std::atomic<int> skips { 0 };
    std::atomic<bool> restoreFullLevel { true };
    std::atomic<float> fullLevelGainDb { 0.0f };
    std::atomic<float> volumeScalar { 1.0f }, volumeDb { 0.0f };
    std::atomic<bool> volumeKnown { false }, volumeMuted { false }, hardwareVolume { false };
    LevelMeter meter;
    juce::WaitableEvent started;
    juce::String startError;
    juce::CriticalSection errorLock;
    juce::String error;

    CaptureFormat captureFormat;

    // Tests shorten these.
    double takeCapacitySeconds = takeSeconds;
    int archiveFlushMs = 1000;

    // Makes the device type through which inputs are opened; tests give a fake one.
    std::function<std::unique_ptr<juce::AudioIODeviceType>()> inputDeviceType;

private:
    void captureLoopback();
    void prepareTake (double rate, int channels);
    void fillSilence (juce::int64 frames);
    // Brings the archive's header up to date once archiveFlushMs have passed since lastFlush.
    void flushArchiveWhenDue (double& lastFlush);
    void failStart (const juce::String& reason, const CaptureError& error);
    juce::String whatIsRecorded() const;

    CaptureBackend& backend;
    juce::File archiveUsed; // under errorLock
    std::vector<float> silence;
    std::vector<float> cleanLeft, cleanRight; // a block with its non-finite samples silenced

    JUCE_DECLARE_NON_COPYABLE (LoopbackRecorder)
};

// The user's words for a failure reported by the sound server.
juce::String captureErrorText (const CaptureError& error);

} // namespace spoolbox
