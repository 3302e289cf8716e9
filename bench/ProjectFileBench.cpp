#include "formats/ProjectFile.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace spoolbox;

// Saving and opening a tape that holds one hour of stereo audio, in seconds per hour of audio,
// beside the floor that any save and open must pay: writing the same take as one plain 32-bit
// float WAV file and reading it back into a take.

namespace
{
constexpr double seconds = 3600.0;
constexpr double rate = 48000.0;

Take::Ptr hourOfAudio()
{
    static const Take::Ptr take = []
    {
        auto t = Take::create (rate, 2, seconds);
        std::vector<float> l (Take::blockFrames), r (Take::blockFrames);
        double phase = 0.0;
        while (t->frames() < t->capacity)
        {
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = (float) std::sin (phase);
                r[i] = (float) std::cos (phase * 0.5);
                phase += 0.0577;
            }
            const float* src[2] = { l.data(), r.data() };
            t->append (src, (int) l.size());
        }
        return t;
    }();
    return take;
}

TapeState tapeOf (const Take::Ptr& take)
{
    TapeState tape;
    auto& track = tape.addTrack();
    track.firstClip.take = take;
    track.firstClip.edit = EditState (take->frames());
    return tape;
}

juce::File benchFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-project");
    f.createDirectory();
    return f;
}

void perHourOfAudio (benchmark::State& state)
{
    state.counters["s per hour of audio"] = benchmark::Counter (
        seconds / 3600.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

static void BM_ProjectSaveHour (benchmark::State& state)
{
    const auto tape = tapeOf (hourOfAudio());
    const auto file = benchFolder().getChildFile ("Hour.spoolbox");
    for (auto _ : state)
        if (const auto error = TapeFile::save (tape, file, {}); error.isNotEmpty())
            state.SkipWithError (error.toRawUTF8());
    perHourOfAudio (state);
}
BENCHMARK (BM_ProjectSaveHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_ProjectOpenHour (benchmark::State& state)
{
    const auto file = benchFolder().getChildFile ("Hour.spoolbox");
    if (! file.existsAsFile())
        TapeFile::save (tapeOf (hourOfAudio()), file, {});
    for (auto _ : state)
    {
        TapeState tape;
        if (const auto error = TapeFile::open (file, tape, {}); error.isNotEmpty())
            state.SkipWithError (error.toRawUTF8());
        benchmark::DoNotOptimize (tape.tracks.data());
    }
    perHourOfAudio (state);
    file.deleteFile();
}
BENCHMARK (BM_ProjectOpenHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

// The floor: one plain WAV write of the take (flushed to the disk, as the save does) and one read.
static void BM_PlainWavWriteHour (benchmark::State& state)
{
    const auto take = hourOfAudio();
    const auto file = benchFolder().getChildFile ("Hour.wav");
    for (auto _ : state)
    {
        if (const auto error = TapeFile::writeTakeWav (*take, file, {}); error.isNotEmpty())
            state.SkipWithError (error.toRawUTF8());
        juce::FileOutputStream (file).flush();
    }
    perHourOfAudio (state);
}
BENCHMARK (BM_PlainWavWriteHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

namespace
{
// Runs a tool with arguments (no shell); false when it is missing or fails.
bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments, 0))
        return false;
    return process.waitForProcessToFinish (600000) && process.getExitCode() == 0;
}

juce::File hourWav()
{
    const auto file = benchFolder().getChildFile ("Hour.wav");
    if (! file.existsAsFile())
        TapeFile::writeTakeWav (*hourOfAudio(), file, {});
    return file;
}
} // namespace

// The references for save and open: the same WAV bytes stored into a ZIP by `zip -0` and synced,
// and extracted again by `unzip`.
static void BM_ZipStoreHour (benchmark::State& state)
{
    const auto wav = hourWav();
    const auto zip = benchFolder().getChildFile ("Hour.zip");
    for (auto _ : state)
    {
        zip.deleteFile();
        if (! runTool ({ "zip", "-0", "-q", "-j", zip.getFullPathName(), wav.getFullPathName() }) ||
            ! runTool ({ "sync", zip.getFullPathName() }))
            state.SkipWithError ("zip could not store the file (is it installed?)");
    }
    perHourOfAudio (state);
}
BENCHMARK (BM_ZipStoreHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_UnzipHour (benchmark::State& state)
{
    const auto wav = hourWav();
    const auto zip = benchFolder().getChildFile ("Hour.zip");
    if (! zip.existsAsFile())
        runTool ({ "zip", "-0", "-q", "-j", zip.getFullPathName(), wav.getFullPathName() });
    const auto out = benchFolder().getChildFile ("unzipped");
    for (auto _ : state)
    {
        out.deleteRecursively();
        if (! runTool ({ "unzip", "-q", "-o", zip.getFullPathName(), "-d", out.getFullPathName() }))
            state.SkipWithError ("unzip could not extract the file (is it installed?)");
    }
    perHourOfAudio (state);
    zip.deleteFile();
    out.deleteRecursively();
}
BENCHMARK (BM_UnzipHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

static void BM_PlainWavReadHour (benchmark::State& state)
{
    const auto file = hourWav();
    for (auto _ : state)
        benchmark::DoNotOptimize (TapeFile::readTakeWav (file));
    perHourOfAudio (state);
    benchFolder().deleteRecursively();
}
BENCHMARK (BM_PlainWavReadHour)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
