/*
 * Measures what a Take costs through its life: filling it with append, scanning it for a waveform,
 * rendering it through an EditState, the memory it holds and its release. The loops that fill a
 * take until append returns 0 rely on it returning the number of frames it took.
 */
#include "model/EditedAudio.h"
#include "model/Take.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace spoolbox;

namespace
{
// Fills a take to capacity with noise from a fixed seed, so that runs measure the same samples.
// Both source pointers share one block, which serves a mono take and gives a stereo one two equal
// channels.
Take::Ptr makeTake (double seconds, int channels = 2)
{
    auto take = Take::create (48000, channels, seconds);
    std::vector<float> block (4096);
    juce::Random rng (1);
    while (take->frames() < take->capacity)
    {
        for (auto& v : block)
            v = rng.nextFloat() * 2.0f - 1.0f;
        const float* src[2] = { block.data(), block.data() };
        take->append (src, (int) block.size());
    }
    return take;
}
} // namespace

static void BM_TakeAppend (benchmark::State& state)
{
    std::vector<float> block ((size_t) state.range (0), 0.5f);
    const float* src[2] = { block.data(), block.data() };
    for (auto _ : state)
    {
        // Each iteration needs an empty take, since the loop below leaves it full. Building it is
        // not timed, but its destruction at the end of the iteration is.
        state.PauseTiming();
        Take take (48000, 2, 600.0);
        state.ResumeTiming();
        while (take.append (src, (int) block.size()) > 0)
        {
        }
        benchmark::DoNotOptimize (take.frames());
    }
    // Counts the nominal 600 s for each iteration, 28.8 million frames, and not the sum of what
    // append returned.
    state.counters["frames/s"] =
        benchmark::Counter ((double) state.iterations() * 600.0 * 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TakeAppend)->Arg (480)->Arg (4096)->Unit (benchmark::kMillisecond);

static void BM_TakeMinMaxFastOneHour (benchmark::State& state)
{
    // The library may call this function several times to settle on an iteration count; being
    // static, the take is built only once.
    static auto take = makeTake (3600.0, 1);
    const juce::int64 n = take->frames();
    for (auto _ : state)
    {
        // A waveform of 2000 pixels over the whole hour.
        float acc = 0;
        for (int px = 0; px < 2000; ++px)
        {
            // Each pixel ends where the next begins, so no frame is skipped or read twice. With n
            // = 172,800,000 a pixel covers 86,400 frames; the products need 64 bits.
            const auto mm = take->minMaxFast (0, n * px / 2000, n * (px + 1) / 2000);
            acc += mm.second - mm.first;
        }
        benchmark::DoNotOptimize (acc);
    }
    state.counters["frames/s"] =
        benchmark::Counter ((double) state.iterations() * (double) n, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TakeMinMaxFastOneHour)->Unit (benchmark::kMillisecond);

static void BM_RenderEdited (benchmark::State& state)
{
    static auto take = makeTake (120.0);
    EditState edit (take->frames());
    edit.cut (48000, 96000);
    edit.reverse (200000, 400000);
    edit.cut (1000000, 1100000);
    edit.fadeIn = 48000;
    edit.fadeOut = 96000;
    edit.addVolumeChange (500000, 2000000, -6.0f);
    edit.addVolumeChange (3000000, 3500000, 4.0f);
    edit.normalise();
    std::vector<float> l (512), r (512);
    float* dest[2] = { l.data(), r.data() };
    // Read after the cuts, because the position has to wrap at the length of the edited audio and
    // not at that of the take.
    const juce::int64 length = edit.length();
    juce::int64 pos = 0;
    for (auto _ : state)
    {
        renderEdited (*take, edit, pos, 512, dest, 2);
        // Keeps the start inside the edit. When the length is no multiple of 512, the next round
        // starts shifted: a length of 1000 gives 0, 512, 24.
        pos = (pos + 512) % length;
        benchmark::DoNotOptimize (l.data());
    }
    state.counters["frames/s"] = benchmark::Counter ((double) state.iterations() * 512.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderEdited);

namespace
{
// Resident and anonymous kilobytes of this process, from the kernel's rollup of its mappings.
std::pair<double, double> residentAndAnonymousKb()
{
    const auto text = juce::File ("/proc/self/smaps_rollup").loadFileAsString();
    auto field = [&text] (const char* name)
    {
        // The leading newline and the colon tie the match to a whole label at the start of a line,
        // so a longer label that contains the name is not taken. If the file cannot be read, both
        // values are 0.
        const auto from = text.fromFirstOccurrenceOf ("\n" + juce::String (name) + ":", false, false);
        return from.upToFirstOccurrenceOf ("kB", false, false).trim().getDoubleValue();
    };
    return { field ("Rss"), field ("Anonymous") };
}
} // namespace

// Six hours of stereo 48 kHz appended as fast as they come: the memory the take costs per hour.
// The samples go to the take's spool file, so only the summaries should stay in memory.
static void BM_TakeSixHoursMemory (benchmark::State& state)
{
    constexpr int chunk = 4800;
    std::vector<float> left (chunk), right (chunk);
    for (int i = 0; i < chunk; ++i)
    {
        left[(size_t) i] = std::sin ((float) i * 0.01f) * 0.5f;
        right[(size_t) i] = -left[(size_t) i];
    }
    const float* src[2] = { left.data(), right.data() };
    double residentPerHour = 0, anonymousPerHour = 0;
    for (auto _ : state)
    {
        const auto [rss0, anon0] = residentAndAnonymousKb();
        auto take = Take::create (48000, 2, 6 * 3600.0);
        for (int hour = 1; hour <= 6; ++hour)
        {
            for (juce::int64 f = 0; f < (juce::int64) 3600 * 48000; f += chunk)
                if (take->append (src, chunk) != chunk)
                {
                    state.SkipWithError ("the take stopped short: no room for its spool");
                    return;
                }
            const auto [rss, anon] = residentAndAnonymousKb();
            // The growth since the start, averaged over the hours so far, with the highest average
            // kept: 60 MB more after hour 2 counts as 30 MB per hour.
            residentPerHour = std::max (residentPerHour, (rss - rss0) / 1024.0 / hour);
            anonymousPerHour = std::max (anonymousPerHour, (anon - anon0) / 1024.0 / hour);
        }
        benchmark::DoNotOptimize (take->sample (1, 1000));
    }
    state.counters["resident MB/h"] = residentPerHour;
    state.counters["anonymous MB/h"] = anonymousPerHour;
    // Two channels of 4-byte floats make 8 bytes a frame, or about 1318 MB per hour.
    state.counters["before MB/h"] = 8.0 * 3600 * 48000 / 1048576.0; // samples held in memory
    state.counters["frames/s"] =
        benchmark::Counter ((double) state.iterations() * 6 * 3600 * 48000, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TakeSixHoursMemory)->Iterations (1)->Unit (benchmark::kSecond);

// Letting go of the last hold on an hour-long stereo take: what the thread that drops it (often
// the message thread) waits for.
static void BM_DropHourTake (benchmark::State& state)
{
    std::vector<float> block (16384, 0.25f);
    const float* src[2] = { block.data(), block.data() };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto take = Take::create (48000, 2, 3600.0);
        while (take->append (src, (int) block.size()) > 0)
        {
        }
        state.ResumeTiming();
        // Only this release is timed. It measures the freeing of the take because this pointer is
        // the only one held here.
        take = nullptr;
    }
}
BENCHMARK (BM_DropHourTake)->Iterations (2)->Unit (benchmark::kMillisecond);
