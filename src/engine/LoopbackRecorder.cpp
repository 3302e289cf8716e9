/*
 * Captures sound on a thread of its own, either from an input or by loopback of an output, one
 * program or everything but this one. start() resets the recording, launches the thread and blocks
 * until run() signals that capture began or failed. For loopback, a Loopback object on the
 * thread's stack opens and starts the stream, then drains packets, converts them, applies a
 * volume-compensating gain and pushes them to the recording sink. Missing stretches are filled
 * with silence measured from packet positions or the clock, so the take keeps real time. stop()
 * and the destructor end the thread; results reach the caller through the recorder's shared
 * fields.
 */
#include "LoopbackRecorder.h"

#include "platform/InputDevices.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

// The phrases have no capital or full stop because failStart() puts them in parentheses and
// record() puts them after "Recording stopped: ".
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
    // Kinds without a phrase of their own show the raw code, so code 5 with the detail "busy"
    // gives "sound server error 5: busy".
    juce::String text = "sound server error " + juce::String (error.code);
    if (error.detail.isNotEmpty())
        text << ": " << error.detail;
    return text;
}

LoopbackRecorder::LoopbackRecorder() : LoopbackRecorder (soundServerCapture()) {}

// The backend is held by reference, so it has to outlive the recorder.
LoopbackRecorder::LoopbackRecorder (CaptureBackend& b)
    : juce::Thread ("Spoolbox loopback"), inputDeviceType (createInputDeviceType), backend (b)
{
}

LoopbackRecorder::~LoopbackRecorder()
{
    // The thread works on this object's members, so it has to end before they are destroyed.
    stopThread (3000);
}

// Returns an empty string once capture runs, otherwise a message to show. It blocks the caller for
// as long as the source takes to open, up to the wait below.
juce::String LoopbackRecorder::start (const RecordSource& newSource, const juce::File& archive, bool listenOnly,
                                      const RecSetup& newSetup, double preRollTime)
{
    // The fields set below are read by the capture thread without a lock, so an earlier session
    // has to end before they change.
    stopThread (3000);

    source = newSource;
    resetRecording (archive, newSetup, listenOnly, preRollTime);
    sourceName = {};
    startError = {};
    // Clears a signal left from an earlier session, which would end the wait below before the new
    // thread had opened anything.
    started.reset();

    if (! startThread (juce::Thread::Priority::high))
        return "Spoolbox could not start listening.";

    if (! started.wait (6000))
    {
        stopThread (3000);
        return "The audio system did not answer when Spoolbox asked to listen.";
    }
    // Reading startError without a lock works because startFailed() writes it before signalling.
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

// Publishes a volume reading for outputVolume() and the gain that goes with it. It runs once at
// the start and then on each pass of the record loop.
void LoopbackRecorder::noteVolume (const FullLevel& level)
{
    if (! level.volume.known)
        return; // nothing read: the last reading and gain stand
    volumeKnown = true;
    volumeScalar = level.volume.scalar;
    volumeDb = level.volume.levelDb;
    volumeMuted = level.volume.muted;
    fullLevelGainDb = level.gainDb;
}

void LoopbackRecorder::run()
{
    // Tells the handler below which way to report: before the signal, start() is still waiting and
    // needs a start error; after it, the message has to go through setError().
    startSignalled = false;
    try
    {
        if (source.kind == RecordSource::kindInput)
            openInputCapture();
        else
            captureLoopback();
    }
    catch (...)
    {
        // Out of memory (the take grows by blocks), or worse: what was captured stays.
        closeArchive();
        if (! startSignalled)
            failStart ("there is not enough memory", {});
        else
            setError ("Recording stopped: there is not enough memory.");
    }
}

// For an output the name is known only after open() has found it, so an earlier failure speaks of
// "the output".
juce::String LoopbackRecorder::whatIsRecorded() const
{
    if (source.kind == RecordSource::kindProgram)
        return source.programName.isNotEmpty() ? source.programName : source.program;
    if (source.kind == RecordSource::kindEverything)
        return "what the PC plays";
    return sourceName.isNotEmpty() ? sourceName : juce::String ("the output");
}

void LoopbackRecorder::signalStarted()
{
    // Set before the signal so that an exception from here on is reported as a recording that
    // stopped, not as a failed start.
    startSignalled = true;
    started.signal();
}

// Ends a start that did not succeed: the text is stored first, then start() is woken to read it.
// The false result lets the caller report and leave in one statement.
bool LoopbackRecorder::startFailed (const juce::String& text)
{
    startError = text;
    signalStarted();
    return false;
}

// Builds a whole sentence from the reason, for example "Spoolbox can't listen to the output:
// listening would not start (the sound server did not answer)."
bool LoopbackRecorder::failStart (const juce::String& reason, const CaptureError& failure)
{
    juce::String text = "Spoolbox can't listen to " + whatIsRecorded() + ": " + reason;
    if (failure.failed())
        text << " (" << captureErrorText (failure) << ")";
    return startFailed (text + ".");
}

// ---------------------------------------------------------------------------------------------
// Loopback of an output, of one program, or of everything but us

// One loopback capture, in the steps of its loop: open the stream, start it, then read its
// packets, time them against the clock and fill what the source left silent.
class LoopbackRecorder::Loopback
{
public:
    explicit Loopback (LoopbackRecorder& r) : recorder (r), source (r.source) {}

    bool open();
    bool start();
    void record();

private:
    bool openStream (const CaptureBackend::Output& output);
    void startKeepAliveOnceRecording();
    // Moves every ready packet into the sink; false when the stream failed.
    bool readPackets (float newGain);
    // Converts the packet into the two float arrays; returns its frames.
    int convert (const CapturePacket& packet);
    // Times a packet against the one before; returns the frames at its head that overlap.
    int timePacket (const CapturePacket& packet, int frames);
    // Records the stretch for which nothing arrived as silence, 50 ms behind the clock.
    void fillIdleSilence();
    void fillSilence (juce::int64 frames);

    static constexpr juce::int64 unitsPerSecond = 10'000'000; // packet positions count 100 ns

    static juce::int64 roundToFrames (double v) { return (juce::int64) std::llround (v); }

    LoopbackRecorder& recorder;
    // Refers to the recorder's own source, which start() changes only after stopping the thread.
    const RecordSource& source;
    CaptureError failure;
    std::unique_ptr<CaptureStream> stream;
    // Borrowed from the stream, and null for program capture. It is not used after record() resets
    // the stream.
    EndpointVolume* endpoint = nullptr;
    bool processCapture = false;
    double rate = 48000.0;

    // keepAliveStarted means the decision has been taken, even if no stream came of it;
    // keepAliveRunning means one really runs.
    bool keepAliveStarted = false, keepAliveRunning = false;
    bool timed = false; // gaps are timed by packet positions
    bool expectedKnown = false;
    juce::int64 expected = 0; // the position the next packet should have
    juce::int64 tolerance = 0;
    bool firstPacket = true;
    bool afterIdleSilence = false; // the last frames pushed were the silence of an idle source
    // The gain the last packet ended on, from which the next packet's ramp starts.
    float previousGain = 1.0f;
    std::vector<float> left, right;
};

void LoopbackRecorder::captureLoopback()
{
    Loopback capture (*this);
    if (capture.open() && capture.start())
        capture.record();
}

// Goes from connecting to finding the output, naming the source and opening the stream. A step
// that fails has already woken start() through failStart(), so the caller just leaves.
bool LoopbackRecorder::Loopback::open()
{
    processCapture = source.kind == RecordSource::kindEverything || source.kind == RecordSource::kindProgram;

    if (! recorder.backend.connect (failure))
        return recorder.failStart ("the sound server is not available", failure);

    // The output is looked up for program capture too, so a failed lookup ends the start for all
    // loopback kinds, although openStream() uses the result only when recording an output.
    CaptureBackend::Output output;
    if (! recorder.backend.findOutput (source.kind == RecordSource::kindOutput ? source.device : juce::String(), output,
                                       failure))
        return recorder.failStart ("the output was not found", failure);

    if (source.kind == RecordSource::kindOutput)
        recorder.sourceName = output.name;
    else if (source.kind == RecordSource::kindEverything)
        recorder.sourceName = "everything but Spoolbox";
    else
        recorder.sourceName = source.programName;

    return openStream (output);
}

bool LoopbackRecorder::Loopback::openStream (const CaptureBackend::Output& output)
{
    auto& backend = recorder.backend;
    auto& format = recorder.captureFormat;
    WaveFormat wave;
    if (processCapture)
    {
        if (! backend.supportsProgramCapture())
            return recorder.failStart (
                       "recording one program needs a sound server that can capture one program's streams", {}),
                   false;
        if (source.kind == RecordSource::kindProgram && ! backend.isProgramRunning (source.program))
            return recorder.failStart (recorder.whatIsRecorded() + " is not running", {});

        double serverRate = backend.defaultOutputRate();
        // The negated comparison also catches NaN, and isfinite catches infinity, so the stream is
        // not opened with an unusable rate.
        if (! (serverRate > 0.0) || ! std::isfinite (serverRate))
            serverRate = 48000.0;
        stream = backend.openPrograms (source.kind == RecordSource::kindProgram ? source.program : juce::String(),
                                       serverRate, failure);
        if (stream == nullptr)
        {
            // A timeout is already named in the reason, so an empty error is passed to keep the
            // message from saying it twice in parentheses.
            const bool timedOut = failure.kind == CaptureError::timedOut;
            return recorder.failStart (timedOut ? "the sound server did not answer"
                                                : "the sound server would not let it listen",
                                       timedOut ? CaptureError() : failure),
                   false;
        }
        if (! stream->format (wave) || ! parseCaptureFormat (wave, format))
            return recorder.failStart ("its format is one Spoolbox does not know", {});
        return true;
    }

    stream = backend.openOutput (output, failure);
    if (stream == nullptr)
        return recorder.failStart ("the output could not be opened", failure);
    if (! stream->format (wave))
        return recorder.failStart ("its format could not be read", {});
    if (! parseCaptureFormat (wave, format))
        return recorder.failStart ("its format is one Spoolbox does not know", {});
    return true;
}

bool LoopbackRecorder::Loopback::start()
{
    // The keep-alive stream stays off while only listening, so an idle output may sleep.
    if (! (recorder.standby && recorder.preRollSeconds > 0.0))
    {
        // Marks the decision as taken here, so startKeepAliveOnceRecording() has nothing left to
        // do. While it is still false, that method decides once standby ends.
        keepAliveStarted = true;
        keepAliveRunning = ! processCapture && stream->startKeepAlive();
    }

    if (! stream->start (failure))
    {
        stream->stop();
        return recorder.failStart ("listening would not start", failure);
    }

    rate = recorder.captureFormat.sampleRate;
    // Needs the rate and channels that openStream() parsed, and has to come before the signal, so
    // that the take is ready when start() returns.
    recorder.prepareTake (rate, recorder.captureFormat.outChannels);

    endpoint = processCapture ? nullptr : stream->endpointVolume();
    recorder.hardwareVolume = endpoint != nullptr && endpoint->hardwareVolume();
    // Clears the previous session's reading, which would otherwise still be shown if this output's
    // volume can't be read.
    recorder.volumeKnown = false;
    recorder.fullLevelGainDb = 0.0f;
    const auto level = fullLevelGain (endpoint, recorder.restoreFullLevel, recorder.hardwareVolume);
    recorder.noteVolume (level);
    // Lets the first packet begin at the right gain instead of ramping up or down from 1.0.
    previousGain = level.gain;

    // With the keep-alive stream running, neither packet positions nor the clock are used to fill
    // gaps.
    timed = processCapture || ! keepAliveRunning;
    // Differences of up to 3 ms count as jitter: 144 frames at 48000 Hz, 132 at 44100 Hz.
    tolerance = (juce::int64) std::floor (rate * 0.003);
    // Comes last because start() returns as soon as it is woken and its caller may then read the
    // take and the volume.
    recorder.signalStarted();
    return true;
}

// Runs until the thread is told to stop, the recording is finished or the stream fails. All three
// ways leave through the same closing steps, so the archive is closed after a failure too.
void LoopbackRecorder::Loopback::record()
{
    while (! recorder.threadShouldExit() && ! recorder.finished())
    {
        stream->waitForPackets (processCapture ? 10 : 5);
        // Has to run before the packets are read, since it may switch off the timing they are
        // handled with.
        startKeepAliveOnceRecording();

        const auto level = fullLevelGain (endpoint, recorder.restoreFullLevel, recorder.hardwareVolume);
        recorder.noteVolume (level);

        if (! readPackets (level.gain))
        {
            recorder.setError ("Recording stopped: " + captureErrorText (failure) + ".");
            break;
        }
        // Runs after the ready packets were drained, so sound that is merely waiting to be read is
        // not taken for silence.
        if (timed)
            fillIdleSilence();
        recorder.flushArchiveWhenDue();
    }

    stream->stop();
    recorder.closeArchive();
    stream.reset();
}

void LoopbackRecorder::Loopback::startKeepAliveOnceRecording()
{
    if (keepAliveStarted || recorder.standby)
        return;
    // Set before the attempt, so a keep-alive that fails is not tried again and the gaps go on
    // being timed.
    keepAliveStarted = true;
    if (! processCapture && stream->startKeepAlive())
    {
        keepAliveRunning = true;
        timed = false;
        expectedKnown = false;
    }
}

// Drains the stream until it reports no packet. The exit checks keep a stream that never runs dry
// from holding the thread, and leaving that way counts as success.
bool LoopbackRecorder::Loopback::readPackets (float newGain)
{
    while (! recorder.threadShouldExit() && ! recorder.finished())
    {
        const int size = stream->nextPacketFrames (failure);
        if (size < 0)
            return false;
        if (size == 0)
            return true;

        CapturePacket packet;
        if (! stream->getPacket (packet, failure))
            return false;
        // A break before the first packet is not counted, because nothing had been recorded that
        // it could interrupt.
        if (packet.discontinuity && ! firstPacket)
            ++recorder.skips;
        firstPacket = false;

        // The samples are copied out before releasePacket() gives the buffer back; after that only
        // the packet's position and flags are used.
        const int frames = convert (packet);
        stream->releasePacket();

        // A volume change is spread over one packet to avoid a click. Further packets of the same
        // pass ramp from newGain to newGain, which is constant.
        applyGainRamp (previousGain, newGain, left.data(), right.data(), frames);
        previousGain = newGain;

        // Comes before the push because it may first record the silence that belongs ahead of this
        // packet.
        const int overlap = timePacket (packet, frames);
        if (frames > overlap)
        {
            recorder.pushBlock (left.data() + overlap, right.data() + overlap, frames - overlap);
            afterIdleSilence = false;
        }
    }
    return true;
}

int LoopbackRecorder::Loopback::convert (const CapturePacket& packet)
{
    const int frames = std::max (0, packet.frames);
    // The arrays grow to the largest packet seen and never shrink, so later packets of that size
    // or less need no allocation.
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
        convertPacket (packet.data, frames, recorder.captureFormat, left.data(), right.data());
    }
    return frames;
}

int LoopbackRecorder::Loopback::timePacket (const CapturePacket& packet, int frames)
{
    if (! timed || packet.timestampError)
        return 0;

    int overlap = 0;
    if (expectedKnown)
    {
        // At 48000 Hz a packet 100,000 units late gives 480 frames. That is above the tolerance of
        // 144, so 480 frames of silence go in first.
        const auto offset = roundToFrames ((double) (packet.position - expected) * rate / unitsPerSecond);
        if (offset > tolerance)
        {
            // Right after the idle silence this is the rest of that silence, not lost audio.
            fillSilence (offset);
            if (! afterIdleSilence)
                ++recorder.skips;
        }
        else if (offset < -tolerance)
        {
            // A packet that starts 480 frames early has its first 480 frames dropped. The limit to
            // its own length means a fully overlapping packet adds nothing.
            overlap = (int) std::min<juce::int64> (-offset, frames);
        }
    }
    // Counted from this packet's own position, not from the old expectation, so offsets within the
    // tolerance do not add up.
    expected = packet.position + roundToFrames ((double) frames * unitsPerSecond / rate);
    expectedKnown = true;
    return overlap;
}

void LoopbackRecorder::Loopback::fillIdleSilence()
{
    const juce::int64 now = recorder.backend.now();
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
        // Moves on by the whole frames requested, not to the clock, so the fraction cut off above
        // is carried into the next fill.
        expected += roundToFrames ((double) frames * unitsPerSecond / rate);
        afterIdleSilence = true;
    }
}

void LoopbackRecorder::Loopback::fillSilence (juce::int64 frames)
{
    // Silence is limited first, then pushed in as many pieces as pushSilence() takes. Checking for
    // exit between them keeps a long gap from delaying a stop.
    frames = recorder.capSilence (frames);
    while (frames > 0 && ! recorder.threadShouldExit() && ! recorder.finished())
        frames -= recorder.pushSilence (frames);
}

} // namespace spoolbox
