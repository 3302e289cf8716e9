/*
 * Checks the time and pitch engine from the outside: synthetic stereo signals go in, and pitch,
 * level, timing and state are measured on what comes out. configureForRate sets block, interval
 * and seed, setSemitones the pitch, and run feeds a signal in chunks and collects the output.
 * Output lags by latency(), and run does not flush, so the end of a signal stays in the engine.
 * Stretching comes from asking process for more output frames than it is given input.
 */
#include "engine/TimePitchEngine.h"

#include "common/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

using spoolbox::TimePitchEngine;

namespace
{
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t frames = 0) : left (frames, 0.0f), right (frames, 0.0f) {}
    size_t size() const { return left.size(); }
};

// The renderer's settings: a block of 0.12 s and an interval of 0.03 s of the rate.
void configureForRate (TimePitchEngine& engine, double rate)
{
    // The float products matter: 0.12f lies just under 0.12, and at 48000 Hz the float product
    // rounds to 5760, while a double product would be cut to 5759.
    engine.configure (2, (int) (0.12f * (float) rate), (int) (0.03f * (float) rate));
    engine.setRandomSeed (12345);
}

// Runs the whole input through the engine in calls of `chunk` input samples and `stretch` times
// as many output samples.
Stereo run (TimePitchEngine& engine, const Stereo& input, int chunk = 1024, int stretch = 1)
{
    Stereo output (input.size() * (size_t) stretch);
    // The engine is not reset here, so successive runs on one engine continue from its state. The
    // last chunk may be shorter, and its output shrinks with it.
    for (size_t at = 0; at < input.size(); at += (size_t) chunk)
    {
        const int count = (int) std::min ((size_t) chunk, input.size() - at);
        const float* in[] = { input.left.data() + at, input.right.data() + at };
        // Output moves stretch times as fast as input: at = 2048 with stretch 3 writes from 6144.
        float* out[] = { output.left.data() + at * (size_t) stretch, output.right.data() + at * (size_t) stretch };
        engine.process (in, count, out, count * stretch);
    }
    return output;
}

Stereo sine (double rate, double seconds, double frequency, float amplitude = 0.5f)
{
    Stereo s ((size_t) (rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * (double) i / rate);
    return s;
}

// Frequency of the strongest component of x[start .. start + length), on a 0.5 Hz grid
// (Hann window, direct evaluation).
double peakFrequency (const std::vector<float>& x, size_t start, size_t length, double rate, double low, double high)
{
    std::vector<double> windowed (length);
    // The window fades the excerpt to zero at its ends, so a tone that does not fit a whole number
    // of periods leaks little into distant frequencies.
    for (size_t i = 0; i < length; ++i)
        windowed[i] = x[start + i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) length));
    // For silence the result is low: power 0 beats the starting -1 once, and later ties do not
    // replace it.
    double best = low, bestPower = -1;
    for (double f = low; f <= high; f += 0.5)
    {
        // Goertzel
        const double w = 2.0 * std::cos (2.0 * std::numbers::pi * f / rate);
        double s1 = 0, s2 = 0;
        for (double v : windowed)
        {
            const double s0 = v + w * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude follows from the last two states alone, so no complex numbers are
        // needed.
        const double power = s1 * s1 + s2 * s2 - w * s1 * s2;
        if (power > bestPower)
        {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// Stereo noise over a chord, different in the two channels.
Stereo chord (double rate, double seconds, unsigned seed)
{
    Stereo s ((size_t) (rate * seconds));
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double) i / rate;
        s.left[i] = (float) (0.3 * std::sin (2 * std::numbers::pi * 220 * t) +
                             0.2 * std::sin (2 * std::numbers::pi * 1250.3 * t)) +
                    noise (rng);
        s.right[i] = (float) (0.25 * std::sin (2 * std::numbers::pi * 330 * t + 1)) + noise (rng);
    }
    return s;
}

float maxAbs (const std::vector<float>& x, size_t start, size_t end)
{
    float m = 0;
    // end is cut to the length of x, but a start past it gives 0 without reading anything, so a
    // check for silence needs a start inside the signal.
    for (size_t i = start; i < std::min (end, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// start + length must lie within x and length must not be 0; nothing is cut here, unlike in
// maxAbs.
double rms (const std::vector<float>& x, size_t start, size_t length)
{
    double sum = 0;
    for (size_t i = start; i < start + length; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) length);
}
} // namespace

TEST (TimePitchEngine, ShiftsASineToTheNewPitch)
{
    struct Case
    {
        double rate;
        float semitones;
        // 440 x 2^(semitones / 12): -7 gives 293.665.
        double expected;
    };
    // 20000 Hz gives a 2560-point transform (the 5-point kernel), the others 6144 (3-point).
    for (const Case c : { Case { 48000, 12, 880.0 }, Case { 44100, -7, 293.665 }, Case { 20000, 5, 587.330 } })
    {
        SCOPED_TRACE (c.rate);
        TimePitchEngine engine;
        configureForRate (engine, c.rate);
        engine.setSemitones (c.semitones);
        const auto in = sine (c.rate, 1.3, 440.0);
        const auto out = run (engine, in);
        ASSERT_EQ (out.size(), in.size());

        // A quarter second past the latency the tone has settled. At 48000 Hz the range is 17760
        // to 41760, inside the 62400 frames.
        const size_t start = (size_t) engine.latency() + (size_t) (0.25 * c.rate), length = (size_t) (0.5 * c.rate);
        // The spacing of the bins: 48000 / 6144 = 7.8 Hz, so the pitch must be right to about 2
        // Hz.
        const double bin = c.rate / (2.0 * engine.bins());
        EXPECT_NEAR (peakFrequency (out.left, start, length, c.rate, 150, 1200), c.expected, bin / 4);
        EXPECT_NEAR (peakFrequency (out.right, start, length, c.rate, 150, 1200), c.expected, bin / 4);

        // The level is kept (within 1 dB).
        EXPECT_NEAR (20.0 * std::log10 (rms (out.left, start, length) / rms (in.left, start, length)), 0.0, 1.0);
    }
}

TEST (TimePitchEngine, ZeroSemitonesGivesTheInputBackAfterTheLatency)
{
    const double rate = 48000;
    TimePitchEngine engine;
    configureForRate (engine, rate);
    engine.setSemitones (0);
    ASSERT_EQ (engine.latency(), 5760);
    const auto in = chord (rate, 1.5, 1);
    // Calls of 1000 frames do not line up with the interval of 1440, so intervals end in the
    // middle of a call.
    const auto out = run (engine, in, 1000);
    EXPECT_FALSE (engine.mapIsActive());

    const auto lag = (size_t) engine.latency();
    double err = 0, ref = 0;
    // Skips one more block after the latency, then compares at a fixed lag. The noise in the chord
    // has no period, so a wrong lag cannot pass as it could with a plain sine.
    for (size_t i = lag + 5760; i < in.size(); ++i)
    {
        err += std::pow (out.left[i] - in.left[i - lag], 2.0) + std::pow (out.right[i] - in.right[i - lag], 2.0);
        ref += std::pow (in.left[i - lag], 2.0) + std::pow (in.right[i - lag], 2.0);
    }
    EXPECT_LT (std::sqrt (err / ref), 1e-3);
}

TEST (TimePitchEngine, KeepsTimingAndLagsByTheLatency)
{
    const double rate = 48000;
    for (float semitones : { 12.0f, -7.0f })
    {
        SCOPED_TRACE (semitones);
        TimePitchEngine engine;
        configureForRate (engine, rate);
        engine.setSemitones (semitones);

        // A half-second tone burst in silence.
        Stereo in ((size_t) (rate * 2));
        const size_t from = (size_t) (0.5 * rate), to = (size_t) rate;
        for (size_t i = from; i < to; ++i)
        {
            // Ramps of 480 samples, 10 ms, at both ends keep clicks, and with them broadband
            // energy, out of the burst.
            const double ramp = std::min ({ 1.0, (double) (i - from) / 480.0, (double) (to - i) / 480.0 });
            in.left[i] = in.right[i] = (float) (0.5 * ramp * std::sin (2 * std::numbers::pi * 440 * (double) i / rate));
        }
        const auto out = run (engine, in, 1024);
        ASSERT_EQ (out.size(), in.size());

        // Energy centre and spread in time: the burst moves by the latency and keeps its length.
        const auto moments = [] (const std::vector<float>& x)
        {
            // Energy acts as weight: m / e is the centre in samples and the root of the variance
            // is the spread.
            double e = 0, m = 0, m2 = 0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double p = (double) x[i] * x[i];
                e += p;
                m += p * (double) i;
                m2 += p * (double) i * (double) i;
            }
            return std::pair { m / e, std::sqrt (m2 / e - (m / e) * (m / e)) };
        };
        const auto [inCentre, inSpread] = moments (in.left);
        const auto [outCentre, outSpread] = moments (out.left);
        EXPECT_NEAR (outCentre - inCentre, engine.latency(), 0.005 * rate);
        EXPECT_NEAR (outSpread / inSpread, 1.0, 0.01);

        // Nothing comes out before the burst goes in, and nothing rings on after it.
        EXPECT_EQ (maxAbs (out.left, 0, from), 0.0f);
        EXPECT_EQ (maxAbs (out.left, to + 2 * (size_t) engine.latency(), out.size()), 0.0f);
    }
}

TEST (TimePitchEngine, SilenceGivesSilenceAndSoundResumesAfterTheBypass)
{
    const double rate = 48000;
    TimePitchEngine engine;
    configureForRate (engine, rate);
    engine.setSemitones (7);

    // Must stay a multiple of 1024: the check on at + 1024 == resume below is met only if a call
    // ends exactly there.
    const size_t resume = 1024 * 20; // beyond two blocks of silence
    Stereo in ((size_t) (rate * 1.5));
    for (size_t i = resume; i < in.size(); ++i)
        in.left[i] = in.right[i] = (float) (0.5 * std::sin (2 * std::numbers::pi * 440 * (double) (i - resume) / rate));

    Stereo out (in.size());
    for (size_t at = 0; at < in.size(); at += 1024)
    {
        const int count = (int) std::min<size_t> (1024, in.size() - at);
        const float* i2[] = { in.left.data() + at, in.right.data() + at };
        float* o2[] = { out.left.data() + at, out.right.data() + at };
        engine.process (i2, count, o2, count);
        // The last call checked here ends at 11264, just short of the 11520 frames of two blocks.
        if (at + 1024 <= 2 * 5760)
        {
            EXPECT_FALSE (engine.bypassing()) << "bypassed before two blocks of silence";
        }
        if (at + 1024 == resume)
        {
            EXPECT_TRUE (engine.bypassing());
        }
    }
    EXPECT_FALSE (engine.bypassing());
    EXPECT_EQ (maxAbs (out.left, 0, resume), 0.0f);
    EXPECT_EQ (maxAbs (out.right, 0, resume), 0.0f);

    // The tone comes back shifted and a latency late: the first half block is a faint fade-in.
    EXPECT_LT (maxAbs (out.left, resume, resume + 2880), 0.01f);
    // 20480 + 5760 + 4800 = 31040, so the tone has had 100 ms beyond the latency to settle.
    const size_t settled = resume + (size_t) engine.latency() + 4800;
    EXPECT_NEAR (peakFrequency (out.left, settled, 19200, rate, 300, 900), 440.0 * std::exp2 (7.0 / 12.0),
                 rate / (2.0 * engine.bins()));
    EXPECT_GT (maxAbs (out.left, settled, settled + 2880), 0.4f);
}

TEST (TimePitchEngine, ChannelsKeepTheirOwnLevelAndPhase)
{
    const double rate = 44100;
    const auto mono = chord (rate, 1.2, 3).left;
    struct Case
    {
        float rightGain; // right = gain x left
        float semitones;
    };
    for (const Case c : { Case { 1.0f, 5.0f }, Case { 0.2f, -3.0f }, Case { -0.4f, 12.0f } })
    {
        SCOPED_TRACE (c.rightGain);
        Stereo in (mono.size());
        for (size_t i = 0; i < mono.size(); ++i)
        {
            in.left[i] = mono[i];
            in.right[i] = c.rightGain * mono[i];
        }
        TimePitchEngine engine;
        configureForRate (engine, rate);
        engine.setSemitones (c.semitones);
        const auto out = run (engine, in, 512);

        const float peak = maxAbs (out.left, 0, out.size());
        // Without this, two silent channels would pass the comparison.
        ASSERT_GT (peak, 0.1f);
        float worst = 0;
        // Scaling one channel's input must only scale its output: with a gain of -0.4 the right
        // channel stays the inverted left. Phases that drifted apart between the channels would
        // break this.
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out.right[i] - c.rightGain * out.left[i]));
        EXPECT_LT (worst, 1e-5f * peak);
    }
}

TEST (TimePitchEngine, FixedSeedRepeatsExactly)
{
    // Stretching by 3 makes the time factor exceed 2, so the phase locking draws random numbers.
    const double rate = 48000;
    const auto in = chord (rate, 0.6, 9);
    TimePitchEngine a, b, c;
    for (auto* engine : { &a, &b, &c })
    {
        configureForRate (*engine, rate);
        engine->setSemitones (3);
    }
    // Must follow configureForRate, which sets the seed to 12345.
    c.setRandomSeed (999);

    const auto first = run (a, in, 512, 3);
    const auto second = run (b, in, 512, 3);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
    // A different seed must change the output; otherwise the equalities above could hold without
    // the seed having any effect.
    EXPECT_NE (run (c, in, 512, 3).left, first.left);

    // reset clears every signal state: the same seed again gives the same output.
    a.reset();
    a.setRandomSeed (12345);
    EXPECT_EQ (run (a, in, 512, 3).left, first.left);
}

TEST (TimePitchEngine, StretchingKeepsThePitch)
{
    const double rate = 48000;
    TimePitchEngine engine;
    configureForRate (engine, rate);
    engine.setSemitones (0);
    const auto in = sine (rate, 1.0, 440.0);
    const auto out = run (engine, in, 1000, 2);
    ASSERT_EQ (out.size(), 2 * in.size());
    // The output has 96000 frames, and the range 30000 to 70000 keeps clear of the start and the
    // end.
    EXPECT_NEAR (peakFrequency (out.left, 30000, 40000, rate, 150, 1200), 440.0, rate / (2.0 * engine.bins()));
    EXPECT_NEAR (rms (out.left, 30000, 40000), rms (in.left, 0, in.size()), 0.05);
}

TEST (TimePitchEngine, ProcessNeverAllocates)
{
    const double rate = 48000;
    TimePitchEngine engine;
    configureForRate (engine, rate);
    // Signals and buffers are made before the counter, so their memory is not counted.
    const auto sound = chord (rate, 2.0, 4);
    Stereo silence ((size_t) rate);
    Stereo out ((size_t) rate * 2);
    float* o[] = { out.left.data(), out.right.data() };

    spoolbox::testing::AllocationCounter counter;
    // Output goes to the start of out each time, overwriting the last; the longest call here,
    // 20000 frames, fits its 96000.
    const auto feed = [&] (const Stereo& source, size_t at, int inCount, int outCount)
    {
        const float* i[] = { source.left.data() + at, source.right.data() + at };
        engine.process (i, inCount, o, outCount);
    };
    engine.reset();
    engine.setSemitones (-5);
    for (size_t at = 0; at + 1024 <= sound.size() / 2; at += 1024)
        feed (sound, at, 1024, 1024);
    feed (sound, 50000, 1, 1);
    feed (sound, 50001, 700, 0);       // input only
    feed (sound, 50701, 512, 2048);    // stretched
    feed (sound, 53000, 3000, 1000);   // squeezed
    feed (sound, 60000, 20000, 20000); // one long call, many blocks
    // 46 calls bring 47104 zeros, well past the two blocks of silence that lead to the bypass.
    for (size_t at = 0; at + 1024 <= silence.size(); at += 1024)
        feed (silence, at, 1024, 1024); // into the silence bypass
    feed (silence, 0, 0, 64);
    engine.setSemitones (2);
    feed (sound, 90000, 1024, 1024); // out of it again
    engine.reset();
    feed (sound, 0, 1024, 1024);
    EXPECT_EQ (counter.count(), 0);
}

TEST (TimePitchEngine, ExtremeSettingsStayFinite)
{
    // The renderer's settings at 8 Hz give a block of 0; extreme pitches move every peak off the
    // spectrum. None of it may crash or produce anything but finite numbers.
    TimePitchEngine tiny;
    tiny.configure (2, 0, 0);
    // Zero for block and interval is accepted and the latency then reads 1, whereas an engine
    // never configured reads 0.
    EXPECT_EQ (tiny.latency(), 1);
    tiny.setSemitones (3);
    const auto slow = run (tiny, sine (8, 50, 1.0), 7);

    const auto finite = [] (const Stereo& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
                return false;
        return true;
    };
    EXPECT_TRUE (finite (slow));

    // 60 semitones are a factor of 2^5 = 32 up or down; NaN and infinity must not spread into the
    // output.
    for (float semitones : { 60.0f, -60.0f, NAN, INFINITY })
    {
        SCOPED_TRACE (semitones);
        TimePitchEngine engine;
        configureForRate (engine, 48000);
        engine.setSemitones (semitones);
        EXPECT_TRUE (finite (run (engine, sine (48000, 0.4, 440.0))));
    }

    TimePitchEngine unconfigured;
    EXPECT_EQ (unconfigured.latency(), 0);
    float sample = 1.0f;
    float* io[] = { &sample, &sample };
    // An engine without configure must take a call that asks for no output; input and output share
    // one sample here.
    unconfigured.process (io, 1, io, 0);
}
