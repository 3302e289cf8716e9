#pragma once

#include "CaptureFormat.h"
#include "CaptureSources.h"
#include "InputCapture.h"
#include "RecordSource.h"
#include "RecordingSink.h"
#include "platform/CaptureDevice.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox
{

// The capture engine behind REC: a thread that, for one recording or one standby listening
// session, opens the source (an output, one program, everything but us, or an input device),
// makes the take and feeds every captured block into its recording sink, which keeps the take,
// the rings, the meters and the archive.
//
// The message thread starts and stops it, reads what it shares without a lock, pauses it and
// hands standby over to recording through the sink (RecordingSink::leaveStandby). The capture
// thread runs everything in run(). `start` hands the capture thread its source and waits until
// the capture runs or has failed: what the capture thread writes before it signals `started`
// (the take, sourceName) is read by the message thread only after `start` returned.
class LoopbackRecorder : public juce::Thread, public RecordingSink
{
public:
    LoopbackRecorder();
    explicit LoopbackRecorder (CaptureBackend& backend);
    ~LoopbackRecorder() override;

    // ---- Message thread ----

    // Starts capturing; empty when the capture runs, else the message for the status line.
    juce::String start (const RecordSource& source, const juce::File& archiveFile, bool standby, const RecSetup& setup,
                        double preRollSeconds);
    // Ends the capture and waits for its thread; the take stays.
    void stop();
    // The volume of the recorded output as the capture last read it.
    OutputVolume outputVolume() const;

    // ---- Capture thread ----

    void run() override;

    // ---- Shared with the message thread ----

    // Written by the capture thread before it signals `started`; read after `start` returned.
    juce::String sourceName;

    // Written by the message thread (the "restoreFullLevel" setting), read in every capture pass.
    std::atomic<bool> restoreFullLevel { true };
    // Written by the capture thread, read by the message thread: the make-up gain applied now.
    std::atomic<float> fullLevelGainDb { 0.0f };

    // Set before a capture starts: makes the device type through which inputs are opened; tests
    // give a fake one.
    std::function<std::unique_ptr<juce::AudioIODeviceType>()> inputDeviceType;

private:
    class Loopback;

    void captureLoopback();
    // Both return false when the capture could not start.
    bool openInputCapture();
    bool recordInput (juce::AudioIODevice& device);
    void signalStarted();
    // Both report a failed start and return false.
    bool startFailed (const juce::String& text);
    bool failStart (const juce::String& reason, const CaptureError& error);
    juce::String whatIsRecorded() const;
    // Keeps the volume the capture read and the make-up gain it applies.
    void noteVolume (const FullLevel& level);

    CaptureBackend& backend;

    // Handed to the capture thread by `start` before the thread starts.
    RecordSource source;

    // The start hand-shake: the capture thread writes startError, then signals `started`; the
    // message thread reads startError once `started` is signalled.
    juce::WaitableEvent started;
    juce::String startError;
    bool startSignalled = false; // capture thread

    // Written by the capture thread, read by the message thread (outputVolume).
    std::atomic<float> volumeScalar { 1.0f }, volumeDb { 0.0f };
    std::atomic<bool> volumeKnown { false }, volumeMuted { false }, hardwareVolume { false };

    // Capture thread.
    CaptureFormat captureFormat;

    JUCE_DECLARE_NON_COPYABLE (LoopbackRecorder)
};

// The user's words for a failure reported by the sound server.
juce::String captureErrorText (const CaptureError& error);

} // namespace spoolbox
