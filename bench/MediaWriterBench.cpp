/*
 * Compares the speed of our MP3 and AAC encoding with that of the ffmpeg command. Both sides get
 * the same synthetic audio, a ten-second loop repeated to ten minutes: ours pulls it block by
 * block through a callback, while ffmpeg reads it from a WAV file written from that same callback.
 * The loop and the WAV file are prepared before timing starts. Results are given as audio seconds
 * per elapsed second.
 */
#include "formats/MediaWriter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>
#include <numbers>
#include <vector>

using namespace spoolbox;

// Encoding 10 minutes of stereo at 44100 Hz to MP3 320 and AAC 192: our writer beside the ffmpeg command
// doing the same from a 16-bit WAV file of the same audio. "x realtime" is audio seconds per second.
namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 600.0;
// Must stay at ten times the rate for the loop to last 10 s.
constexpr int loopFrames = 441000; // 10 s of music-like audio, repeated

// Both channels are built together on the first call, whichever channel is asked for.
const std::vector<float>& loop (int channel)
{
    static const auto channels = []
    {
        std::array<std::vector<float>, 2> c { std::vector<float> (loopFrames), std::vector<float> (loopFrames) };
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loopFrames; ++i)
            {
                const double t = i / rate;
                const double p = 2.0 * std::numbers::pi * t;
                // The left channel has its low tone at 220 Hz, the right at 440 Hz. The peak stays
                // below 0.3 + 0.1 + 0.05 = 0.45, so nothing clips. Each tone makes a whole number
                // of cycles in 10 s (1760.3 Hz makes 17603), so it runs on smoothly where the loop
                // repeats.
                c[(size_t) ch][(size_t) i] = (float) (0.3 * std::sin (p * 220.0 * (1 + ch)) +
                                                      0.1 * std::sin (p * 1760.3) + 0.1 * (random.nextFloat() - 0.5));
            }
        return c;
    }();
    return channels[(size_t) channel];
}

BlockSource source()
{
    BlockSource s;
    s.sampleRate = rate;
    s.numChannels = 2;
    s.length = (juce::int64) (rate * seconds);
    // The position wraps around the loop, so frame 441005 reads sample 5. The length is not
    // checked here; callers must stay within it. Nothing is captured, so the source can be copied
    // freely.
    s.read = [] (juce::int64 start, int n, float* const* out)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto& l = loop (c);
            for (int i = 0; i < n; ++i)
                out[c][i] = l[(size_t) ((start + i) % loopFrames)];
        }
        return true;
    };
    return s;
}

juce::File scratch (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-" + name);
}

const juce::File& sourceWav()
{
    static const juce::File file = []
    {
        auto f = scratch ("source.wav");
        // FileOutputStream appends to an existing file, so an old one has to go first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        // Destroyed when the lambda returns, which completes the WAV header before ffmpeg opens
        // the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 16, {}, 0));
        auto s = source();
        std::vector<float> a (16384), b (16384);
        float* ch[2] = { a.data(), b.data() };
        for (juce::int64 pos = 0; pos < s.length; pos += 16384)
        {
            // The final block is shorter: after 1614 full blocks 16224 frames remain.
            const int n = (int) std::min<juce::int64> (16384, s.length - pos);
            s.read (pos, n, ch);
            writer->writeFromFloatArrays (ch, 2, n);
        }
        return f;
    }();
    return file;
}

void ours (benchmark::State& state, int format, int kbps)
{
    SaveOptions options;
    options.format = format;
    options.kbps = kbps;
    const auto file = scratch (format == aac ? "ours.m4a" : "ours.mp3");
    // Builds the loop now, so that the first timed iteration doesn't pay for it.
    loop (0);
    for (auto _ : state)
    {
        const auto error = writeEncodedFile (source(), file, options, {});
        if (error.isNotEmpty())
            state.SkipWithError (error.toRawUTF8());
    }
    state.counters["x realtime"] =
        benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}

void ffmpegCommand (benchmark::State& state, int format, int kbps)
{
    // The first call writes the WAV file, outside the timed loop.
    const auto& wav = sourceWav();
    const auto file = scratch (format == aac ? "ffmpeg.m4a" : "ffmpeg.mp3");
    for (auto _ : state)
    {
        juce::ChildProcess process;
        // -y lets the second iteration overwrite the output of the first, and -nostdin keeps
        // ffmpeg from waiting for input.
        juce::StringArray args { "ffmpeg",
                                 "-nostdin",
                                 "-v",
                                 "error",
                                 "-y",
                                 "-i",
                                 wav.getFullPathName(),
                                 "-c:a",
                                 format == aac ? "aac" : "libmp3lame",
                                 "-b:a",
                                 juce::String (kbps) + "k",
                                 file.getFullPathName() };
        // The conditions are checked in order, so the exit code is read only from a process that
        // has ended.
        if (! process.start (args) || ! process.waitForProcessToFinish (600000) || process.getExitCode() != 0)
            state.SkipWithError ("ffmpeg failed");
    }
    state.counters["x realtime"] =
        benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}
} // namespace

// Each encoding of ours is followed by its ffmpeg counterpart with the same format and bit rate,
// so keep the pairs in step. Wall-clock time is used because the CPU time of this process would
// not include ffmpeg's.
BENCHMARK_CAPTURE (ours, Mp3_320, (int) mp3, 320)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK_CAPTURE (ffmpegCommand, Mp3_320, (int) mp3, 320)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK_CAPTURE (ours, Aac_192, (int) aac, 192)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK_CAPTURE (ffmpegCommand, Aac_192, (int) aac, 192)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
