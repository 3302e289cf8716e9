/*
 * Checks a single-precision complex transform, and a real transform whose bins sit half a bin
 * higher, against direct sums evaluated in double precision. The helpers draw seeded random
 * signals, run the float code and widen its output, so that one relative error can judge both
 * transforms. Where two routes through the complex transform should do the same arithmetic, the
 * results are compared for exact equality instead. Neither direction is normalised: forward
 * followed by inverse returns the input times the size, and the expected values are built on that.
 */
#include "engine/MixedRadixFft.h"

#include "engine/ShiftedRealFft.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

using spoolbox::MixedRadixFft;
using spoolbox::ShiftedRealFft;

namespace
{
using Cd = std::complex<double>;

// Direct DFT in double precision; sign -1 forward, +1 inverse (unnormalised).
std::vector<Cd> naiveDft (const std::vector<Cd>& x, int sign)
{
    const auto n = x.size();
    std::vector<Cd> roots (n);
    // The table holds one full turn in n steps. The direct sum is quadratic, about 38 million
    // products at size 6144, so looking the roots up spares a sine and cosine for each product.
    for (size_t k = 0; k < n; ++k)
        roots[k] = std::polar (1.0, sign * 2.0 * std::numbers::pi * (double) k / (double) n);
    std::vector<Cd> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        Cd sum = 0;
        // The roots repeat after n, so the exponent is reduced in integers and stays exact. With n
        // = 8, k = 3 and m = 5 the product 15 picks root 7.
        for (size_t m = 0; m < n; ++m)
            sum += x[m] * roots[(k * m) % n];
        out[k] = sum;
    }
    return out;
}

// Root of the error energy over the reference energy, so one bound serves sizes and gains that
// differ widely. The reference must not be all zero, and got needs at least as many entries as
// want. A NaN in got makes the result NaN, which fails EXPECT_LT.
double relativeError (const std::vector<Cd>& got, const std::vector<Cd>& want)
{
    double err = 0, ref = 0;
    for (size_t i = 0; i < want.size(); ++i)
    {
        err += std::norm (got[i] - want[i]);
        ref += std::norm (want[i]);
    }
    return std::sqrt (err / ref);
}

std::vector<Cd> randomSignal (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<Cd> x (n);
    for (auto& v : x)
        v = Cd (dist (rng), dist (rng)); // values exactly representable as floats
    return x;
}

// Splits the signal into separate real and imaginary arrays, transforms out of place and joins the
// result again. The calls pass bare pointers, so x must have exactly the size fft was set to. The
// inverse comes back unscaled.
std::vector<Cd> runComplex (MixedRadixFft& fft, const std::vector<Cd>& x, bool inverse)
{
    const auto n = x.size();
    std::vector<float> re (n), im (n), outRe (n), outIm (n);
    for (size_t i = 0; i < n; ++i)
    {
        re[i] = (float) x[i].real();
        im[i] = (float) x[i].imag();
    }
    if (inverse)
        fft.inverse (re.data(), im.data(), outRe.data(), outIm.data());
    else
        fft.forward (re.data(), im.data(), outRe.data(), outIm.data());
    std::vector<Cd> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = Cd (outRe[i], outIm[i]);
    return out;
}

std::vector<int> testSizes()
{
    std::vector<int> sizes;
    // The bound is inclusive: base 1 ends at 4096, base 3 at 6144 (3 * 2048) and base 5 at 5120 (5
    // * 1024). Each base itself is included, so sizes 1, 3 and 5 are covered too.
    for (int base : { 1, 3, 5 })
        for (int size = base; size <= 6144; size *= 2)
            sizes.push_back (size);
    for (int size : { 7, 14, 56, 9, 36 }) // odd factors the framing never asks for
        sizes.push_back (size);
    return sizes;
}
} // namespace

TEST (MixedRadixFft, MatchesDoublePrecisionDftInBothDirections)
{
    for (int size : testSizes())
    {
        SCOPED_TRACE (size);
        MixedRadixFft fft (size);
        const auto x = randomSignal ((size_t) size, 1000u + (unsigned) size);
        EXPECT_LT (relativeError (runComplex (fft, x, false), naiveDft (x, -1)), 1e-5);
        // The inverse gets the raw signal, not the forward result, so an error shared by both
        // directions cannot cancel out here.
        EXPECT_LT (relativeError (runComplex (fft, x, true), naiveDft (x, +1)), 1e-5);
    }
}

TEST (MixedRadixFft, InverseOfForwardScalesByTheSize)
{
    for (int size : { 16, 1024, 2048, 3072, 4096, 5120, 6144 })
    {
        SCOPED_TRACE (size);
        MixedRadixFft fft (size);
        const auto x = randomSignal ((size_t) size, 7u);
        auto back = runComplex (fft, runComplex (fft, x, false), true);
        // A round trip at size 1024 returns values 1024 times too large, so the gain is divided
        // out before comparing.
        for (auto& v : back)
            v /= size;
        EXPECT_LT (relativeError (back, x), 1e-6);
    }
}

TEST (MixedRadixFft, InPlaceGivesTheSameResult)
{
    for (int size : { 8, 64, 3072, 640 })
    {
        SCOPED_TRACE (size);
        MixedRadixFft fft (size);
        const auto x = randomSignal ((size_t) size, 3u);
        // Computed out of place first, with the same object, because the in-place call below
        // overwrites its input.
        const auto expected = runComplex (fft, x, false);
        std::vector<float> re ((size_t) size), im ((size_t) size);
        for (size_t i = 0; i < x.size(); ++i)
        {
            re[i] = (float) x[i].real();
            im[i] = (float) x[i].imag();
        }
        fft.forward (re.data(), im.data(), re.data(), im.data());
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The expected values were floats widened to double, so narrowing them again is exact
            // and plain equality is a fair demand.
            EXPECT_EQ (re[i], (float) expected[i].real());
            EXPECT_EQ (im[i], (float) expected[i].imag());
        }
    }
}

TEST (MixedRadixFft, PlansFollowTheOddFactor)
{
    using Kind = MixedRadixFft::StepKind;
    // One object is resized throughout, so each setSize has to replace the previous plan, not add
    // to it. Size 0 leaves no steps.
    MixedRadixFft fft;
    fft.setSize (0);
    EXPECT_TRUE (fft.plan().empty());

    fft.setSize (4096);
    ASSERT_EQ (fft.plan().size(), 1u);
    EXPECT_EQ (fft.plan()[0].kind, Kind::power2Whole);

    fft.setSize (3072);
    EXPECT_EQ (fft.powerOfTwo(), 1024);
    EXPECT_EQ (fft.oddFactor(), 3);
    // 3072 is 3 * 1024: the input is sorted into three blocks, each block is transformed, then the
    // twiddles and the 3-point transforms combine them.
    const std::vector<Kind> kinds { Kind::decimate,    Kind::power2Block,  Kind::power2Block,
                                    Kind::power2Block, Kind::outerTwiddle, Kind::dft3 };
    ASSERT_EQ (fft.plan().size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ (fft.plan()[i].kind, kinds[i]) << i;
    // Index 0 is the decimation, so index 3 is the third block, which starts after two blocks of
    // 1024.
    EXPECT_EQ (fft.plan()[3].offset, 2048); // the third block

    fft.setSize (1280);
    EXPECT_EQ (fft.plan().back().kind, Kind::dft5);
    // 1280 is 5 * 256: one decimation, five blocks, then the twiddle and 5-point steps, eight in
    // all.
    EXPECT_EQ (fft.plan().size(), 1u + 5u + 2u);
}

namespace
{
// X[k] = sum over n of x[n] e^(-2 pi i (k + 1/2) n / N), in double precision.
std::vector<Cd> naiveShifted (const std::vector<float>& x)
{
    const auto n = x.size();
    // For real input, bin n - 1 - k is the conjugate of bin k, so half the bins hold everything.
    // With n = 8, bin 7 mirrors bin 0, and no bin is its own mirror.
    std::vector<Cd> out (n / 2);
    for (size_t k = 0; k < n / 2; ++k)
    {
        Cd sum = 0;
        // Reducing in integers keeps the angle below one turn and free of rounding. With n = 8, k
        // = 3 and m = 5, 35 mod 16 is 3, so 3/16 of a turn.
        for (size_t m = 0; m < n; ++m)
        {
            // (k + 1/2) m / N reduced modulo 1 through (2k + 1) m mod 2N.
            const auto turns = (double) (((2 * k + 1) * m) % (2 * n)) / (2.0 * (double) n);
            sum += (double) x[m] * std::polar (1.0, -2.0 * std::numbers::pi * turns);
        }
        out[k] = sum;
    }
    return out;
}

// The real signal whose half-bin spectrum is X, times N: 2 Re sum of X[k] e^(+2 pi i (k + 1/2) n / N).
std::vector<double> naiveShiftedInverse (const std::vector<std::complex<float>>& bins)
{
    const auto n = bins.size() * 2;
    std::vector<double> out (n);
    for (size_t m = 0; m < n; ++m)
    {
        Cd sum = 0;
        for (size_t k = 0; k < bins.size(); ++k)
        {
            const auto turns = (double) (((2 * k + 1) * m) % (2 * n)) / (2.0 * (double) n);
            sum += Cd (bins[k]) * std::polar (1.0, 2.0 * std::numbers::pi * turns);
        }
        // Each bin and its absent conjugate partner add up to twice the real part.
        out[m] = 2.0 * sum.real();
    }
    return out;
}

std::vector<float> randomReal (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}
} // namespace

TEST (ShiftedRealFft, MatchesHalfBinDftInBothDirections)
{
    for (int size : { 2, 4, 6, 8, 12, 20, 64, 1024, 2048, 2560, 4096, 6144 })
    {
        SCOPED_TRACE (size);
        ShiftedRealFft fft (size);
        // The buffers below are sized from size / 2, so a different bin count must stop the test
        // before the transform writes to them.
        ASSERT_EQ (fft.binCount(), size / 2);

        const auto x = randomReal ((size_t) size, 11u + (unsigned) size);
        std::vector<std::complex<float>> bins ((size_t) size / 2);
        fft.forward (x.data(), bins.data());
        std::vector<Cd> got (bins.begin(), bins.end());
        EXPECT_LT (relativeError (got, naiveShifted (x)), 1e-5);

        // Any complex values form a valid half-bin spectrum, since no bin has to be real. Two
        // random floats per bin therefore test the inverse independently of the forward transform.
        const auto spectrumValues = randomReal ((size_t) size, 99u + (unsigned) size);
        for (size_t k = 0; k < bins.size(); ++k)
            bins[k] = { spectrumValues[2 * k], spectrumValues[2 * k + 1] };
        std::vector<float> y ((size_t) size);
        fft.inverse (bins.data(), y.data());
        // The direct sum reads bins after the inverse has run, so this also relies on the inverse
        // leaving its input unchanged.
        const auto want = naiveShiftedInverse (bins);
        std::vector<Cd> gotTime (y.begin(), y.end()), wantTime (want.begin(), want.end());
        EXPECT_LT (relativeError (gotTime, wantTime), 1e-5);
    }
}

TEST (ShiftedRealFft, ImpulsesGiveUnitAndTurningBins)
{
    const int size = 3072 * 2;
    ShiftedRealFft fft (size);
    std::vector<float> x ((size_t) size, 0.0f);
    std::vector<std::complex<float>> bins ((size_t) size / 2);

    x[0] = 1.0f;
    fft.forward (x.data(), bins.data());
    for (size_t k = 0; k < bins.size(); ++k)
        ASSERT_LT (std::abs (bins[k] - std::complex<float> (1.0f, 0.0f)), 1e-5f) << k;

    // An impulse one sample late turns bin k by k + 1/2 steps. Bin 0 is already turned by pi /
    // 6144, about 5e-4, well above the bound, so a plain transform without the half-bin shift
    // would fail.
    x[0] = 0.0f;
    x[1] = 1.0f;
    fft.forward (x.data(), bins.data());
    for (size_t k = 0; k < bins.size(); ++k)
    {
        const auto want = std::polar (1.0, -2.0 * std::numbers::pi * ((double) k + 0.5) / size);
        ASSERT_LT (std::abs (Cd (bins[k]) - want), 1e-5) << k;
    }
}

TEST (ShiftedRealFft, InverseOfForwardScalesBySize)
{
    for (int size : { 1024, 2048, 3072 * 2, 4096, 6144 })
    {
        SCOPED_TRACE (size);
        ShiftedRealFft fft (size);
        // Two steps are added to those of the complex transform of half the size. For 6144 that is
        // 3072 points with six steps, giving eight.
        EXPECT_EQ (fft.stepCount(), (int) fft.complexTransform().plan().size() + 2);
        const auto x = randomReal ((size_t) size, 5u);
        std::vector<std::complex<float>> bins ((size_t) size / 2);
        std::vector<float> y ((size_t) size);
        fft.forward (x.data(), bins.data());
        fft.inverse (bins.data(), y.data());
        double err = 0, ref = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            err += std::pow (y[i] / size - x[i], 2.0);
            ref += std::pow (x[i], 2.0);
        }
        EXPECT_LT (std::sqrt (err / ref), 1e-6);
    }
}

TEST (MixedRadixFft, InputInBlocksGivesTheSameTransform)
{
    for (int size : { 24, 96, 1536, 3072, 640, 1024 })
    {
        SCOPED_TRACE (size);
        MixedRadixFft fft (size);
        const int p = fft.powerOfTwo(), f = fft.oddFactor();
        const auto x = randomSignal ((size_t) size, 21u);
        std::vector<float> re ((size_t) size), im ((size_t) size), outRe ((size_t) size), outIm ((size_t) size);
        for (int m = 0; m < size; ++m)
        {
            // Sample m goes to block m % f, at place m / f within it. For size 24 with p = 8 and f
            // = 3, sample 7 lands in block 1 at place 2, index 10. With f = 1 the order is
            // unchanged.
            const auto at = (size_t) ((m % f) * p + m / f);
            re[at] = (float) x[(size_t) m].real();
            im[at] = (float) x[(size_t) m].imag();
        }
        // The blocks are filled once for both directions, so the forward call must not alter them.
        for (bool inverse : { false, true })
        {
            if (inverse)
                fft.inverseFromBlocks (re.data(), im.data(), outRe.data(), outIm.data());
            else
                fft.forwardFromBlocks (re.data(), im.data(), outRe.data(), outIm.data());
            const auto want = runComplex (fft, x, inverse);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (outRe[i], (float) want[i].real()) << inverse << " " << i;
                ASSERT_EQ (outIm[i], (float) want[i].imag()) << inverse << " " << i;
            }
        }
    }
}

TEST (ShiftedRealFft, ThreeBlockSizesMatchHalfBinDft)
{
    // Sizes whose complex transform is three blocks of a multiple of 8 points are written
    // straight into those blocks; 48 is the smallest.
    for (int size : { 48, 96, 3072 })
    {
        SCOPED_TRACE (size);
        ShiftedRealFft fft (size);
        const auto x = randomReal ((size_t) size, 31u + (unsigned) size);
        std::vector<std::complex<float>> bins ((size_t) size / 2);
        fft.forward (x.data(), bins.data());
        std::vector<Cd> got (bins.begin(), bins.end());
        EXPECT_LT (relativeError (got, naiveShifted (x)), 1e-5);

        std::vector<float> y ((size_t) size);
        fft.inverse (bins.data(), y.data());
        const auto want = naiveShiftedInverse (bins);
        std::vector<Cd> gotTime (y.begin(), y.end()), wantTime (want.begin(), want.end());
        EXPECT_LT (relativeError (gotTime, wantTime), 1e-5);
    }
}

TEST (MixedRadixFft, PairsInAndOutAreTurnedOnTheWay)
{
    // Sizes whose passes read or write the pairs themselves (a power of two of 16 or more, three
    // blocks) and sizes that go through split values (small, five and seven blocks).
    for (int size : { 8, 16, 512, 1536, 3, 1280, 56 })
    {
        SCOPED_TRACE (size);
        MixedRadixFft fft (size);
        const auto x = randomSignal ((size_t) size, 41u);
        const auto turn = randomSignal ((size_t) size, 43u);
        std::vector<float> pairs (2 * (size_t) size), turnRe ((size_t) size), turnIm ((size_t) size);
        std::vector<Cd> turned ((size_t) size);
        for (size_t m = 0; m < x.size(); ++m)
        {
            pairs[2 * m] = (float) x[m].real();
            pairs[2 * m + 1] = (float) x[m].imag();
            turnRe[m] = (float) turn[m].real();
            turnIm[m] = (float) turn[m].imag();
            // The product is formed in double, so the reference does not carry the rounding of a
            // float multiplication.
            turned[m] = x[m] * turn[m];
        }
        std::vector<float> re ((size_t) size), im ((size_t) size);
        fft.forwardFromPairs (pairs.data(), turnRe.data(), turnIm.data(), re.data(), im.data());
        std::vector<Cd> got ((size_t) size);
        for (size_t k = 0; k < got.size(); ++k)
            got[k] = Cd (re[k], im[k]);
        EXPECT_LT (relativeError (got, naiveDft (turned, -1)), 1e-5);

        std::vector<float> back (2 * (size_t) size);
        // The inverse starts from the float spectrum just computed, so the error below covers both
        // passes.
        fft.inverseToPairs (re.data(), im.data(), false, turnRe.data(), turnIm.data(), back.data());
        const auto spectrum = naiveDft (naiveDft (turned, -1), +1);
        std::vector<Cd> gotBack ((size_t) size), want ((size_t) size);
        for (size_t m = 0; m < want.size(); ++m)
        {
            gotBack[m] = Cd (back[2 * m], back[2 * m + 1]);
            // On the way out the factor is the conjugate turn. The turns are random, not of unit
            // length, so the result is size * x * |turn|^2: a turn of 0.5 leaves a quarter of size
            // * x. Dividing by the turn instead would fail here.
            want[m] = spectrum[m] * std::conj (turn[m]);
        }
        EXPECT_LT (relativeError (gotBack, want), 1e-5);
    }
}
