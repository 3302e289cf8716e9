/*
 * Sorts captured blocks by the state of the recording: standby fills the pre-roll ring, waiting
 * for sound fills the lead-in ring, and recording appends to the take and copies what the take
 * accepted to the archive. resetRecording comes first, prepareTake then makes the take and sizes
 * the rings, and pushBlock runs until endRecording makes it ignore further blocks; closeArchive or
 * discardRecording finishes. A failing archive ends only the archive, while a full take ends the
 * recording. Texts for the other thread pass through fields under errorLock.
 */
#include "RecordingSink.h"

#include "model/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spoolbox
{

namespace
{
double finiteOr (double v, double fallback)
{
    return std::isfinite (v) ? v : fallback;
}

int ringFrames (double rate, double seconds)
{
    const double frames = std::floor (rate * seconds);
    // The negated test also sends a NaN product to 0. The cap below keeps the cast within int, and
    // the index sum in Ring::newest, which stays below twice the ring's size, as well.
    if (! (frames >= 1.0))
        return 0;
    return (int) std::min (frames, (double) (1 << 30));
}

float peakOf (const float* left, const float* right, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::fmax (peak, std::fmax (std::fabs (left[i]), std::fabs (right[i])));
    return peak;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The rings

void RecordingSink::Ring::resize (int frames)
{
    left.assign ((size_t) frames, 0.0f);
    right.assign ((size_t) frames, 0.0f);
    fill = write = 0;
}

void RecordingSink::Ring::add (const float* l, const float* r, int count)
{
    const int size = (int) left.size();
    if (size == 0)
        return;
    // Only the last size frames of a long block can survive, so the earlier ones are skipped: with
    // a ring of 4, a block of 6 starts at its third frame.
    if (count > size)
    {
        l += count - size;
        r += count - size;
        count = size;
    }
    // Takes at most two runs, one up to the ring's end and one from its start. With size 5, write
    // 3 and 4 frames, two go to places 3 and 4, two to 0 and 1, and write ends at 2.
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - write);
        std::memcpy (left.data() + write, l + done, sizeof (float) * (size_t) run);
        std::memcpy (right.data() + write, r + done, sizeof (float) * (size_t) run);
        write = (write + run) % size;
        done += run;
    }
    fill = std::min (size, fill + count);
}

void RecordingSink::Ring::newest (int n, std::vector<float>& l, std::vector<float>& r) const
{
    const int size = (int) left.size();
    l.resize ((size_t) n);
    r.resize ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // Counts back n places from write; adding size keeps the sum from going negative. With
        // size 5, write 2 and n 3 this reads places 4, 0, 1. n must not exceed fill, or stale
        // frames come out.
        const auto at = (size_t) ((write + k + size - n) % size);
        l[(size_t) k] = left[at];
        r[(size_t) k] = right[at];
    }
}

// ---------------------------------------------------------------------------------------------
// Message thread

RecordingSink::RecordingSink() = default;

RecordingSink::~RecordingSink()
{
    archiveWriter.reset();
    take.reset();
}

void RecordingSink::resetRecording (const juce::File& archive, const RecSetup& newSetup, bool listenOnly,
                                    double preRollTime)
{
    archiveFile = archive;
    setup = newSetup;
    // Without listening the pre-roll ring gets no frames at all, and Ring::add then does nothing.
    // finiteOr has to come before std::max, which would let a NaN first argument through.
    preRollSeconds = listenOnly ? std::max (finiteOr (preRollTime, 0.0), 0.0) : 0.0;

    take.reset();
    preRollRequest = -1.0;
    standbySeconds = 0.0;
    // Emptying the counters is enough: fill limits what is read back, so old samples left in the
    // rings are not reached.
    preRoll.fill = preRoll.write = leadIn.fill = leadIn.write = 0;
    archiveOpened = false;
    standby = listenOnly;
    waitingForSound = setup.waitForSound;
    stoppedForSilence = false;
    silenceLength = 0;
    silenceFrames = 0;
    soundHeard = false;
    skips = 0;
    ended = false;
    archiveNote = {};
    {
        const juce::ScopedLock sl (errorLock);
        error = {};
        warning = {};
        archiveUsed = juce::File();
    }
    meter.reset();
}

void RecordingSink::leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRollTime)
{
    archiveFile = archive;
    setup = newSetup;
    waitingForSound = newSetup.waitForSound;
    silenceFrames = 0;
    soundHeard = false;
    preRollSeconds = 0.0;
    // A recording that waits for sound must not begin with what standby heard; pushBlock takes 0
    // as nothing to keep.
    preRollRequest = newSetup.waitForSound ? 0.0 : preRollTime;
    standby = false; // last: the capture thread reads it first
}

// ---------------------------------------------------------------------------------------------
// Messages

juce::String RecordingSink::takeError()
{
    const juce::ScopedLock sl (errorLock);
    auto text = error;
    error = {};
    return text;
}

// A newer message replaces one that was not taken yet.
void RecordingSink::setError (const juce::String& text)
{
    const juce::ScopedLock sl (errorLock);
    error = text;
}

juce::String RecordingSink::takeWarning()
{
    const juce::ScopedLock sl (errorLock);
    auto text = warning;
    warning = {};
    return text;
}

juce::File RecordingSink::archiveInUse() const
{
    const juce::ScopedLock sl (errorLock);
    return archiveUsed;
}

// ---------------------------------------------------------------------------------------------
// Capture thread

void RecordingSink::prepareTake (double rate, int channels)
{
    take = Take::create (rate, channels, takeCapacitySeconds);
    // The archive is opened with the take's own channel count, so both have the same layout.
    numChannels = take->numChannels;
    sampleRate = rate;

    const double leadInTime = std::max (finiteOr (setup.leadIn, 0.5), 0.5);
    // At least one frame, because a ring without room would drop even the block that ends the
    // wait.
    leadIn.resize (std::max (1, ringFrames (rate, leadInTime)));
    preRoll.resize (ringFrames (rate, preRollSeconds));
    silence.assign (65536, 0.0f);
    lastFlushMs = juce::Time::getMillisecondCounterHiRes();

    archiveWriter.reset();
    // In standby the file waits for the first recorded block, so listening alone leaves no archive
    // behind.
    if (! standby)
        openArchive();
}

void RecordingSink::pushBlock (const float* left, const float* right, int count)
{
    // A program's own float stream can carry NaN or infinite samples: the meters, the take and
    // the archive all get silence in their place, so the take and the archive stay the same.
    bool nonFinite = false;
    for (int i = 0; i < count; ++i)
        nonFinite |= isNonFiniteSample (left[i]) | isNonFiniteSample (right[i]);
    if (nonFinite)
    {
        cleanLeft.resize ((size_t) count);
        cleanRight.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            cleanLeft[(size_t) i] = finiteOrSilence (left[i]);
            cleanRight[(size_t) i] = finiteOrSilence (right[i]);
        }
        left = cleanLeft.data();
        right = cleanRight.data();
    }

    meter.measure (left, right, count);
    if (count <= 0 || ended)
        return;

    if (standby)
    {
        if (! archiveOpened)
        {
            preRoll.add (left, right, count);
            standbySeconds = preRoll.fill / sampleRate;
        }
        return; // with the archive open, standby is PAUSE: metered only
    }

    // A threshold of -50 dB gives a gain of about 0.00316. At -100 dB or below the gain is 0,
    // which every peak reaches: waiting ends with the first block and no silence is counted.
    const float thresholdGain = setup.thresholdDb > -100.0f ? std::pow (10.0f, setup.thresholdDb / 20.0f) : 0.0f;

    // Taking the request and setting it to -1 in one step makes it count once. The archiveOpened
    // test below keeps a resume after a pause from adding old pre-roll.
    const double request = preRollRequest.exchange (-1.0);
    if (request > 0.0 && preRoll.fill > 0 && ! archiveOpened)
    {
        // Limited to what the ring holds: 2 s at 48000 Hz asks for 96000 frames, but a ring filled
        // with 72000 gives 72000.
        const int n = (int) std::min<double> (std::floor (request * sampleRate), preRoll.fill);
        if (n > 0)
        {
            std::vector<float> heldLeft, heldRight;
            preRoll.newest (n, heldLeft, heldRight);
            appendToTake (heldLeft.data(), heldRight.data(), n);
            // Sound in the kept pre-roll counts as heard, so the silence after it can end the
            // recording even if no later block is loud.
            if (! soundHeard && peakOf (heldLeft.data(), heldRight.data(), n) >= thresholdGain)
                soundHeard = true;
        }
    }

    // Emptied once recording runs, so these frames cannot be appended a second time.
    preRoll.fill = 0;
    standbySeconds = 0.0;
    if (! archiveOpened)
    {
        skips = 0;
        openArchive();
    }

    // With neither option set no peak is needed, and the block goes straight to the take.
    if (! setup.waitForSound && setup.stopAfterSilence <= 0.0)
    {
        appendToTake (left, right, count);
        return;
    }

    const bool loud = peakOf (left, right, count) >= thresholdGain;

    if (setup.waitForSound && waitingForSound)
    {
        // The block joins the ring before the test, so the loud block itself is the newest part of
        // what is appended. With a full ring of 24000 frames and a loud block of 480, the take
        // starts with 23520 frames from before it.
        leadIn.add (left, right, count);
        if (loud)
        {
            std::vector<float> heldLeft, heldRight;
            leadIn.newest (leadIn.fill, heldLeft, heldRight);
            appendToTake (heldLeft.data(), heldRight.data(), leadIn.fill);
            waitingForSound = false;
            silenceFrames = 0;
            soundHeard = true;
        }
        // Quiet blocks end here without being counted, so the wait itself never triggers the stop
        // after silence.
        return;
    }

    appendToTake (left, right, count);
    if (loud)
    {
        silenceFrames = 0;
        soundHeard = true;
    }
    else
    {
        // Silence is counted in whole blocks; one loud sample anywhere in a block sets the count
        // back to 0.
        silenceFrames += count;
    }

    // soundHeard keeps silence at the beginning from ending the recording. With 3 s at 48000 Hz
    // the limit is 144000 frames, reached by the 300th quiet block of 480. That silence is already
    // in the take.
    if (setup.stopAfterSilence > 0.0 && soundHeard &&
        (double) silenceFrames >= setup.stopAfterSilence * take->sampleRate)
    {
        // Stored before the flag, so a thread that sees stoppedForSilence set also finds the
        // length.
        silenceLength = silenceFrames;
        stoppedForSilence = true;
        endRecording();
    }
}

// In standby a longer stretch would only overwrite the pre-roll ring with more zeros, so anything
// beyond its size is wasted work.
juce::int64 RecordingSink::capSilence (juce::int64 frames) const noexcept
{
    if (standby && ! preRoll.left.empty())
        return std::min<juce::int64> (frames, (juce::int64) preRoll.left.size());
    return frames;
}

int RecordingSink::pushSilence (juce::int64 frames)
{
    // The caller repeats this for the rest: 150000 frames go as 65536, 65536 and 18928. Zero or
    // negative counts push nothing.
    const int n = (int) std::clamp<juce::int64> (frames, 0, (juce::int64) silence.size());
    if (n > 0)
        pushBlock (silence.data(), silence.data(), n);
    return n;
}

void RecordingSink::appendToTake (const float* left, const float* right, int count)
{
    // Held pre-roll arrives here before pushBlock opens the archive; without this the file would
    // lack the start of the take.
    if (! archiveOpened)
        openArchive();

    const float* channels[2] = { left, right };
    const int took = take->append (channels, count);
    // The archive gets only the frames the take accepted, which keeps the two aligned. After a
    // failure the writer is gone and later blocks skip this step.
    if (archiveWriter != nullptr && took > 0 && ! archiveWriter->write (channels, took))
        archiveStopped (archiveWriter->error(), archiveWriter->framesFlushed()); // the take goes on

    if (took < count)
    {
        // Short of the capacity, it was the disk holding the take's spool that ran out of room.
        setError (take->frames() < take->capacity
                      ? "The tape is full: the disk that holds the take has no room for more."
                      : "The tape is full: a take can be up to 24 hours long.");
        endRecording();
    }
}

void RecordingSink::endRecording()
{
    // Only raises the flag that pushBlock and finished look at; the archive stays open until
    // closeArchive.
    ended = true;
}

void RecordingSink::flushArchiveWhenDue()
{
    if (archiveWriter == nullptr)
        return;
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - lastFlushMs >= archiveFlushMs)
    {
        if (! archiveWriter->flush())
            archiveStopped (archiveWriter->error(), archiveWriter->framesFlushed());
        lastFlushMs = nowMs;
    }
}

void RecordingSink::openArchive()
{
    // Set even when no file results: it marks that recording has begun, and it keeps a failed
    // opening from being tried again with the next block.
    archiveOpened = true;
    archiveWriter.reset();

    if (archiveFile.getFullPathName().isEmpty())
        return;

    const auto folder = archiveFile.getParentDirectory();
    folder.createDirectory();

    // Never replace an earlier take: a second recording within the same second gets a number.
    const auto stem = archiveFile.getFileNameWithoutExtension();
    const auto extension = archiveFile.getFileExtension();
    for (int n = 1; n <= 1000; ++n)
    {
        const auto file = n == 1 ? archiveFile : folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
        if (file.exists())
            continue;
        int failure = 0;
        archiveWriter = ArchiveWriter::create (file, sampleRate, numChannels, &failure);
        if (archiveWriter != nullptr)
        {
            const juce::ScopedLock sl (errorLock);
            archiveUsed = file;
            return;
        }
        // A full disk is told; a folder that cannot be written is not (the take goes on alone).
        if (ArchiveWriter::isDiskFull (failure))
            archiveStopped (failure, 0);
        // If the file exists now although it did not a moment ago, the name was taken in between
        // and the next number is tried. Otherwise another number would not help.
        if (! file.exists())
            return; // not a name clash
    }
}

void RecordingSink::archiveStopped (int failure, juce::int64 framesKept)
{
    archiveWriter.reset(); // cuts the file back to the frames it holds whole
    const auto at = formatClock ((double) framesKept / sampleRate, true);
    // Kept apart from the warning, which is cleared once taken, so that closeArchive can still
    // tell it at the end.
    archiveNote =
        ArchiveWriter::isDiskFull (failure)
            ? "The disk of the takes folder is full: the archive copy of this take stopped at " + at +
                  ". Save the take before you quit."
            : "The archive copy of this take could not be written past " + at + ". Save the take before you quit.";
    const juce::ScopedLock sl (errorLock);
    warning = archiveNote;
}

void RecordingSink::closeArchive()
{
    archiveWriter.reset();
    // With nothing in the take there is nothing to save, so the note is dropped.
    if (archiveNote.isEmpty() || take == nullptr || take->frames() == 0)
        return;
    const juce::ScopedLock sl (errorLock);
    error = error.isEmpty() ? archiveNote : error + " " + archiveNote;
}

void RecordingSink::discardRecording()
{
    // The writer lets go of the file before it is deleted. archiveUsed names the file this
    // recording created; archiveFile may be an earlier take with the same name.
    archiveWriter.reset();
    {
        const juce::ScopedLock sl (errorLock);
        if (archiveUsed.existsAsFile())
            archiveUsed.deleteFile();
        archiveUsed = juce::File();
    }
    take.reset();
}

} // namespace spoolbox
