/*
 * Checks the filter designs and the equalizer that runs them. The response is first computed from
 * the coefficients and held against the gains that define each design; sines are then sent through
 * the equalizer and must come out at that computed response. The remaining tests cover clamped
 * frequencies, bit-exact neutral settings, independence of the channels and of the block sizes,
 * and processing without allocation. Each equalizer is prepared with a rate, then given settings,
 * then run.
 */
#include "engine/Equalizer.h"

#include "EffectsTestUtil.h"
#include "common/AllocationCounter.h"

#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace spoolbox
{
namespace
{
using namespace spoolbox::testing;

// |H| of a section at hz, from its coefficients.
double responseOf (const Biquad& f, double hz, double rate)
{
    // This is a delay of one sample at hz. It is 1 at 0 Hz and -1 at half the rate, the two ends
    // probed by the design test.
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate);
    const auto z2 = z1 * z1;
    // The 1.0 below the line stands for a0: the coefficients are already divided by it.
    return std::abs ((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

double eqResponseDb (const Equalizer& eq, double hz, double rate)
{
    // The sections run in series, so their linear gains multiply. Channel 0 is enough, as both
    // channels are meant to have the same design.
    double g = 1.0;
    for (int s = 0; s < 4; ++s)
        g *= responseOf (eq.section (0, s), hz, rate);
    return toDb (g);
}

// The gain of a sine through the EQ, measured after it has settled.
double measuredGainDb (Equalizer& eq, double hz, double rate)
{
    const int frames = (int) rate; // one second
    // The level of 0.25 is divided out again at the end. The frequencies measured here are even
    // whole numbers, so the half-second window holds complete cycles and the correlation is not
    // skewed by a partial one.
    auto left = sine (hz, rate, frames, 0.25);
    auto right = left;
    // The same equalizer is measured many times in a row; each run has to start without the
    // ringing of the one before.
    eq.reset();
    eq.process (left.data(), right.data(), frames);
    EXPECT_EQ (left, right);
    const int from = frames / 2;
    return toDb (amplitudeAt (left, hz, rate, from, frames) / 0.25);
}

TEST (Biquad, DesignsMeetTheirDefiningGains)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Biquad f;
        // A shelf reaches its full gain at the far end and half of it (in dB) at its corner.
        f.lowShelf (rate, 100.0, 9.0);
        EXPECT_NEAR (toDb (responseOf (f, 0.0, rate)), 9.0, 1e-9);
        EXPECT_NEAR (toDb (responseOf (f, 100.0, rate)), 4.5, 1e-9);
        EXPECT_NEAR (toDb (responseOf (f, rate / 2, rate)), 0.0, 1e-9);
        f.highShelf (rate, 8000.0, -6.0);
        EXPECT_NEAR (toDb (responseOf (f, rate / 2, rate)), -6.0, 1e-9);
        EXPECT_NEAR (toDb (responseOf (f, 8000.0, rate)), -3.0, 1e-9);
        EXPECT_NEAR (toDb (responseOf (f, 0.0, rate)), 0.0, 1e-9);
        // A peak reaches its gain at its centre and none at the ends.
        f.peak (rate, 2500.0, 0.8, 12.0);
        EXPECT_NEAR (toDb (responseOf (f, 2500.0, rate)), 12.0, 1e-9);
        EXPECT_NEAR (toDb (responseOf (f, 0.0, rate)), 0.0, 1e-9);
        // Second-order Butterworth pass filters are 3 dB down at the corner.
        f.highPass (rate, 80.0, std::sqrt (0.5));
        // The square root of one half is -3.0103 dB.
        EXPECT_NEAR (toDb (responseOf (f, 80.0, rate)), -3.0103, 1e-3);
        // The zeros of the pass filters are checked as plain gains, because in dB they would head
        // for minus infinity.
        EXPECT_NEAR (responseOf (f, 0.0, rate), 0.0, 1e-12);
        f.lowPass (rate, 5000.0, std::sqrt (0.5));
        EXPECT_NEAR (toDb (responseOf (f, 5000.0, rate)), -3.0103, 1e-3);
        EXPECT_NEAR (responseOf (f, rate / 2, rate), 0.0, 1e-9);
    }
}

TEST (Biquad, DesignFrequencyIsClamped)
{
    // The range is 10 Hz to 0.45 of the rate: 0.45 * 16000 = 7200. NaN ends up at the lower limit,
    // so it cannot spread into the coefficients.
    EXPECT_EQ (Biquad::designFrequency (48000.0, 5.0), 10.0);
    EXPECT_EQ (Biquad::designFrequency (16000.0, 10000.0), 7200.0);
    EXPECT_EQ (Biquad::designFrequency (48000.0, std::nan ("")), 10.0);

    Biquad a, b;
    a.peak (16000.0, 10000.0, 0.8, 6.0);
    b.peak (16000.0, 7200.0, 0.8, 6.0);
    // Exact equality is right here: after clamping, both designs start from the same number and do
    // the same arithmetic.
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.a1, b.a1);
}

TEST (Equalizer, SineGainsEqualTheDesignedResponse)
{
    struct Case
    {
        double rate;
        EqSettings eq;
    };
    // The last case asks for a mid band at 10000 Hz, above the 7200 Hz limit of its rate, so
    // measured and computed response must also agree for a clamped band.
    const Case cases[] = {
        { 48000.0, { 6.0f, 0.0f, 1000.0f, 0.0f, false } },   { 48000.0, { 0.0f, -9.0f, 2500.0f, 0.0f, false } },
        { 48000.0, { 0.0f, 0.0f, 1000.0f, 8.0f, false } },   { 44100.0, { -4.0f, 5.0f, 600.0f, -7.0f, true } },
        { 16000.0, { 3.0f, 12.0f, 10000.0f, 6.0f, false } },
    };
    const double freqs[] = { 40.0, 100.0, 250.0, 600.0, 1000.0, 2500.0, 5000.0, 7000.0, 12000.0 };

    for (const auto& c : cases)
    {
        Equalizer eq;
        eq.prepare (c.rate);
        eq.setSettings (c.eq);
        for (double hz : freqs)
        {
            // Leaves out tones near or above half the rate. At 16000 Hz the limit is 7200, so 7000
            // Hz is still measured and 12000 Hz is not.
            if (hz >= 0.45 * c.rate)
                continue;
            SCOPED_TRACE (::testing::Message() << "rate " << c.rate << ", " << hz << " Hz");
            EXPECT_NEAR (measuredGainDb (eq, hz, c.rate), eqResponseDb (eq, hz, c.rate), 0.01);
        }
    }

    // The band gains land where they were asked for.
    Equalizer eq;
    eq.prepare (48000.0);
    eq.setSettings ({ 0.0f, -9.0f, 2500.0f, 0.0f, false });
    // The comparisons above would pass if both sides shared a wrong design, so these two check
    // against the requested gains themselves.
    EXPECT_NEAR (measuredGainDb (eq, 2500.0, 48000.0), -9.0, 0.01);
    eq.setSettings ({ 10.0f, 0.0f, 1000.0f, 0.0f, false });
    // The shelf only approaches its full gain towards 0 Hz, hence the wider tolerance.
    EXPECT_NEAR (measuredGainDb (eq, 20.0, 48000.0), 10.0, 0.1);
}

TEST (Equalizer, LowCutTakesAboutTwelveDecibelsMoreAtFortyHertz)
{
    Equalizer eq;
    eq.prepare (48000.0);
    eq.setSettings ({ 0.0f, 0.0f, 1000.0f, 0.0f, true });
    const double difference = measuredGainDb (eq, 1000.0, 48000.0) - measuredGainDb (eq, 40.0, 48000.0);
    // At half the corner frequency the power gain is 0.5^4 / (1 + 0.5^4) = 1/17, or -12.3 dB,
    // while 1000 Hz passes almost untouched.
    EXPECT_NEAR (difference, 12.3, 0.3); // a second-order 80 Hz high-pass, one octave down
}

TEST (Equalizer, HighShelfAndMidMoveBelowTheTopOfLowRates)
{
    Equalizer eq;
    eq.prepare (16000.0);
    eq.setSettings ({ 0.0f, 6.0f, 10000.0f, 6.0f, false });
    Biquad peak, shelf;
    peak.peak (16000.0, 7200.0, 0.8, 6.0);
    shelf.highShelf (16000.0, 7200.0, 6.0);
    // Section 2 is the mid band and section 3 the high shelf. One is read from each channel, so
    // both channels have to be designed.
    EXPECT_EQ (eq.section (0, 2).b0, peak.b0);
    EXPECT_EQ (eq.section (0, 2).a2, peak.a2);
    EXPECT_EQ (eq.section (1, 3).b1, shelf.b1);
    EXPECT_EQ (eq.section (1, 3).a1, shelf.a1);

    // Preparing again with another rate must lead to new designs. The 5 Hz asked for is raised to
    // 10 Hz.
    eq.prepare (48000.0);
    eq.setSettings ({ 0.0f, 6.0f, 5.0f, 0.0f, false });
    peak.peak (48000.0, 10.0, 0.8, 6.0);
    EXPECT_EQ (eq.section (0, 2).b0, peak.b0);
}

TEST (Equalizer, NeutralIsBitIdenticalWhateverTheMidFrequency)
{
    const auto input = noise (4096);
    // The outer two lie beyond the clamping range; with no mid gain, the frequency must not
    // matter.
    for (float midHz : { 5.0f, 1000.0f, 30000.0f })
    {
        Equalizer eq;
        eq.prepare (48000.0);
        // Run it coloured first: going neutral must not leave any trace.
        eq.setSettings ({ 3.0f, 2.0f, 700.0f, -1.0f, true });
        auto scratch = input;
        eq.process (scratch.data(), nullptr, 4096);
        // No ring-out is allowed here: from the first sample on, the output must equal the input,
        // although the filters were just running.
        eq.setSettings ({ 0.0f, 0.0f, midHz, 0.0f, false });
        auto left = input, right = input;
        eq.process (left.data(), right.data(), 4096);
        EXPECT_EQ (left, input);
        EXPECT_EQ (right, input);
    }
}

TEST (Equalizer, LeftAloneWhenRightIsMissingAndSplitBlocksAgree)
{
    const EqSettings s { 4.0f, -3.0f, 1500.0f, 2.0f, true };
    const auto input = noise (6000, 7);

    Equalizer whole, mono, split;
    for (auto* e : { &whole, &mono, &split })
    {
        e->prepare (44100.0);
        e->setSettings (s);
    }
    // The right channel gets different noise, so any leak into the left would show up against the
    // mono run.
    auto left = input, right = noise (6000, 9);
    whole.process (left.data(), right.data(), 6000);

    auto monoLeft = input;
    mono.process (monoLeft.data(), nullptr, 6000);
    EXPECT_EQ (monoLeft, left);

    auto splitLeft = input;
    forEachBlock (6000,
                  [&] (int at, int count)
                  {
                      split.setSettings (s); // as the mixer does before every block
                      split.process (splitLeft.data() + at, nullptr, count);
                  });
    EXPECT_EQ (splitLeft, left);
}

TEST (Equalizer, ProcessingAndRedesigningAllocateNothing)
{
    Equalizer eq;
    eq.prepare (48000.0);
    auto left = noise (1024), right = noise (1024, 3);
    // Counting starts after the buffers and prepare have done their allocating.
    spoolbox::testing::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        // The low gain, mid frequency and low cut all change from block to block, so each pass
        // needs a redesign and sections come and go.
        eq.setSettings ({ (float) (block % 7), -2.0f, 300.0f + (float) block * 10.0f, 1.0f, block % 2 == 0 });
        eq.process (left.data(), right.data(), 1024);
    }
    EXPECT_EQ (counter.count(), 0);
}

} // namespace
} // namespace spoolbox
