// The time/pitch engine and its FFT beside reference implementations, in one run:
//   - our half-bin real FFT (forward + inverse) at the engine's sizes against FFTW (libfftw3f) at
//     the same sizes and JUCE's juce::dsp::FFT at the nearest power of two it supports;
//   - the engine's pitch shift of 60 s of stereo at 48 kHz against librubberband's R2 engine in
//     real-time mode with the same shift, in multiples of real time (the counter x_realtime).
// FFTW and librubberband are loaded at run time; their benchmarks are skipped when absent.

#include "engine/ShiftedRealFft.h"
#include "engine/TimePitchEngine.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <complex>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>
#include <numbers>
#include <random>
#include <vector>

using namespace spoolbox;

namespace
{
constexpr double benchRate = 48000.0;
constexpr double benchSeconds = 60.0;
constexpr float benchSemitones = 3.0f;
constexpr int benchChunk = 1024;

// The same count and seed give the same samples, so our FFT and FFTW transform identical input.
std::vector<float> randomSamples (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// 60 s of stereo music-like material: a few partials and some noise, different per channel.
const std::vector<float>& benchAudio (int channel)
{
    // Generated on first use and kept until the program ends, so the returned reference stays
    // valid. The channel must be 0 or 1.
    static const auto audio = []
    {
        const auto frames = (size_t) (benchRate * benchSeconds);
        std::vector<std::vector<float>> ch (2, std::vector<float> (frames));
        // Both channels draw from this one generator in turn, so their noise differs while the
        // material stays the same from run to run.
        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.02f);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / benchRate;
            const double chordLeft = 0.2 * std::sin (2 * std::numbers::pi * 220 * t) +
                                     0.1 * std::sin (2 * std::numbers::pi * 277.2 * t) +
                                     0.05 * std::sin (2 * std::numbers::pi * 1650 * t);
            const double chordRight =
                0.2 * std::sin (2 * std::numbers::pi * 330 * t + 0.5) + 0.1 * std::sin (2 * std::numbers::pi * 440 * t);
            ch[0][i] = (float) chordLeft + noise (rng);
            ch[1][i] = (float) chordRight + noise (rng);
        }
        return ch;
    }();
    return audio[(size_t) channel];
}

// ---- FFTW, through its C interface ----
struct Fftw
{
    using Plan = void*;
    using PlanR2C = Plan (*) (int, float*, float (*)[2], unsigned);
    using PlanC2R = Plan (*) (int, float (*)[2], float*, unsigned);
    using Execute = void (*) (Plan);
    using Destroy = void (*) (Plan);
    // The value of FFTW_MEASURE, written out because FFTW's header is not included.
    static constexpr unsigned measure = 0;

    // Must stay open while the function pointers below are in use, as they point into it.
    juce::DynamicLibrary library;
    PlanR2C planR2C = nullptr;
    PlanC2R planC2R = nullptr;
    Execute execute = nullptr;
    Destroy destroy = nullptr;

    Fftw()
    {
        // If the library cannot be opened, the pointers stay null and ready() returns false.
        if (! library.open ("libfftw3f.so.3"))
            return;
        planR2C = (PlanR2C) library.getFunction ("fftwf_plan_dft_r2c_1d");
        planC2R = (PlanC2R) library.getFunction ("fftwf_plan_dft_c2r_1d");
        execute = (Execute) library.getFunction ("fftwf_execute");
        destroy = (Destroy) library.getFunction ("fftwf_destroy_plan");
    }
    // Also false when the library opened but lacks one of the functions, since its pointer is then
    // null.
    bool ready() const { return planR2C && planC2R && execute && destroy; }
};

// Loads the library on the first call and keeps it open until the program ends.
Fftw& fftw()
{
    static Fftw instance;
    return instance;
}

// ---- librubberband, through its C interface ----
struct RubberBand
{
    using State = void*;
    using New = State (*) (unsigned, unsigned, int, double, double);
    using Delete = void (*) (State);
    using SetMaxProcessSize = void (*) (State, unsigned);
    using Process = void (*) (State, const float* const*, unsigned, int);
    using Available = int (*) (State);
    using Retrieve = unsigned (*) (State, float* const*, unsigned);
    static constexpr int optionProcessRealTime = 0x00000001; // R2 ("faster") engine by default

    juce::DynamicLibrary library;
    New create = nullptr;
    Delete destroy = nullptr;
    SetMaxProcessSize setMaxProcessSize = nullptr;
    Process process = nullptr;
    Available available = nullptr;
    Retrieve retrieve = nullptr;

    RubberBand()
    {
        // As with FFTW, a failed load leaves the pointers null, and ready() tells the benchmark to
        // skip.
        if (! library.open ("librubberband.so.2"))
            return;
        create = (New) library.getFunction ("rubberband_new");
        destroy = (Delete) library.getFunction ("rubberband_delete");
        setMaxProcessSize = (SetMaxProcessSize) library.getFunction ("rubberband_set_max_process_size");
        process = (Process) library.getFunction ("rubberband_process");
        available = (Available) library.getFunction ("rubberband_available");
        retrieve = (Retrieve) library.getFunction ("rubberband_retrieve");
    }
    bool ready() const { return create && destroy && setMaxProcessSize && process && available && retrieve; }
};

RubberBand& rubberBand()
{
    static RubberBand instance;
    return instance;
}
} // namespace

// One forward and one inverse half-bin real transform of N points.
static void BM_FftOurs (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    ShiftedRealFft fft (n);
    auto time = randomSamples ((size_t) n, 1);
    // With the bins shifted by half a step there is no separate DC or Nyquist bin, so n real
    // samples need n / 2 complex values: 512 for 1024 points, where FFTW's layout needs 513.
    std::vector<std::complex<float>> bins ((size_t) n / 2);
    for (auto _ : state)
    {
        fft.forward (time.data(), bins.data());
        fft.inverse (bins.data(), time.data());
        // The result is the input of the next iteration, so the factor of n gained in a round trip
        // has to be taken out, or the values would grow until they overflow. This loop is part of
        // the measured time, as it is in the FFTW benchmark.
        for (auto& v : time)
            v *= 1.0f / (float) n;
        benchmark::DoNotOptimize (time.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * n);
}
BENCHMARK (BM_FftOurs)->Arg (1024)->Arg (3072)->Arg (6144);

// FFTW's real transforms (r2c and c2r) of N points, planned with FFTW_MEASURE.
static void BM_FftFftw (benchmark::State& state)
{
    auto& lib = fftw();
    if (! lib.ready())
    {
        state.SkipWithError ("libfftw3f.so.3 is not installed");
        return;
    }
    const auto n = (int) state.range (0);
    std::vector<float> time ((size_t) n);
    // FFTW's real transform yields n / 2 + 1 complex bins of two floats each: 1024 points need 513
    // bins, or 1026 floats.
    std::vector<float> spectrum ((size_t) (n / 2 + 1) * 2);
    auto* bins = reinterpret_cast<float (*)[2]> (spectrum.data());
    auto forward = lib.planR2C (n, time.data(), bins, Fftw::measure);
    auto inverse = lib.planC2R (n, bins, time.data(), Fftw::measure);
    // The input is filled in only after planning, because planning with FFTW_MEASURE overwrites
    // both arrays.
    const auto input = randomSamples ((size_t) n, 1);
    std::copy (input.begin(), input.end(), time.begin());
    for (auto _ : state)
    {
        lib.execute (forward);
        // The inverse may destroy the bins, which does no harm here: the next forward transform
        // writes them anew.
        lib.execute (inverse);
        for (auto& v : time)
            v *= 1.0f / (float) n;
        benchmark::DoNotOptimize (time.data());
    }
    lib.destroy (forward);
    lib.destroy (inverse);
    state.SetItemsProcessed ((int64_t) state.iterations() * n);
}
BENCHMARK (BM_FftFftw)->Arg (1024)->Arg (3072)->Arg (6144);

// JUCE's real-only transforms; it supports powers of two only, so 3072 and 6144 are compared
// with 4096 and 8192.
static void BM_FftJuce (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    int order = 0;
    // Finds the smallest power of two that holds n: 1024 gives order 10, while 3072 gives order
    // 12, a size of 4096.
    while ((1 << order) < n)
        ++order;
    juce::dsp::FFT fft (order);
    const int size = 1 << order;
    // JUCE's real-only transforms work in place and need room for twice the transform size, as the
    // spectrum is stored as complex pairs.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    const auto input = randomSamples ((size_t) size, 1);
    std::copy (input.begin(), input.end(), data.begin());
    for (auto _ : state)
    {
        // The flag limits the work to the non-negative frequencies. No scaling loop follows,
        // unlike in the other two FFT benchmarks, because JUCE's inverse already divides by the
        // size.
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
    // Counts the points really transformed, not the n asked for, so the items per second stay
    // comparable although the sizes differ.
    state.SetItemsProcessed ((int64_t) state.iterations() * size);
    state.SetLabel ("size " + std::to_string (size));
}
BENCHMARK (BM_FftJuce)->Arg (1024)->Arg (3072)->Arg (6144);

// 60 s of stereo at 48 kHz through the engine, +3 semitones, in calls of 1024 samples.
static void BM_TimePitchOurs (benchmark::State& state)
{
    TimePitchEngine engine;
    // The two lengths are 120 ms and 30 ms in samples, 5760 and 1440 at 48 kHz.
    engine.configure (2, (int) (0.12f * (float) benchRate), (int) (0.03f * (float) benchRate));
    const auto& left = benchAudio (0);
    const auto& right = benchAudio (1);
    std::vector<float> outLeft (benchChunk), outRight (benchChunk);
    float* out[] = { outLeft.data(), outRight.data() };
    for (auto _ : state)
    {
        // Clears what the previous pass left in the engine, so that each pass over the material
        // starts from the same state.
        engine.reset();
        engine.setSemitones (benchSemitones);
        // Only whole chunks are processed: 2,880,000 frames make 2812 calls, and the last 512
        // frames are left out.
        for (size_t at = 0; at + benchChunk <= left.size(); at += benchChunk)
        {
            const float* in[] = { left.data() + at, right.data() + at };
            engine.process (in, benchChunk, out, benchChunk);
            benchmark::DoNotOptimize (outLeft.data());
        }
    }
    // Seconds of audio handled per second of measured time: a pass of 60 s that takes 0.5 s shows
    // as 120.
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * benchSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TimePitchOurs)->Unit (benchmark::kMillisecond);

// The same through librubberband's R2 engine in real-time mode.
static void BM_TimePitchRubberBandR2 (benchmark::State& state)
{
    auto& lib = rubberBand();
    if (! lib.ready())
    {
        state.SkipWithError ("librubberband.so.2 is not installed");
        return;
    }
    const auto& left = benchAudio (0);
    const auto& right = benchAudio (1);
    // Room for four chunks, because one call may make more output available than it was given
    // input.
    std::vector<float> outLeft (benchChunk * 4), outRight (benchChunk * 4);
    float* out[] = { outLeft.data(), outRight.data() };
    // A shift in semitones becomes a frequency ratio: 3 semitones give 2^(3/12), about 1.189.
    const double scale = std::exp2 (benchSemitones / 12.0);
    for (auto _ : state)
    {
        // The time ratio of 1.0 keeps the duration, so only the pitch changes. Each pass creates
        // and deletes its own stretcher, and both count in the measured time.
        auto* stretcher = lib.create ((unsigned) benchRate, 2, RubberBand::optionProcessRealTime, 1.0, scale);
        // Has to come before the first process call, since the library sizes its buffers by it.
        lib.setMaxProcessSize (stretcher, benchChunk);
        for (size_t at = 0; at + benchChunk <= left.size(); at += benchChunk)
        {
            const float* in[] = { left.data() + at, right.data() + at };
            // The final 0 says that more input follows. It is never set to 1, so the tail still
            // inside the stretcher is not drained.
            lib.process (stretcher, in, benchChunk, 0);
            // Empties the output after each chunk so that it cannot pile up. A retrieve is capped
            // at the 4096 frames the buffers hold, and the loop comes back for the rest; zero or a
            // negative count ends it.
            for (int ready = lib.available (stretcher); ready > 0; ready = lib.available (stretcher))
                lib.retrieve (stretcher, out, (unsigned) std::min (ready, benchChunk * 4));
            benchmark::DoNotOptimize (outLeft.data());
        }
        lib.destroy (stretcher);
    }
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * benchSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TimePitchRubberBandR2)->Unit (benchmark::kMillisecond);
