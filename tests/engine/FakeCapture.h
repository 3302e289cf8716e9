/*
 * Feeds a recorder's capture loop from packets that a test queues, with no sound hardware. The
 * recorder asks FakeBackend for a stream and gets a FakeStreamHandle, which passes its calls to a
 * FakeStream that the backend also keeps for the test. The test pushes packets or a failure; the
 * recorder's thread waits, asks for the next packet's size, takes it and releases it. One mutex
 * guards the queue, the failure and the pass count, and one condition variable wakes both sides.
 * Settings that are not atomic must be in place before the capture thread reads them, which the
 * configure hook allows.
 */
#pragma once

// A capture backend that the test feeds packet by packet, standing in for the sound server.

#include "engine/LoopbackRecorder.h"
#include "platform/CaptureDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace spoolbox::testing
{

constexpr juce::int64 unitsPerSecond = 10'000'000;

// Rounds to the nearest unit of 100 ns: 480 frames at 48000 Hz give 100000, a single frame gives
// 208. The product is formed in double, so a large frame count cannot overflow an integer.
inline juce::int64 unitsOf (juce::int64 frames, double rate)
{
    return (juce::int64) std::llround ((double) frames * unitsPerSecond / rate);
}

struct FakePacket
{
    std::vector<char> bytes;
    int frames = 0;
    bool discontinuity = false;
    bool silent = false;
    bool timestampError = false;
    juce::int64 position = 0;
};

inline WaveFormat floatFormat (int channels, double rate)
{
    WaveFormat w;
    w.formatTag = WaveFormat::tagFloat;
    w.channels = channels;
    w.sampleRate = rate;
    w.bitsPerSample = 32;
    return w;
}

inline WaveFormat pcmFormat (int channels, double rate, int bits)
{
    WaveFormat w;
    w.formatTag = WaveFormat::tagPcm;
    w.channels = channels;
    w.sampleRate = rate;
    w.bitsPerSample = bits;
    return w;
}

// Interleaved float frames from a function of (frame, channel).
inline FakePacket floatPacket (int channels, int frames, juce::int64 position,
                               const std::function<float (juce::int64, int)>& value, juce::int64 firstFrame = 0)
{
    FakePacket p;
    p.frames = frames;
    p.position = position;
    p.bytes.resize ((size_t) frames * (size_t) channels * 4);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // firstFrame shifts what value sees, so consecutive packets can continue one signal;
            // position is stored as given and does not depend on it.
            const float v = value (firstFrame + i, c);
            // In stereo, frame 3 of channel 1 lands at byte (3 * 2 + 1) * 4 = 28. The buffer holds
            // chars, so the float is copied in rather than written through a float pointer.
            std::memcpy (p.bytes.data() + ((size_t) i * (size_t) channels + (size_t) c) * 4, &v, 4);
        }
    return p;
}

class FakeStream final : public CaptureStream, public EndpointVolume
{
public:
    explicit FakeStream (const WaveFormat& w) : wave (w) {}

    // Test side.
    void push (FakePacket packet)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            queue.push_back (std::move (packet));
        }
        changed.notify_all();
    }

    // Until every packet was taken and the recorder went round its loop once more.
    bool waitIdle (int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> l (lock);
        // One deadline for both waits below, so the timeout limits their sum.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        if (! changed.wait_until (l, until, [this] { return queue.empty(); }))
            return false;
        // An empty queue means that the last packet was taken, not that the recorder is done with
        // it. The next pass shows that it came back for more, the second that a whole loop
        // followed. With passes at 7 here, the wait ends at 9.
        const auto target = passes + 2;
        return changed.wait_until (l, until, [this, target] { return passes >= target && queue.empty(); });
    }

    // The failure stays set once given. Packets still in the queue are handed out before it is
    // reported.
    void fail (CaptureError::Kind kind)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            failure.kind = kind;
        }
        changed.notify_all();
    }

    // CaptureStream.
    bool format (WaveFormat& out) override
    {
        out = wave;
        return formatReadable;
    }
    bool start (CaptureError& error) override
    {
        // Set even when the start is refused, so it tells that start was called, not that it
        // worked.
        started = true;
        if (startFailure.failed())
            error = startFailure;
        return ! startFailure.failed();
    }
    bool startKeepAlive() override
    {
        ++keepAliveStarts;
        return keepAlive;
    }
    void stop() override { stopped = true; }

    void waitForPackets (int timeoutMs) override
    {
        std::unique_lock<std::mutex> l (lock);
        // Counted before the wait, so waitIdle sees the recorder come back even when no packet
        // follows.
        ++passes;
        changed.notify_all();
        changed.wait_for (l, std::chrono::milliseconds (timeoutMs),
                          [this] { return ! queue.empty() || failure.failed(); });
    }

    int nextPacketFrames (CaptureError& error) override
    {
        const std::lock_guard<std::mutex> l (lock);
        // Queued packets go before the failure, so a test can push audio, call fail and still
        // expect that audio to arrive. The result is the packet's frame count, 0 for an empty
        // queue, or -1 with error filled in.
        if (queue.empty())
        {
            if (failure.failed())
            {
                error = failure;
                return -1;
            }
            return 0;
        }
        return queue.front().frames;
    }

    bool getPacket (CapturePacket& packet, CaptureError&) override
    {
        {
            // The queue must not be empty here, since front needs an element; a positive answer
            // from nextPacketFrames ensures that.
            const std::lock_guard<std::mutex> l (lock);
            // packet.data will point into current, so the bytes stay alive until the next
            // getPacket replaces them.
            current = std::move (queue.front());
            queue.pop_front();
        }
        packet.data = current.silent ? nullptr : current.bytes.data();
        packet.frames = current.frames;
        packet.discontinuity = current.discontinuity;
        packet.silent = current.silent;
        packet.timestampError = current.timestampError;
        packet.position = current.position;
        // Runs with the lock released, so the hook may push another packet or call fail without a
        // deadlock.
        if (onPacket)
            onPacket (current);
        return true;
    }

    // getPacket shortens the queue without a signal; this one makes waitIdle look at it again.
    void releasePacket() override { changed.notify_all(); }

    // The stream is its own volume control, so the pointer is borrowed and lives as long as the
    // stream.
    EndpointVolume* endpointVolume() override { return hasVolume ? this : nullptr; }

    // EndpointVolume.
    bool hardwareVolume() override { return hardware; }
    bool read (float& s, float& db, bool& m) override
    {
        s = scalar;
        db = levelDb;
        m = muted;
        return true;
    }

    WaveFormat wave;
    bool formatReadable = true;
    CaptureError startFailure;
    bool keepAlive = true;
    std::atomic<int> keepAliveStarts { 0 };
    std::atomic<bool> started { false }, stopped { false };
    std::function<void (const FakePacket&)> onPacket; // capture thread

    bool hasVolume = false;
    std::atomic<bool> hardware { false }, muted { false };
    std::atomic<float> scalar { 1.0f }, levelDb { 0.0f };

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<FakePacket> queue;
    long passes = 0;
    CaptureError failure;
    FakePacket current;
};

// What the recorder owns: a handle, so that the test may still use a stream the recorder let go.
class FakeStreamHandle final : public CaptureStream
{
public:
    explicit FakeStreamHandle (std::shared_ptr<FakeStream> s) : stream (std::move (s)) {}
    bool format (WaveFormat& out) override { return stream->format (out); }
    bool start (CaptureError& e) override { return stream->start (e); }
    bool startKeepAlive() override { return stream->startKeepAlive(); }
    void stop() override { stream->stop(); }
    void waitForPackets (int ms) override { stream->waitForPackets (ms); }
    int nextPacketFrames (CaptureError& e) override { return stream->nextPacketFrames (e); }
    bool getPacket (CapturePacket& p, CaptureError& e) override { return stream->getPacket (p, e); }
    void releasePacket() override { stream->releasePacket(); }
    EndpointVolume* endpointVolume() override { return stream->endpointVolume(); }

private:
    std::shared_ptr<FakeStream> stream;
};

class FakeBackend final : public CaptureBackend
{
public:
    FakeBackend() { outputs["fake_a"] = "Fake Output A"; }

    bool connect (CaptureError& error) override
    {
        if (connectFailure.failed())
            error = connectFailure;
        return ! connectFailure.failed();
    }

    bool findOutput (const juce::String& id, Output& output, CaptureError& error) override
    {
        // An empty id asks for the default, which must itself be a key of outputs or the search
        // ends in notFound.
        const auto key = id.isEmpty() ? defaultOutput : id;
        const auto it = outputs.find (key);
        if (it == outputs.end())
        {
            error.kind = CaptureError::notFound;
            return false;
        }
        output = { it->first, it->second };
        return true;
    }

    std::unique_ptr<CaptureStream> openOutput (const Output&, CaptureError& error) override
    {
        if (openFailure.failed())
        {
            error = openFailure;
            return nullptr;
        }
        return make (outputFormat, true);
    }

    bool supportsProgramCapture() override { return programCapture; }
    bool isProgramRunning (const juce::String& program) override { return runningPrograms.contains (program); }
    double defaultOutputRate() override { return programRate; }

    std::unique_ptr<CaptureStream> openPrograms (const juce::String& program, double rate, CaptureError&) override
    {
        lastProgram = program;
        // Program streams are stereo float at the rate asked for and have no volume control,
        // unlike those from openOutput.
        return make (floatFormat (2, rate), false);
    }

    juce::int64 now() override { return clock.load(); }

    // The stream of the running capture; valid while the recorder's thread runs.
    FakeStream& stream()
    {
        // The stream may be replaced on another thread, so both sides use the atomic functions.
        // The reference outlives s because last still holds the stream, until another one is
        // opened.
        auto s = std::atomic_load (&last);
        jassert (s != nullptr);
        return *s;
    }

    std::map<juce::String, juce::String> outputs;
    juce::String defaultOutput = "fake_a";
    WaveFormat outputFormat = floatFormat (2, 48000.0);
    CaptureError connectFailure, openFailure;
    bool programCapture = true;
    juce::StringArray runningPrograms;
    double programRate = 48000.0;
    juce::String lastProgram;
    std::atomic<juce::int64> clock { 0 };
    std::function<void (FakeStream&)> configure; // runs on the capture thread before the stream is used

private:
    std::unique_ptr<CaptureStream> make (const WaveFormat& w, bool output)
    {
        auto s = std::make_shared<FakeStream> (w);
        s->hasVolume = output;
        // The hook runs before the stream is published, so stream() cannot hand the test one that
        // is half set up.
        if (configure)
            configure (*s);
        std::atomic_store (&last, s);
        return std::make_unique<FakeStreamHandle> (s);
    }

    std::shared_ptr<FakeStream> last;
};

} // namespace spoolbox::testing
