/*
 * Times single audio processors on short stereo blocks, and the loudness meter on an hour-long
 * take. The processor benchmarks differ in the unit and its settings, and share one loop that
 * refills the buffers after every block. The two loudness benchmarks read one lazily built take,
 * the first through our meter and the second through libebur128, loaded at run time. The second
 * also measures the take with our meter and reports an error if the two results are too far apart.
 */
#include "engine/Compressor.h"
#include "engine/Equalizer.h"
#include "engine/Loudness.h"
#include "engine/Reverb.h"
#include "engine/TapeCharacter.h"
#include "model/Take.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <ebur128.h>
#include <vector>

using namespace spoolbox;

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 1024;

// White noise between -0.8 and 0.8. The same seed gives the same samples, so runs stay comparable.
std::vector<float> benchNoise (int frames, juce::int64 seed)
{
    std::vector<float> v ((size_t) frames);
    juce::Random rng (seed);
    for (auto& x : v)
        x = rng.nextFloat() * 1.6f - 0.8f;
    return v;
}

// Runs one unit over stereo blocks of 1024 frames at 48 kHz; items are frames.
template <typename Unit, typename Set> void runStereo (benchmark::State& state, Unit& unit, Set&& set)
{
    // Two seeds keep the channels different, so a unit sees real stereo and not the same signal
    // twice.
    const auto sourceLeft = benchNoise (benchBlock, 1), sourceRight = benchNoise (benchBlock, 2);
    auto left = sourceLeft, right = sourceRight;
    for (auto _ : state)
    {
        // The settings are applied inside the timed loop, so their cost counts in every block.
        set (unit);
        unit.process (left.data(), right.data(), benchBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        // The unit works in place, so the input is restored each time. Without this a block would
        // be processed again and again, and its level would drift with the number of iterations.
        // The copies are part of the measured time.
        left = sourceLeft;
        right = sourceRight;
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * benchBlock);
}
} // namespace

static void BM_Equalizer (benchmark::State& state)
{
    Equalizer eq;
    eq.prepare (benchRate);
    const EqSettings s { 3.0f, -4.0f, 1200.0f, 2.0f, true };
    runStereo (state, eq, [&] (Equalizer& u) { u.setSettings (s); });
}
BENCHMARK (BM_Equalizer);

static void BM_Compressor (benchmark::State& state)
{
    Compressor comp;
    comp.prepare (benchRate);
    const CompSettings s { -18.0f, 4.0f, 10.0f, 150.0f, 0.0f };
    runStereo (state, comp, [&] (Compressor& u) { u.setSettings (s); });
}
BENCHMARK (BM_Compressor);

static void BM_Reverb (benchmark::State& state)
{
    Reverb reverb;
    reverb.prepare (benchRate);
    TrackMix m;
    m.mix = 0.3f;
    runStereo (state, reverb, [&] (Reverb& u) { u.setSettings (m); });
}
BENCHMARK (BM_Reverb);

static void BM_TapeCharacter (benchmark::State& state)
{
    TapeCharacter tape;
    tape.prepare (benchRate);
    // Benchmark arguments are integers, so the amount travels as a percentage: 50 becomes 0.5.
    const float amount = (float) state.range (0) / 100.0f;
    runStereo (state, tape, [&] (TapeCharacter& u) { u.setAmount (amount); });
}
BENCHMARK (BM_TapeCharacter)->Arg (0)->Arg (50);

// ---------------------------------------------------------------------------------------------
// Integrated loudness of a one-hour stereo take, ours and libebur128's on the same take.
namespace
{
// Built on the first call and kept until the program ends, so both loudness benchmarks measure the
// same samples and sources may hold a reference to it.
const Take& hourTake()
{
    static const Take::Ptr take = []
    {
        auto t = Take::create (benchRate, 2, 3600.0);
        // Programme-like material: noise whose level steps every 3 s between -40 and -10 dBFS.
        const auto left = benchNoise (Take::blockFrames, 3), right = benchNoise (Take::blockFrames, 4);
        std::vector<float> l (left.size()), r (right.size());
        juce::int64 at = 0;
        // Runs until the take is full. An append that accepts nothing ends the loop too, which
        // otherwise would never finish.
        while (t->frames() < t->capacity)
        {
            for (size_t i = 0; i < l.size(); ++i, ++at)
            {
                // 144000 frames are 3 s at 48 kHz. Frame 432000 is in step 3, so the level is -40
                // + 3 * 5 = -25 dB and the gain about 0.056. After step 6 (-10 dB) the cycle
                // starts over, every 21 s. The count runs on across blocks, so steps need not line
                // up with them.
                const float gain = std::pow (10.0f, (-40.0f + (float) ((at / 144000) % 7) * 5.0f) / 20.0f);
                l[i] = left[i] * gain;
                r[i] = right[i] * gain;
            }
            const float* src[2] = { l.data(), r.data() };
            if (t->append (src, (int) l.size()) == 0)
                break;
        }
        return t;
    }();
    return *take;
}

BlockSource sourceOf (const Take& take)
{
    BlockSource s;
    s.sampleRate = take.sampleRate;
    s.numChannels = 2;
    s.length = take.frames();
    // Captures the take by reference, so the take must outlive the source.
    s.read = [&take] (juce::int64 start, int count, float* const* out)
    {
        take.read (start, count, out);
        return true;
    };
    return s;
}

// libebur128 is opened at run time, so that only this benchmark needs it.
struct Ebur128
{
    juce::DynamicLibrary library;
    // decltype takes the signature from the header without calling the function, so the binary
    // needs no link to the library.
    decltype (&ebur128_init) init = nullptr;
    decltype (&ebur128_add_frames_float) addFrames = nullptr;
    decltype (&ebur128_loudness_global) global = nullptr;
    decltype (&ebur128_destroy) destroy = nullptr;

    Ebur128()
    {
        // On failure the pointers stay null, which ready() reports.
        if (! library.open ("libebur128.so.1"))
            return;
        init = (decltype (init)) library.getFunction ("ebur128_init");
        addFrames = (decltype (addFrames)) library.getFunction ("ebur128_add_frames_float");
        global = (decltype (global)) library.getFunction ("ebur128_loudness_global");
        destroy = (decltype (destroy)) library.getFunction ("ebur128_destroy");
    }
    bool ready() const { return init && addFrames && global && destroy; }
};
} // namespace

static void BM_LoudnessHourTake (benchmark::State& state)
{
    const auto& take = hourTake();
    const auto source = sourceOf (take);
    double lufs = 0.0;
    for (auto _ : state)
        lufs = measureLoudness (source).lufs;
    state.counters["LUFS"] = lufs;
    state.SetItemsProcessed ((int64_t) state.iterations() * take.frames());
}
BENCHMARK (BM_LoudnessHourTake)->Unit (benchmark::kSecond)->Iterations (2);

static void BM_LoudnessHourTakeEbur128 (benchmark::State& state)
{
    // Static, so the library is opened once and stays open as long as its function pointers can be
    // called.
    static Ebur128 lib;
    if (! lib.ready())
    {
        state.SkipWithError ("libebur128.so.1 is not installed");
        return;
    }
    const auto& take = hourTake();
    std::vector<float> left (measureBlockSize), right (measureBlockSize), interleaved (2 * measureBlockSize);
    double lufs = 0.0;
    for (auto _ : state)
    {
        // A fresh state for each pass, since the meter accumulates everything it is fed.
        ebur128_state* st = lib.init (2, (unsigned long) take.sampleRate, EBUR128_MODE_I);
        for (juce::int64 at = 0; at < take.frames(); at += measureBlockSize)
        {
            // The last block holds only the frames that are left.
            const int count = (int) std::min<juce::int64> (measureBlockSize, take.frames() - at);
            float* out[2] = { left.data(), right.data() };
            take.read (at, count, out);
            for (int i = 0; i < count; ++i)
            {
                // libebur128 takes interleaved samples: frame i goes to 2i and 2i + 1. This
                // conversion is timed along with the metering. The count passed on is in frames,
                // not samples.
                interleaved[(size_t) (2 * i)] = left[(size_t) i];
                interleaved[(size_t) (2 * i + 1)] = right[(size_t) i];
            }
            lib.addFrames (st, interleaved.data(), (size_t) count);
        }
        lib.global (st, &lufs);
        lib.destroy (&st);
    }
    state.counters["LUFS"] = lufs;
    // The two meters must agree for the comparison to mean anything.
    const double ours = measureLoudness (sourceOf (take)).lufs;
    state.counters["ours - libebur128 LU"] = ours - lufs;
    // Written as a negated <= so that a NaN difference, as from two infinite results, also counts
    // as disagreement.
    if (! (std::abs (ours - lufs) <= 0.01))
        state.SkipWithError ("our meter and libebur128 disagree by more than 0.01 LU");
    state.SetItemsProcessed ((int64_t) state.iterations() * take.frames());
}
BENCHMARK (BM_LoudnessHourTakeEbur128)->Unit (benchmark::kSecond)->Iterations (2);
