#include "LoopbackRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spoolbox
{

namespace
{
// Writes a block into a ring of two channels, keeping the newest frames.
void writeRing (std::vector<float>& ringLeft, std::vector<float>& ringRight, int& fill, int& write, const float* left,
                const float* right, int count)
{
    const int size = (int) ringLeft.size();
    if (size == 0)
        return;
    if (count > size)
    {
        left += count - size;
        right += count - size;
        count = size;
    }
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - write);
        std::memcpy (ringLeft.data() + write, left + done, sizeof (float) * (size_t) run);
        std::memcpy (ringRight.data() + write, right + done, sizeof (float) * (size_t) run);
        write = (write + run) % size;
        done += run;
    }
    fill = std::min (size, fill + count);
}

// The newest n frames of a ring, oldest first.
void readRing (const std::vector<float>& ring, int write, int n, std::vector<float>& out)
{
    const int size = (int) ring.size();
    out.resize ((size_t) n);
    for (int k = 0; k < n; ++k)
        out[(size_t) k] = ring[(size_t) ((write + k + size - n) % size)];
}

float peakOf (const float* left, const float* right, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::fmax (peak, std::fmax (std::fabs (left[i]), std::fabs (right[i])));
    return peak;
}
} // namespace

void LoopbackRecorder::pushBlock (const float* left, const float* right, int count)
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
    if (count <= 0)
        return;

    if (standby)
    {
        if (! archiveOpened)
        {
            writeRing (preRollLeft, preRollRight, preRollFill, preRollWrite, left, right, count);
            standbySeconds = preRollFill / sampleRate;
        }
        return; // with the archive open, standby is PAUSE: metered only
    }

    const float thresholdGain = setup.thresholdDb > -100.0f ? std::pow (10.0f, setup.thresholdDb / 20.0f) : 0.0f;

    const double request = preRollRequest.exchange (-1.0);
    if (request > 0.0 && preRollFill > 0 && ! archiveOpened)
    {
        const int n = (int) std::min<double> (std::floor (request * sampleRate), preRollFill);
        if (n > 0)
        {
            std::vector<float> heldLeft, heldRight;
            readRing (preRollLeft, preRollWrite, n, heldLeft);
            readRing (preRollRight, preRollWrite, n, heldRight);
            appendToTake (heldLeft.data(), heldRight.data(), n);
            if (! soundHeard && peakOf (heldLeft.data(), heldRight.data(), n) >= thresholdGain)
                soundHeard = true;
        }
    }

    preRollFill = 0;
    standbySeconds = 0.0;
    if (! archiveOpened)
    {
        skips = 0;
        openArchive();
    }

    if (! setup.waitForSound && setup.stopAfterSilence <= 0.0)
    {
        appendToTake (left, right, count);
        return;
    }

    const bool loud = peakOf (left, right, count) >= thresholdGain;

    if (setup.waitForSound && waitingForSound)
    {
        writeRing (leadInLeft, leadInRight, leadInFill, leadInWrite, left, right, count);
        if (loud)
        {
            std::vector<float> heldLeft, heldRight;
            readRing (leadInLeft, leadInWrite, leadInFill, heldLeft);
            readRing (leadInRight, leadInWrite, leadInFill, heldRight);
            appendToTake (heldLeft.data(), heldRight.data(), leadInFill);
            waitingForSound = false;
            silenceFrames = 0;
            soundHeard = true;
        }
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
        silenceFrames += count;
    }

    if (setup.stopAfterSilence > 0.0 && soundHeard &&
        (double) silenceFrames >= setup.stopAfterSilence * take->sampleRate)
    {
        silenceLength = silenceFrames;
        stoppedForSilence = true;
        signalThreadShouldExit();
    }
}

void LoopbackRecorder::appendToTake (const float* left, const float* right, int count)
{
    if (! archiveOpened)
        openArchive();

    const float* channels[2] = { left, right };
    const int took = take->append (channels, count);
    if (archiveWriter != nullptr && took > 0 && ! archiveWriter->write (channels, took))
        archiveWriter.reset(); // the recording goes on without its archive

    if (took < count)
    {
        // Short of the capacity, it was the disk holding the take's spool that ran out of room.
        setError (take->frames() < take->capacity
                      ? "The tape is full: the disk that holds the take has no room for more."
                      : "The tape is full: a take can be up to 24 hours long.");
        signalThreadShouldExit();
    }
}

void LoopbackRecorder::flushArchiveWhenDue (double& lastFlush)
{
    if (archiveWriter == nullptr)
        return;
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - lastFlush >= archiveFlushMs)
    {
        if (! archiveWriter->flush())
            archiveWriter.reset();
        lastFlush = nowMs;
    }
}

void LoopbackRecorder::openArchive()
{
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
        archiveWriter = ArchiveWriter::create (file, sampleRate, numChannels);
        if (archiveWriter != nullptr)
        {
            const juce::ScopedLock sl (errorLock);
            archiveUsed = file;
            return;
        }
        if (! file.exists())
            return; // not a name clash: the folder cannot be written
    }
}

void LoopbackRecorder::fillSilence (juce::int64 frames)
{
    if (standby && ! preRollLeft.empty())
        frames = std::min<juce::int64> (frames, (juce::int64) preRollLeft.size());
    while (frames > 0 && ! threadShouldExit())
    {
        const int n = (int) std::min<juce::int64> (frames, (juce::int64) silence.size());
        pushBlock (silence.data(), silence.data(), n);
        frames -= n;
    }
}

} // namespace spoolbox
