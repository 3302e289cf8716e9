/*
 * Times two ways of turning the same folder of generated WAV files into FLAC and reports both as
 * audio seconds per second. The sources are made on first use and then shared, so both benchmarks
 * read identical input, while each writes to its own scratch folder and deletes it at the end. The
 * converter works in the background, so its benchmark waits for the scan to end before starting
 * and then polls until converting ends.
 */
#include "batch/Converter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>
#include <numbers>

using namespace spoolbox;

// A folder of 20 one-minute 16-bit stereo WAV files at 44100 Hz converted to FLAC 16-bit: the
// batch converter's thread beside Debian's flac command (its default level 5, one file after
// another) on the same files. "x realtime" is audio seconds converted per second.
namespace
{
constexpr int fileCount = 20;
constexpr double rate = 44100.0;
constexpr double secondsPerFile = 60.0;

juce::File scratch (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-batch-" + name);
}

const juce::File& sourceFolder()
{
    static const juce::File folder = []
    {
        auto f = scratch ("sources");
        f.deleteRecursively();
        f.createDirectory();
        const int frames = (int) (rate * secondsPerFile);
        juce::AudioBuffer<float> audio (2, frames);
        // The fixed seed gives the same noise, and so the same compression work, on every run.
        juce::Random random (11);
        for (int i = 0; i < frames; ++i)
        {
            const double p = 2.0 * std::numbers::pi * i / rate;
            // Channel 0 carries 220 Hz and channel 1 440 Hz. The parts add up to at most 0.3 + 0.1
            // + 0.025 = 0.425, so nothing clips in 16 bits.
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i,
                                 (float) (0.3 * std::sin (p * 220.0 * (1 + c)) + 0.1 * std::sin (p * 1760.3) +
                                          0.05 * (random.nextFloat() - 0.5)));
        }
        juce::WavAudioFormat wav;
        for (int n = 1; n <= fileCount; ++n)
        {
            // The writer owns the stream. Both go at the end of each pass, which completes the WAV
            // header and closes the file before anything reads it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (f.getChildFile ("Track " + juce::String (n) + ".wav")),
                                     rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
        return f;
    }();
    return folder;
}

void setRate (benchmark::State& state)
{
    // One iteration converts 20 x 60 = 1200 audio seconds, so two iterations in 10 s would show
    // 2400 / 10 = 240.
    state.counters["x realtime"] =
        benchmark::Counter (fileCount * secondsPerFile * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void batchConverter (benchmark::State& state)
{
    const auto& sources = sourceFolder();
    const auto out = scratch ("ours");
    batch::Converter converter;
    batch::Settings settings;
    settings.format = flac16;
    settings.destination = out;
    for (auto _ : state)
    {
        // Emptying the output folder and scanning stay outside the timing, so only the conversion
        // counts.
        state.PauseTiming();
        out.deleteRecursively();
        converter.clear();
        converter.addSources ({ sources }, false);
        while (converter.scanning)
            juce::Thread::sleep (1);
        state.ResumeTiming();
        converter.start (settings);
        while (converter.converting)
            juce::Thread::sleep (1);
        if (converter.counts().done != fileCount)
            state.SkipWithError ("not every file was converted");
    }
    setRate (state);
    out.deleteRecursively();
}

void flacCommand (benchmark::State& state)
{
    const auto& sources = sourceFolder();
    const auto out = scratch ("flac");
    for (auto _ : state)
    {
        // Without a force option flac refuses to overwrite a file, so each iteration needs an
        // empty folder.
        out.deleteRecursively();
        out.createDirectory();
        for (int n = 1; n <= fileCount; ++n)
        {
            const auto name = "Track " + juce::String (n);
            juce::ChildProcess process;
            const juce::StringArray args { "flac",
                                           "--silent",
                                           "-5",
                                           "-o",
                                           out.getChildFile (name + ".flac").getFullPathName(),
                                           sources.getChildFile (name + ".wav").getFullPathName() };
            if (! process.start (args) || ! process.waitForProcessToFinish (600000) || process.getExitCode() != 0)
                state.SkipWithError ("flac failed");
        }
    }
    setRate (state);
    out.deleteRecursively();
}
} // namespace

// Real time is needed because the work runs on another thread or in another process, which the
// main thread's CPU time would miss.
BENCHMARK (batchConverter)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (flacCommand)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
