#pragma once

#include "ArchiveWriter.h"
#include "LevelMeter.h"
#include "RecordSource.h"
#include "model/Take.h"

#include <atomic>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace spoolbox
{

// Where every captured block goes, from loopback or from an input. pushBlock meters the block
// and then, by the state of the recording, keeps it in the pre-roll ring (standby listening),
// drops it (paused), keeps it in the lead-in ring until the first sound (waiting for sound), or
// appends it to the take and the archive WAV; it counts silence and ends the recording by itself
// after the set-up's silence, and when the take is full.
//
// Two threads use it. The message thread resets it while no capture runs, pauses and resumes
// the recording through `standby`, and hands standby listening over to recording with
// leaveStandby; the capture thread does everything else. What they share is grouped below by
// the thread that writes it; the only values under a lock are the messages for the Session.
class RecordingSink
{
public:
    RecordingSink();
    ~RecordingSink();

    static constexpr double takeSeconds = 86400.0;

    // ---- Message thread, while no capture thread runs ----

    // Forgets the last recording. Standby listens only, into a pre-roll ring of preRollTime seconds;
    // otherwise the recording goes into the take and the archive from the first block.
    void resetRecording (const juce::File& archive, const RecSetup& newSetup, bool listenOnly, double preRollTime);

    // ---- Message thread, while the capture runs in standby ----

    // The hand-over from standby listening to recording, without a restart. It stores what the
    // recording needs (the archive, the set-up, a fresh silence count and the seconds of the
    // pre-roll ring to keep; 0 when waiting for sound) while `standby` is still set, and clears
    // `standby` last: the capture thread reads `standby` first in every block, so once it sees
    // it clear it sees the rest as well.
    void leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRollTime);

    // ---- Any thread: the messages for the Session, under a lock ----

    // A message from the capture that ended (a full take, a failure), cleared once taken.
    juce::String takeError();
    void setError (const juce::String& text);
    // A warning to show while the recording goes on (its archive stopped), cleared once taken.
    juce::String takeWarning();
    // The file the archive is actually written to (a number is added when the name was taken);
    // the empty file before the archive opened.
    juce::File archiveInUse() const;

    // ---- Capture thread ----

    // Makes the take and sizes the rings for a capture at this rate; opens the archive unless
    // in standby.
    void prepareTake (double rate, int channels);
    void pushBlock (const float* left, const float* right, int count);
    // The part of a stretch of silence worth pushing: in standby no more than the pre-roll ring
    // holds.
    juce::int64 capSilence (juce::int64 frames) const noexcept;
    // Pushes silence, up to one block of it; returns the frames pushed.
    int pushSilence (juce::int64 frames);
    // Brings the archive's header up to date once archiveFlushMs have passed since the last time.
    void flushArchiveWhenDue();
    // The end of a capture: completes the archive. When the archive stopped short of the take,
    // that joins the capture's message.
    void closeArchive();
    // A capture that never started: closes the archive and removes it, and drops the take.
    void discardRecording();
    // The recording ended itself: the take is full, or the silence after the sound was long enough.
    bool finished() const noexcept { return ended; }

    // ---- Shared with the message thread ----

    // Made by the capture thread before the recorder signals that it started; read after.
    Take::Ptr take;
    double sampleRate = 48000.0;

    // Written by the capture thread, read by the message thread without a lock.
    LevelMeter meter;                              // every block, whatever the state
    std::atomic<bool> archiveOpened { false };     // recording proper has begun
    std::atomic<double> standbySeconds { 0.0 };    // seconds held in the pre-roll ring
    std::atomic<bool> stoppedForSilence { false }; // the Session clears it when it finishes
    std::atomic<juce::int64> silenceLength { 0 };  // frames of the silence that ended the recording
    std::atomic<int> skips { 0 };                  // times audio was lost during this recording

    // Written by the message thread, read by the capture thread in every block.
    std::atomic<bool> standby { false };         // listening only; with the archive open: paused
    std::atomic<bool> waitingForSound { false }; // the capture thread clears it at the first sound
    std::atomic<double> preRollRequest { -1.0 }; // taken (and set to -1) when standby ends

    // Message thread: the pre-roll ring's length. The capture thread reads it only before the
    // recorder signals that it started.
    double preRollSeconds = 0.0;

    // Set before a capture starts; tests shorten them.
    double takeCapacitySeconds = takeSeconds;
    int archiveFlushMs = 1000;

private:
    // Two channels of the newest frames.
    struct Ring
    {
        std::vector<float> left, right;
        int fill = 0, write = 0;

        void resize (int frames);
        void add (const float* l, const float* r, int count);
        // The newest n frames, oldest first.
        void newest (int n, std::vector<float>& l, std::vector<float>& r) const;
    };

    void appendToTake (const float* left, const float* right, int count);
    void appendHeld (const Ring& ring, int frames);
    void openArchive();
    void archiveStopped (int error, juce::int64 framesKept);
    void endRecording();

    // Handed over by resetRecording and leaveStandby: the message thread writes them only while
    // no capture runs or while `standby` is set, and the capture thread uses them once it is clear.
    juce::File archiveFile;
    RecSetup setup;
    bool soundHeard = false;
    juce::int64 silenceFrames = 0;

    // Capture thread.
    int numChannels = 2;
    std::unique_ptr<ArchiveWriter> archiveWriter;
    Ring preRoll, leadIn;
    std::vector<float> silence;
    std::vector<float> cleanLeft, cleanRight; // a block with its non-finite samples silenced
    double lastFlushMs = 0.0;
    bool ended = false;
    juce::String archiveNote; // why the archive stopped short, for the end of the capture

    // Messages for the Session, under errorLock.
    juce::CriticalSection errorLock;
    juce::String error, warning;
    juce::File archiveUsed;

    JUCE_DECLARE_NON_COPYABLE (RecordingSink)
};

} // namespace spoolbox
