// CPU time of the recorder thread per second of captured audio, at 48 kHz: through a stream
// that hands out packets as fast as the thread takes them (the engine's own cost: conversion,
// metering, the take and the archive WAV), and through the sound server in real time.

#include "engine/LoopbackRecorder.h"
#include "platform/ThreadCpu.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace spoolbox;

namespace
{
constexpr int packetFrames = 480; // 10 ms

// Endless packets of a sine in the device format, with consecutive positions.
class SteadyStream final : public CaptureStream
{
public:
    // Builds a single packet up front and hands it out again and again, so the cost of the sine
    // stays off the measured thread. Samples are interleaved: in stereo float, frame 3 of channel
    // 1 starts at byte (3 x 2 + 1) x 4 = 28, and the whole packet takes 480 x 2 x 4 = 3840 bytes.
    SteadyStream (const WaveFormat& w, juce::int64 frames) : wave (w), remaining (frames)
    {
        const int bytes = w.bitsPerSample / 8;
        packet.resize ((size_t) packetFrames * (size_t) w.channels * (size_t) bytes);
        for (int i = 0; i < packetFrames; ++i)
            for (int c = 0; c < w.channels; ++c)
            {
                const double v = 0.5 * std::sin (i * 0.0573 + c);
                auto* at = packet.data() + ((size_t) i * (size_t) w.channels + (size_t) c) * (size_t) bytes;
                if (bytes == 2)
                {
                    // The sine peaks at 0.5, about 16384 after scaling, well inside the 16-bit
                    // range.
                    const auto s = (juce::int16) std::lround (v * 32767);
                    std::memcpy (at, &s, 2);
                }
                else
                {
                    // Any sample size other than 2 bytes gets a 4-byte float, so the format must
                    // be 16 or 32 bits wide.
                    const auto f = (float) v;
                    std::memcpy (at, &f, 4);
                }
            }
    }

    bool format (WaveFormat& out) override
    {
        out = wave;
        return true;
    }
    bool start (CaptureError&) override { return true; }
    bool startKeepAlive() override { return true; }
    void stop() override {}
    // Returns at once while frames remain, so the recorder runs flat out instead of in real time.
    // Once they are used up it sets the flag under the lock, wakes waitUntilDone, and then really
    // waits for the timeout, which keeps the recorder thread from spinning while its CPU time is
    // read.
    void waitForPackets (int timeoutMs) override
    {
        if (remaining > 0)
            return;
        std::unique_lock<std::mutex> l (lock);
        done = true;
        finished.notify_all();
        finished.wait_for (l, std::chrono::milliseconds (timeoutMs));
    }
    // Zero says that no packet is waiting. It stays zero for good once the frames are used up.
    int nextPacketFrames (CaptureError&) override { return remaining > 0 ? packetFrames : 0; }
    bool getPacket (CapturePacket& p, CaptureError&) override
    {
        // The data still belongs to the stream and is the same buffer each time, so releasePacket
        // has nothing to free.
        p.data = packet.data();
        p.frames = packetFrames;
        p.position = position;
        // 480 frames at 48 kHz last 10 ms, so the position counts in steps of 100 ns.
        position += 100'000;
        // 120 s make 5,760,000 frames, exactly 12,000 packets. A total that is no multiple of 480
        // would end below zero, which the tests for more than zero also treat as finished.
        remaining -= packetFrames;
        return true;
    }
    void releasePacket() override {}
    EndpointVolume* endpointVolume() override { return nullptr; }

    void waitUntilDone()
    {
        std::unique_lock<std::mutex> l (lock);
        // The condition covers both a wake-up without cause and a stream that finished before this
        // wait began.
        finished.wait (l, [this] { return done; });
    }

private:
    WaveFormat wave;
    std::vector<char> packet;
    juce::int64 remaining;
    juce::int64 position = 0;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

class SteadyBackend final : public CaptureBackend
{
public:
    SteadyBackend (const WaveFormat& w, juce::int64 frames) : wave (w), total (frames) {}

    bool connect (CaptureError&) override { return true; }
    bool findOutput (const juce::String&, Output& o, CaptureError&) override
    {
        o = { "steady", "Steady" };
        return true;
    }
    std::unique_ptr<CaptureStream> openOutput (const Output&, CaptureError&) override
    {
        // The caller owns the stream; the backend keeps only a plain pointer so that the benchmark
        // can wait on it. That pointer is valid only as long as the recorder holds the stream, and
        // a later open replaces it.
        auto s = std::make_unique<SteadyStream> (wave, total);
        stream = s.get();
        return s;
    }
    bool supportsProgramCapture() override { return false; }
    bool isProgramRunning (const juce::String&) override { return false; }
    double defaultOutputRate() override { return 48000; }
    std::unique_ptr<CaptureStream> openPrograms (const juce::String&, double, CaptureError&) override
    {
        return nullptr;
    }
    juce::int64 now() override { return 0; }

    SteadyStream* stream = nullptr;

private:
    WaveFormat wave;
    juce::int64 total;
};

WaveFormat deviceFormat (int channels, int bits)
{
    WaveFormat w;
    w.formatTag = bits == 16 ? WaveFormat::tagPcm : WaveFormat::tagFloat;
    w.channels = channels;
    w.sampleRate = 48000;
    w.bitsPerSample = bits;
    if (channels > 2)
    {
        // Above two channels the format becomes the extensible one, which carries the PCM or float
        // tag as its sub-format. The tag must be copied before the next line overwrites it.
        w.subFormatTag = (juce::uint32) w.formatTag;
        w.formatTag = WaveFormat::tagExtensible;
        w.extensionSize = 22;
        // Six bits are set, one speaker for each of the six channels used here.
        w.channelMask = 0x3F;
    }
    return w;
}

// Records 120 s of steady sine per iteration and reports the CPU time of the recorder thread as
// the iteration time, so the waiting of the main thread does not count.
void recordSteadily (benchmark::State& state, int channels, int bits, bool autoStop)
{
    const double seconds = 120.0;
    const auto folder = juce::File::createTempFile ("spoolbox-bench");
    for (auto _ : state)
    {
        // Declared before the recorder, so it outlives the recorder that refers to it.
        SteadyBackend backend (deviceFormat (channels, bits), (juce::int64) (seconds * 48000));
        LoopbackRecorder recorder (backend);
        RecSetup setup;
        // The packets hold a sine at half scale throughout, so the ten seconds of silence never
        // come and the cost of watching for sound and silence is measured over the full length.
        if (autoStop)
        {
            setup.waitForSound = true;
            setup.stopAfterSilence = 10.0;
        }
        const auto archive = folder.getChildFile ("Take.wav");
        archive.deleteFile();
        // An empty text means success. Only after that does the backend's stream pointer refer to
        // an open stream.
        if (recorder.start ({}, archive, false, setup, 0.0).isNotEmpty())
        {
            state.SkipWithError ("the recorder did not start");
            break;
        }
        const double before = threadCpuSeconds (recorder.getThreadId());
        backend.stream->waitUntilDone();
        // Read before stop, while the thread still exists and its CPU clock can be asked.
        const double cpu = threadCpuSeconds (recorder.getThreadId()) - before;
        recorder.stop();
        state.SetIterationTime (cpu);
        // 0.6 s of CPU for 120 s of audio gives 0.6 x 1000 / 120 = 5 ms per audio second.
        state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / seconds;
        // Taken from the recorded take rather than from the planned length, so a recording that
        // lost or left out audio shows up as less than 120.
        state.counters["audio_s"] = (double) recorder.take->frames() / 48000.0;
    }
    folder.deleteRecursively();
}
} // namespace

static void BM_RecorderCpu_Stereo48kFloat (benchmark::State& state)
{
    recordSteadily (state, 2, 32, false);
}
static void BM_RecorderCpu_Stereo48kInt16 (benchmark::State& state)
{
    recordSteadily (state, 2, 16, false);
}
static void BM_RecorderCpu_FiveOne48kFloat (benchmark::State& state)
{
    recordSteadily (state, 6, 32, false);
}
static void BM_RecorderCpu_Stereo48kAutoRecAndStop (benchmark::State& state)
{
    recordSteadily (state, 2, 32, true);
}
BENCHMARK (BM_RecorderCpu_Stereo48kFloat)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RecorderCpu_Stereo48kInt16)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RecorderCpu_FiveOne48kFloat)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RecorderCpu_Stereo48kAutoRecAndStop)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

// The same thread on a real capture of the default output (run under scripts/with-test-services).
static void BM_RecorderCpu_SoundServerRealTime (benchmark::State& state)
{
    // Checked before the loop, so without a server nothing is opened and the benchmark shows as
    // skipped.
    if (std::getenv ("PULSE_SERVER") == nullptr)
    {
        state.SkipWithError ("needs a sound server (scripts/with-test-services)");
        return;
    }
    const auto folder = juce::File::createTempFile ("spoolbox-bench");
    for (auto _ : state)
    {
        LoopbackRecorder recorder;
        if (const auto error = recorder.start ({}, folder.getChildFile ("Take.wav"), false, {}, 0.0);
            error.isNotEmpty())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        const double before = threadCpuSeconds (recorder.getThreadId());
        // The take already grows once the recorder has started, so the audio is counted as a
        // difference, over the same stretch as the CPU time.
        const auto framesBefore = recorder.take->frames();
        juce::Thread::sleep (3000);
        const double cpu = threadCpuSeconds (recorder.getThreadId()) - before;
        // The rate comes from the take because the real output decides it. 144,000 new frames at
        // 48 kHz make 3 s.
        const double audio = (double) (recorder.take->frames() - framesBefore) / recorder.take->sampleRate;
        recorder.stop();
        state.SetIterationTime (cpu);
        // No new frames in the three seconds would otherwise mean dividing by zero.
        state.counters["cpu_ms_per_audio_s"] = audio > 0 ? cpu * 1000.0 / audio : 0.0;
        state.counters["audio_s"] = audio;
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_RecorderCpu_SoundServerRealTime)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
