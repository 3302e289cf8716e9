#include "LoopbackRecorder.h"

#include "platform/InputDevices.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
constexpr juce::int64 unitsPerSecond = 10'000'000; // packet positions count 100 ns

juce::int64 roundToFrames (double v)
{
    return (juce::int64) std::llround (v);
}

double finiteOr (double v, double fallback)
{
    return std::isfinite (v) ? v : fallback;
}

int ringFrames (double rate, double seconds)
{
    const double frames = std::floor (rate * seconds);
    if (! (frames >= 1.0))
        return 0;
    return (int) std::min (frames, (double) (1 << 30));
}
} // namespace

juce::String captureErrorText (const CaptureError& error)
{
    switch (error.kind)
    {
    case CaptureError::notFound:
        return "the output was not found";
    case CaptureError::deviceChanged:
        return "the output was unplugged or changed";
    case CaptureError::unsupportedFormat:
        return "the sound server did not accept the output's own format";
    case CaptureError::deviceInUse:
        return "another program has the output to itself";
    case CaptureError::serverNotRunning:
        return "the sound server is not running";
    case CaptureError::timedOut:
        return "the sound server did not answer";
    case CaptureError::none:
    case CaptureError::other:
        break;
    }
    juce::String text = "sound server error " + juce::String (error.code);
    if (error.detail.isNotEmpty())
        text << ": " << error.detail;
    return text;
}

LoopbackRecorder::LoopbackRecorder() : LoopbackRecorder (soundServerCapture()) {}

LoopbackRecorder::LoopbackRecorder (CaptureBackend& b)
    : juce::Thread ("Spoolbox loopback"), inputDeviceType (createInputDeviceType), backend (b)
{
}

LoopbackRecorder::~LoopbackRecorder()
{
    stopThread (3000);
    archiveWriter.reset();
    take.reset();
}

juce::String LoopbackRecorder::start (const RecordSource& newSource, const juce::File& archive, bool listenOnly,
                                      const RecSetup& newSetup, double preRoll)
{
    stopThread (3000);

    source = newSource;
    archiveFile = archive;
    setup = newSetup;
    preRollSeconds = listenOnly ? std::max (finiteOr (preRoll, 0.0), 0.0) : 0.0;

    take.reset();
    sourceName = {};
    preRollRequest = -1.0;
    standbySeconds = 0.0;
    preRollFill = preRollWrite = leadInFill = leadInWrite = 0;
    archiveOpened = false;
    standby = listenOnly;
    waitingForSound = setup.waitForSound;
    stoppedForSilence = false;
    silenceLength = 0;
    silenceFrames = 0;
    soundHeard = false;
    skips = 0;
    startError = {};
    started.reset();
    {
        const juce::ScopedLock sl (errorLock);
        error = {};
        archiveUsed = juce::File();
    }
    meter.reset();

    if (! startThread (juce::Thread::Priority::high))
        return "Spoolbox could not start listening.";

    if (! started.wait (6000))
    {
        stopThread (3000);
        return "The audio system did not answer when Spoolbox asked to listen.";
    }
    if (startError.isNotEmpty())
    {
        stopThread (3000);
        return startError;
    }
    return {};
}

void LoopbackRecorder::stop()
{
    stopThread (3000);
}

juce::String LoopbackRecorder::takeError()
{
    const juce::ScopedLock sl (errorLock);
    auto text = error;
    error = {};
    return text;
}

void LoopbackRecorder::setError (const juce::String& text)
{
    const juce::ScopedLock sl (errorLock);
    error = text;
}

juce::File LoopbackRecorder::archiveInUse() const
{
    const juce::ScopedLock sl (errorLock);
    return archiveUsed;
}

OutputVolume LoopbackRecorder::outputVolume() const
{
    OutputVolume v;
    v.known = volumeKnown;
    v.scalar = volumeScalar;
    v.levelDb = volumeDb;
    v.muted = volumeMuted;
    v.hardwareVolume = hardwareVolume;
    return v;
}

void LoopbackRecorder::leaveStandby (const juce::File& archive, const RecSetup& newSetup, double preRoll)
{
    archiveFile = archive;
    setup = newSetup;
    waitingForSound = newSetup.waitForSound;
    silenceFrames = 0;
    soundHeard = false;
    preRollSeconds = 0.0;
    preRollRequest = newSetup.waitForSound ? 0.0 : preRoll;
    standby = false; // last: the capture thread reads it first
}

void LoopbackRecorder::run()
{
    if (source.kind == RecordSource::kindInput)
        openInputCapture();
    else
        captureLoopback();
}

juce::String LoopbackRecorder::whatIsRecorded() const
{
    if (source.kind == RecordSource::kindProgram)
        return source.programName.isNotEmpty() ? source.programName : source.program;
    if (source.kind == RecordSource::kindEverything)
        return "what the PC plays";
    return sourceName.isNotEmpty() ? sourceName : juce::String ("the output");
}

void LoopbackRecorder::failStart (const juce::String& reason, const CaptureError& failure)
{
    juce::String text = "Spoolbox can't listen to " + whatIsRecorded() + ": " + reason;
    if (failure.failed())
        text << " (" << captureErrorText (failure) << ")";
    startError = text + ".";
    started.signal();
}

void LoopbackRecorder::prepareTake (double rate, int channels)
{
    take = Take::create (rate, channels, takeCapacitySeconds);
    numChannels = take->numChannels;
    sampleRate = rate;

    const double leadIn = std::max (finiteOr (setup.leadIn, 0.5), 0.5);
    const int leadInSize = std::max (1, ringFrames (rate, leadIn));
    leadInLeft.assign ((size_t) leadInSize, 0.0f);
    leadInRight.assign ((size_t) leadInSize, 0.0f);
    const int preRollSize = ringFrames (rate, preRollSeconds);
    preRollLeft.assign ((size_t) preRollSize, 0.0f);
    preRollRight.assign ((size_t) preRollSize, 0.0f);
    silence.assign (65536, 0.0f);

    archiveWriter.reset();
    if (! standby)
        openArchive();
}

void LoopbackRecorder::captureLoopback()
{
    CaptureError failure;
    const bool processCapture = source.kind == RecordSource::kindEverything || source.kind == RecordSource::kindProgram;

    if (! backend.connect (failure))
        return failStart ("the sound server is not available", failure);

    CaptureBackend::Output output;
    if (! backend.findOutput (source.kind == RecordSource::kindOutput ? source.device : juce::String(), output,
                              failure))
        return failStart ("the output was not found", failure);

    if (source.kind == RecordSource::kindOutput)
        sourceName = output.name;
    else if (source.kind == RecordSource::kindEverything)
        sourceName = "everything but Spoolbox";
    else
        sourceName = source.programName;

    std::unique_ptr<CaptureStream> stream;
    WaveFormat wave;
    if (processCapture)
    {
        if (! backend.supportsProgramCapture())
            return failStart ("recording one program needs a sound server that can capture one program's streams", {});
        if (source.kind == RecordSource::kindProgram && ! backend.isProgramRunning (source.program))
            return failStart (whatIsRecorded() + " is not running", {});

        double rate = backend.defaultOutputRate();
        if (! (rate > 0.0) || ! std::isfinite (rate))
            rate = 48000.0;
        stream = backend.openPrograms (source.kind == RecordSource::kindProgram ? source.program : juce::String(), rate,
                                       failure);
        if (stream == nullptr)
            return failStart (failure.kind == CaptureError::timedOut ? "the sound server did not answer"
                                                                     : "the sound server would not let it listen",
                              failure.kind == CaptureError::timedOut ? CaptureError() : failure);
        if (! stream->format (wave) || ! parseCaptureFormat (wave, captureFormat))
            return failStart ("its format is one Spoolbox does not know", {});
    }
    else
    {
        stream = backend.openOutput (output, failure);
        if (stream == nullptr)
            return failStart ("the output could not be opened", failure);
        if (! stream->format (wave))
            return failStart ("its format could not be read", {});
        if (! parseCaptureFormat (wave, captureFormat))
            return failStart ("its format is one Spoolbox does not know", {});
    }

    // The keep-alive stream stays off while only listening, so an idle output may sleep.
    bool keepAliveStarted = false, keepAliveRunning = false;
    if (! (standby && preRollSeconds > 0.0))
    {
        keepAliveStarted = true;
        keepAliveRunning = ! processCapture && stream->startKeepAlive();
    }

    if (! stream->start (failure))
    {
        stream->stop();
        return failStart ("listening would not start", failure);
    }

    const double rate = captureFormat.sampleRate;
    prepareTake (rate, captureFormat.outChannels);

    EndpointVolume* endpoint = processCapture ? nullptr : stream->endpointVolume();
    hardwareVolume = endpoint != nullptr && endpoint->hardwareVolume();
    volumeKnown = false;
    fullLevelGainDb = 0.0f;
    float previousGain = fullLevelGain (*this, endpoint);

    started.signal();

    bool timed = processCapture || ! keepAliveRunning;
    bool expectedKnown = false;
    juce::int64 expected = 0;
    bool firstPacket = true;
    bool afterIdleSilence = false; // the last frames pushed were the silence of an idle source
    const auto tolerance = (juce::int64) std::floor (rate * 0.003);
    double lastFlush = juce::Time::getMillisecondCounterHiRes();
    std::vector<float> left, right;

    while (! threadShouldExit())
    {
        stream->waitForPackets (processCapture ? 10 : 5);

        if (! keepAliveStarted && ! standby)
        {
            keepAliveStarted = true;
            if (! processCapture && stream->startKeepAlive())
            {
                keepAliveRunning = true;
                timed = false;
                expectedKnown = false;
            }
        }

        const float newGain = fullLevelGain (*this, endpoint);

        bool failed = false;
        while (! threadShouldExit())
        {
            const int size = stream->nextPacketFrames (failure);
            if (size < 0)
            {
                failed = true;
                break;
            }
            if (size == 0)
                break;

            CapturePacket packet;
            if (! stream->getPacket (packet, failure))
            {
                failed = true;
                break;
            }
            if (packet.discontinuity && ! firstPacket)
                ++skips;
            firstPacket = false;

            const int frames = std::max (0, packet.frames);
            if ((int) left.size() < frames)
            {
                left.resize ((size_t) frames);
                right.resize ((size_t) frames);
            }
            if (packet.silent || packet.data == nullptr)
            {
                std::fill_n (left.data(), frames, 0.0f);
                std::fill_n (right.data(), frames, 0.0f);
            }
            else
            {
                convertPacket (packet.data, frames, captureFormat, left.data(), right.data());
            }
            stream->releasePacket();

            applyGainRamp (previousGain, newGain, left.data(), right.data(), frames);
            previousGain = newGain;

            int skip = 0;
            if (timed && ! packet.timestampError)
            {
                if (expectedKnown)
                {
                    const auto offset = roundToFrames ((double) (packet.position - expected) * rate / unitsPerSecond);
                    if (offset > tolerance)
                    {
                        // Right after the idle silence this is the rest of that silence, not lost audio.
                        fillSilence (offset);
                        if (! afterIdleSilence)
                            ++skips;
                    }
                    else if (offset < -tolerance)
                    {
                        skip = (int) std::min<juce::int64> (-offset, frames);
                    }
                }
                expected = packet.position + roundToFrames ((double) frames * unitsPerSecond / rate);
                expectedKnown = true;
            }

            if (frames > skip)
            {
                pushBlock (left.data() + skip, right.data() + skip, frames - skip);
                afterIdleSilence = false;
            }
        }

        if (failed)
        {
            setError ("Recording stopped: " + captureErrorText (failure) + ".");
            break;
        }

        if (timed)
        {
            const juce::int64 now = backend.now();
            if (! expectedKnown)
            {
                // Before the first packet there was nothing to lose: a gap up to it is silence.
                expected = now;
                expectedKnown = true;
                afterIdleSilence = true;
            }
            else if (now - expected > 1'500'000)
            {
                // Nothing arrives while nothing plays: record that as silence, 50 ms behind.
                const auto frames = (juce::int64) ((double) (now - expected - 500'000) * rate / unitsPerSecond);
                fillSilence (frames);
                expected += roundToFrames ((double) frames * unitsPerSecond / rate);
                afterIdleSilence = true;
            }
        }

        flushArchiveWhenDue (lastFlush);
    }

    stream->stop();
    archiveWriter.reset();
    stream.reset();
}

} // namespace spoolbox
