/*
 * Measures how fast whole audio files are loaded or decoded, as a multiple of real time. Test
 * files are generated in the temp directory before the timed loop, by a JUCE writer or by ffmpeg,
 * and found again there by name. Most runs hand the file to the loader and wait for its thread;
 * the ten-minute MP3 is read directly through two JUCE formats instead, and the hour-long MP3 is
 * also decoded by the ffmpeg command for reference.
 */
#include "formats/GaplessMp3.h"
#include "formats/TakeLoader.h"

#include <benchmark/benchmark.h>

using namespace spoolbox;

namespace
{
// Writes one hour of stereo noise at 48 kHz in the format, once per run of the benchmark binary.
juce::File hourFile (juce::AudioFormat& format, const juce::String& name)
{
    // A file already there under this name is used as it is, so a change to the length, seed or
    // sample format below shows only once the old file is gone.
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-" + name);
    if (file.existsAsFile())
        return file;
    // The writer owns the stream and completes the file when it is destroyed on return, so the
    // caller gets a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 48000, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    juce::Random rng (7);
    for (int second = 0; second < 3600; ++second)
    {
        // The samples lie between -0.25 and 0.25. The seed is fixed, so each format is given the
        // same audio.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000; ++i)
                block.setSample (c, i, (rng.nextFloat() - 0.5f) * 0.5f);
        writer->writeFromAudioSampleBuffer (block, 0, 48000);
    }
    return file;
}

// The format only serves to create the file. The loader is given nothing but the file.
void loadHour (benchmark::State& state, juce::AudioFormat& format, const juce::String& name)
{
    const auto file = hourFile (format, name);
    TakeLoader loader;
    for (auto _ : state)
    {
        loader.load (file);
        // Loading goes on in the loader's thread after load() returns. Waiting without a time
        // limit makes each iteration cover the whole file.
        loader.waitForThreadToExit (-1);
        benchmark::DoNotOptimize (loader.take->frames());
    }
    // Audio seconds divided by elapsed time: two loads in 4 s give 7200 / 4 = 1800.
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
}
} // namespace

static void BM_LoadHourWav (benchmark::State& state)
{
    juce::WavAudioFormat wav;
    loadHour (state, wav, "hour.wav");
}
// Wall-clock time is needed because the work is done in another thread, which the CPU time of the
// benchmark thread would leave out.
BENCHMARK (BM_LoadHourWav)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_LoadHourFlac (benchmark::State& state)
{
    juce::FlacAudioFormat flac;
    loadHour (state, flac, "hour.flac");
}
BENCHMARK (BM_LoadHourFlac)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

namespace
{
// Ten minutes of stereo noise as a LAME-tagged MP3 made by ffmpeg, once per run.
juce::File tenMinuteMp3()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-ten.mp3");
    if (! file.existsAsFile())
    {
        juce::ChildProcess ffmpeg;
        ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "anoisesrc=d=600:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "libmp3lame",
                                          "-b:a", "192k", file.getFullPathName() });
        // Waits without a limit, since the file must be complete before anyone reads it.
        ffmpeg.waitForProcessToFinish (-1);
    }
    return file;
}

// Reads the whole file through the format in the loader's blocks.
void readAll (benchmark::State& state, juce::AudioFormat& format)
{
    const auto file = tenMinuteMp3();
    juce::AudioBuffer<float> block (2, 65536);
    for (auto _ : state)
    {
        // Opening is timed too, so whatever a format does to find the length counts. The true
        // argument deletes the stream if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (file.createInputStream().release(), true));
        // The last block may reach past the end, where JUCE supplies silence: 26460000 frames take
        // 404 reads of 65536. Without a reader the loop is skipped.
        for (juce::int64 pos = 0; reader != nullptr && pos < reader->lengthInSamples; pos += 65536)
            reader->read (&block, 0, 65536, pos, true, true);
        benchmark::DoNotOptimize (block.getSample (0, 0));
    }
    // The 600 must match the duration given to ffmpeg in tenMinuteMp3().
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 600.0, benchmark::Counter::kIsRate);
}
} // namespace

// The loader's MP3 path (gapless) beside JUCE's own reader it is built on.
static void BM_LoadMp3Gapless (benchmark::State& state)
{
    GaplessMp3Format mp3;
    readAll (state, mp3);
}
BENCHMARK (BM_LoadMp3Gapless)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_LoadMp3Framework (benchmark::State& state)
{
    juce::MP3AudioFormat mp3;
    readAll (state, mp3);
}
BENCHMARK (BM_LoadMp3Framework)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

namespace
{
// One hour of stereo noise at 44.1 kHz as a 320 kbps LAME-tagged MP3 made by ffmpeg, once per run.
juce::File hourMp3()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-hour320.mp3");
    if (! file.existsAsFile())
    {
        // ffmpeg writes under a temporary name, and the file gets its final name only after a
        // successful exit. An interrupted or failed encode therefore can't be mistaken for a
        // finished file by the check above.
        const auto part = file.getSiblingFile ("spoolbox-bench-hour320-part.mp3");
        juce::ChildProcess ffmpeg;
        ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "anoisesrc=d=3600:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "libmp3lame",
                                          "-b:a", "320k", part.getFullPathName() });
        ffmpeg.waitForProcessToFinish (-1);
        if (ffmpeg.getExitCode() == 0)
            part.moveFileTo (file);
    }
    return file;
}
} // namespace

// Loading an hour of MP3 into a take, beside ffmpeg decoding the same file.
static void BM_LoadHourMp3 (benchmark::State& state)
{
    const auto file = hourMp3();
    TakeLoader loader;
    for (auto _ : state)
    {
        // A non-empty string means loading did not start, so the loop ends before it touches the
        // thread or the take.
        if (const auto error = loader.load (file); error.isNotEmpty())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        loader.waitForThreadToExit (-1);
        benchmark::DoNotOptimize (loader.take->frames());
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_LoadHourMp3)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_LoadHourMp3Ffmpeg (benchmark::State& state)
{
    const auto file = hourMp3();
    for (auto _ : state)
    {
        juce::ChildProcess ffmpeg;
        // The null output decodes everything and writes nothing. The exit code is read only if the
        // process started and ended within ten minutes.
        if (! ffmpeg.start (
                juce::StringArray { "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-f", "null", "-" }) ||
            ! ffmpeg.waitForProcessToFinish (600000) || ffmpeg.getExitCode() != 0)
            state.SkipWithError ("ffmpeg failed or is missing");
    }
    state.counters["x realtime"] =
        benchmark::Counter ((double) state.iterations() * 3600.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_LoadHourMp3Ffmpeg)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
