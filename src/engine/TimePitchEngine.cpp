/*
 * Turns input into output block by block: process counts output samples and calls runBlock once
 * per interval, at the input position that matches the output position. runBlock analyses the
 * input into binStates, then buildMap, predictInTime and lockPhases must run in that order, since
 * each reads what the one before it wrote. The outputs left in binStates are both synthesised and
 * kept as the phase reference for the next block. After a long enough silence process stops
 * running blocks and copies the input instead. configure has to come first; without it process and
 * reset return at once.
 */
#include "engine/TimePitchEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
using Complex = TimePitchEngine::Complex;

// Serves both as the energy below which a call counts as silent and as the guard that keeps
// divisors above zero.
constexpr float tiny = 1e-15f;

// Plain complex arithmetic: std::complex's operator* guards against NaN at every product.
inline Complex mul (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

// a x conj (b)
inline Complex mulConj (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline float norm2 (Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

// A bin index from a float position, limited to [-1, limit + 1] so that no conversion can
// overflow; not-a-number counts as 0.
inline int boundedIndex (float x, int limit) noexcept
{
    if (! (x == x))
        return 0;
    return (int) std::clamp (x, -1.0f, (float) limit + 1.0f);
}

// std::random_device may throw where no source is available; the clock then supplies the seed, so
// construction still succeeds.
std::uint32_t platformSeed()
{
    try
    {
        std::random_device device;
        return device();
    }
    catch (...)
    {
        return (std::uint32_t) std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

// Linear interpolation over a channel's bins at a fractional position: two bins and their weights.
// Bins outside 0 .. count - 1 count as zero (weight 0 on a valid index).
struct Lerp
{
    int i0 = 0, i1 = 0;
    float w0 = 0.0f, w1 = 0.0f;

    template <typename Field> auto of (const TimePitchEngine::BinState* row, Field field) const noexcept
    {
        return field (row[i0]) * w0 + field (row[i1]) * w1;
    }
};

// Position 3.25 gives bins 3 and 4 with weights 0.75 and 0.25. At -0.25 only bin 0 counts, with
// weight 0.75, so the spectrum fades out over one bin beyond each end. The first test also turns
// away not-a-number and values too large for the int conversion; the default result has zero
// weights on bin 0.
inline Lerp lerpAt (float s, int count) noexcept
{
    if (! (s > -1.0f && s < (float) count))
        return {};
    const float base = std::floor (s);
    const int i = (int) base;
    const float frac = s - base;
    Lerp l { i, i + 1, 1.0f - frac, frac };
    if (i < 0)
    {
        l.i0 = 0;
        l.w0 = 0.0f;
    }
    if (i + 1 >= count)
    {
        l.i1 = count - 1;
        l.w1 = 0.0f;
    }
    return l;
}

inline float energyOf (const TimePitchEngine::BinState& b) noexcept
{
    return b.energy;
}
inline Complex inputOf (const TimePitchEngine::BinState& b) noexcept
{
    return b.input;
}
inline Complex previousOf (const TimePitchEngine::BinState& b) noexcept
{
    return b.previousInput;
}
} // namespace

TimePitchEngine::TimePitchEngine() : random (platformSeed()) {}

void TimePitchEngine::configure (int channelCount, int blockSamples, int intervalSamples)
{
    channels = std::max (1, channelCount);
    const int block = std::max (1, blockSamples);
    const int interval = std::clamp (intervalSamples, 1, block);
    // The extra history of interval + 1 lets runBlock also analyse the block that ended one
    // interval earlier.
    stft.configure (channels, channels, block, interval + 1, interval);
    binCount = stft.binCount();

    const auto cells = (size_t) channels * (size_t) binCount;
    binStates.assign (cells, BinState {});
    // Runs of peak bins are separated by at least one other bin, so 5 bins hold at most 3 peaks,
    // which is 5 / 2 + 1.
    peaks.assign ((size_t) binCount / 2 + 1, SpectralPeak {});
    peakTotal = 0;
    energySum.assign ((size_t) binCount, 0.0f);
    smoothedEnergy.assign ((size_t) binCount, 0.0f);
    binMap.assign ((size_t) binCount, BinMapEntry {});
    mappedBins.assign (cells, MappedBin {});
    lockTerms.assign ((size_t) binCount, LockTerms {});

    // Bin k turns by 2 pi (k + 1/2) interval / N over one interval.
    phaseStep.resize ((size_t) binCount);
    const double n = stft.fftSize();
    for (int k = 0; k < binCount; ++k)
    {
        // With an interval of N / 4, bin 0 turns by pi / 4 and bin 1 by 3 pi / 4.
        const double angle = 2.0 * std::numbers::pi * (k + 0.5) * interval / n;
        phaseStep[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    reset();
}

void TimePitchEngine::reset() noexcept
{
    if (channels == 0)
        return;
    stft.reset (0.1f);
    clearBins();
    lastBlockInput = -1;
    silentSamples = 0;
    const auto interval = (std::uint64_t) stft.intervalLength();
    // The all-ones value exceeds any interval, so a block runs at the first output sample. With
    // interval 1000 and phase 1300 the count starts at 700, and the first block comes 300 samples
    // later.
    outputSinceBlock = blockPhase % interval == 0 ? ~std::uint64_t { 0 } : interval - blockPhase % interval;
    newInput = inputJumped = mapActive = false;
    timeFactor = 0.0f;
    smoothingState = 0.0f;
}

void TimePitchEngine::setBlockPhase (int samples) noexcept
{
    // Only stored here; reset is what applies it.
    blockPhase = (std::uint64_t) std::max (0, samples);
}

void TimePitchEngine::setSemitones (float semitones) noexcept
{
    // 12 semitones give 2 and -12 give 0.5. Zero gives exactly 1, which runBlock tests for to skip
    // the mapping.
    pitchFactor = std::exp2 (semitones / 12.0f);
}

int TimePitchEngine::latency() const noexcept
{
    // When both windows peak at the same index the two terms cancel and the block length remains.
    return stft.blockLength() - stft.analysisPeak() + stft.synthesisPeak();
}

// mappedBins is cleared too because predictInTime compares new energies with those of the block
// before.
void TimePitchEngine::clearBins() noexcept
{
    std::fill (binStates.begin(), binStates.end(), BinState {});
    std::fill (mappedBins.begin(), mappedBins.end(), MappedBin {});
}

float TimePitchEngine::draw() noexcept
{
    // Keeps 24 random bits, which a float holds exactly, so the result lies in [0, 1) and can't
    // round up to 1.
    return (float) (random() >> 8) * (1.0f / 16777216.0f);
}

void TimePitchEngine::process (const float* const* input, int inputCount, float* const* output,
                               int outputCount) noexcept
{
    if (channels == 0)
        return;
    inputCount = std::max (0, inputCount);
    outputCount = std::max (0, outputCount);
    const auto block = (std::uint64_t) stft.blockLength();
    const auto interval = (std::uint64_t) stft.intervalLength();

    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < inputCount; ++i)
            sum += input[c][i] * input[c][i];

    if (sum >= tiny)
    {
        wasSounding = true;
        silentSamples = 0;
    }
    else if (silentSamples >= 2 * block)
    {
        // Long silence: pass the (silent) input through and only keep the history current.
        if (wasSounding)
        {
            wasSounding = false;
            // Makes a block due at the first output sample once sound returns.
            outputSinceBlock = ~std::uint64_t { 0 };
            newInput = inputJumped = mapActive = false;
            clearBins();
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < outputCount; ++i)
                output[c][i] = inputCount > 0 ? input[c][i % inputCount] : 0.0f;
        stft.writeInput (input, 0, inputCount);
        return;
    }
    else
    {
        // A call without input adds nothing here, so holding the input still while output is drawn
        // does not build up to the bypass.
        silentSamples += (std::uint64_t) inputCount;
    }

    // How much of this call's input is already in the ring, so that no sample is written twice.
    int written = 0;
    for (int i = 0; i < outputCount;)
    {
        if (outputSinceBlock >= interval)
        {
            outputSinceBlock = 0;
            // The input index nearest to i x inputCount / outputCount, halves rounded up.
            const auto position =
                (int) ((2 * (std::int64_t) i * inputCount + outputCount) / (2 * (std::int64_t) outputCount));
            runBlock (input, written, position);
        }
        // Runs to the next block or the end of the call, whichever is nearer. The count is below
        // interval here, so the run is at least 1 and the loop moves on.
        const int run = (int) std::min ((std::uint64_t) (outputCount - i), interval - outputSinceBlock);
        stft.readOutput (output, i, run);
        outputSinceBlock += (std::uint64_t) run;
        i += run;
    }

    stft.writeInput (input, written, inputCount);
    // Re-expresses the last block's position relative to the next call's input. A block at 300 of
    // 512 samples becomes -212, and one at 44 in the next call then sees an advance of 256.
    lastBlockInput -= inputCount;
}

void TimePitchEngine::runBlock (const float* const* input, int& written, int position) noexcept
{
    const int interval = stft.intervalLength();

    // 1. Input up to the block's position, and how far the input moved since the last block.
    stft.writeInput (input, written, position);
    written = std::max (written, position);
    const std::int64_t advance = position - lastBlockInput;
    lastBlockInput = position;

    // 2. Flags of this block.
    newInput = advance > 0;
    // One sample of difference is allowed because block positions are rounded to whole input
    // samples.
    inputJumped = newInput && std::llabs (advance - interval) > 1;
    mapActive = pitchFactor != 1.0f;
    // Output samples per input sample: an interval of 256 over an advance of 128 gives 2. The
    // lower limit of 1 avoids dividing by zero when the input stands still.
    timeFactor = (float) interval / (float) std::max<std::int64_t> (1, advance);

    const auto bins = (size_t) binCount;
    if (newInput)
    {
        // 3. Analysis: after a jump the block one interval back stands in for the previous one.
        if (inputJumped)
            for (int c = 0; c < channels; ++c)
            {
                // Both analyses share the channel's one spectrum row, so this result must be
                // copied out before the next loop overwrites it.
                stft.analyse (c, interval);
                const Complex* spectrum = stft.spectrum (c);
                BinState* row = binStates.data() + (size_t) c * bins;
                for (size_t k = 0; k < bins; ++k)
                    row[k].previousInput = spectrum[k];
            }
        for (int c = 0; c < channels; ++c)
        {
            stft.analyse (c, 0);
            const Complex* spectrum = stft.spectrum (c);
            BinState* row = binStates.data() + (size_t) c * bins;
            for (size_t k = 0; k < bins; ++k)
                row[k].input = spectrum[k];
        }

        // 4. Advance the previous output and input by each bin's centre frequency.
        for (int c = 0; c < channels; ++c)
        {
            BinState* row = binStates.data() + (size_t) c * bins;
            for (size_t k = 0; k < bins; ++k)
            {
                // With the expected turn already applied to both, the input times the conjugate of
                // previousInput holds only the deviation from the bin's centre frequency, which
                // predictInTime adds to the output phase.
                row[k].output = mul (row[k].output, phaseStep[k]);
                row[k].previousInput = mul (row[k].previousInput, phaseStep[k]);
            }
        }
    }

    // 5. Energies and the bin map.
    for (auto& state : binStates)
        state.energy = norm2 (state.input);
    buildMap();

    // 6, 7. Phases predicted in time, then locked across frequency.
    predictInTime();
    lockPhases();

    // 8. This block's input becomes the previous one.
    if (newInput)
        for (auto& state : binStates)
            state.previousInput = state.input;

    // 9. Synthesis, channel 0 first (it accumulates the normaliser).
    for (int c = 0; c < channels; ++c)
    {
        // The row that held the analysis is free to carry the output, as the input was copied to
        // binStates.
        Complex* spectrum = stft.spectrum (c);
        const BinState* row = binStates.data() + (size_t) c * bins;
        for (size_t k = 0; k < bins; ++k)
            spectrum[k] = row[k].output;
        stft.synthesise (c);
    }
}

// Fills binMap completely on each call, so no entry of an earlier block survives. Output bins near
// a peak read the input at a constant shift, which keeps the peak's shape; the stretching or
// squeezing is left to the bins between peaks.
void TimePitchEngine::buildMap() noexcept
{
    const int bins = binCount;
    const auto identity = [this, bins]
    {
        for (int k = 0; k < bins; ++k)
            binMap[(size_t) k] = { (float) k, 1.0f };
    };

    peakTotal = 0;
    if (! mapActive)
    {
        identity();
        return;
    }

    // a. Energy summed over the channels.
    for (int k = 0; k < bins; ++k)
    {
        float e = 0.0f;
        for (int c = 0; c < channels; ++c)
            e += binStates[(size_t) c * (size_t) bins + (size_t) k].energy;
        energySum[(size_t) k] = e;
        smoothedEnergy[(size_t) k] = e;
    }

    // b. Smoothed twice, down and up each time, the state carrying over.
    const float a = 1.0f / (0.5f * (float) stft.fftSize() / (float) stft.intervalLength() + 1.0f);
    smoothingState = 0.0f;
    // state += (x - state) a, written as state (1 - a) + x a so that only one multiply-add
    // waits on the previous bin.
    const float keep = 1.0f - a;
    float* smooth = smoothedEnergy.data();
    for (int pass = 0; pass < 2; ++pass)
    {
        // Sweeping both ways cancels the lag of a one-way filter, which would push the smoothed
        // curve to one side of its peaks. With N / interval = 4, a is 1 / 3.
        for (int k = bins - 1; k >= 0; --k)
            smooth[k] = smoothingState = smoothingState * keep + smooth[k] * a;
        for (int k = 0; k < bins; ++k)
            smooth[k] = smoothingState = smoothingState * keep + smooth[k] * a;
    }

    // c. Peaks: the energy centroid of every run of bins above the smoothed energy.
    for (int k = 0; k < bins; ++k)
    {
        // The strict comparison means an all-zero spectrum yields no peaks and so the identity
        // map.
        if (! (energySum[(size_t) k] > smoothedEnergy[(size_t) k]))
            continue;
        double total = 0.0, moment = 0.0;
        while (k < bins && energySum[(size_t) k] > smoothedEnergy[(size_t) k])
        {
            total += energySum[(size_t) k];
            moment += (double) energySum[(size_t) k] * k;
            ++k;
        }
        if (peakTotal < (int) peaks.size() && total > 0.0)
        {
            const auto centre = (float) (moment / total);
            // Bin k is centred on k + 1/2, hence the half-bin offsets. Energies 1 and 3 in bins 10
            // and 11 give a centroid of 10.75, and a pitch factor of 2 sends it to 2 x 11.25 - 0.5
            // = 22.
            peaks[(size_t) peakTotal++] = { centre, pitchFactor * (centre + 0.5f) - 0.5f };
        }
        // k is the bin that ended the run; the loop goes on after it.
    }

    // d. The map: plain shifts at the ends, a smoothstep of the shift between peaks.
    if (peakTotal == 0)
    {
        identity();
        return;
    }
    const auto ceilIndex = [bins] (float x) { return boundedIndex (std::ceil (x), bins); };
    const auto truncIndex = [bins] (float x) { return boundedIndex (std::trunc (x), bins); };

    const SpectralPeak first = peaks[0];
    // A peak moved from 10.75 to 22 makes output bin 20 read position 8.75. The limit to bins
    // matters when a peak is shifted beyond the top of the spectrum.
    for (int k = 0; k < std::min (ceilIndex (first.outputBin), bins); ++k)
        binMap[(size_t) k] = { (float) k + first.inputBin - first.outputBin, 1.0f };

    for (int j = 1; j < peakTotal; ++j)
    {
        const SpectralPeak p = peaks[(size_t) j - 1], q = peaks[(size_t) j];
        const float span = q.outputBin - p.outputBin;
        const float perSpan = 1.0f / span;
        const float shift = p.inputBin - p.outputBin;
        const float change = (q.inputBin - q.outputBin) - shift;
        const int end = std::min (ceilIndex (q.outputBin), bins);
        for (int k = std::max (ceilIndex (p.outputBin), 0); k < end; ++k)
        {
            const float w = ((float) k - p.outputBin) * perSpan;
            // The source runs from p.inputBin at w = 0 to q.inputBin at w = 1, and the density is
            // its slope. At a pitch factor of 2, change / span is -0.5, so the density is 1 at the
            // peaks and 0.25 halfway.
            binMap[(size_t) k] = { (float) k + shift + change * w * w * (3.0f - 2.0f * w),
                                   1.0f + 6.0f * w * (1.0f - w) * change * perSpan };
        }
    }

    const SpectralPeak last = peaks[(size_t) peakTotal - 1];
    // Starting at the truncated index also replaces the entry just below a fractional peak
    // position: for 22.4 it begins at bin 22.
    for (int k = std::max (truncIndex (last.outputBin), 0); k < bins; ++k)
        binMap[(size_t) k] = { (float) k + last.inputBin - last.outputBin, 1.0f };
}

void TimePitchEngine::predictInTime() noexcept
{
    const auto bins = (size_t) binCount;
    for (size_t k = 0; k < bins; ++k)
    {
        const BinMapEntry entry = binMap[k];
        const Lerp at = lerpAt (entry.sourceBin, binCount);
        // Above a pitch factor of 3 the map runs backwards halfway between peaks and its slope
        // turns negative; an energy must not.
        const float density = std::max (entry.density, 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            BinState* row = binStates.data() + (size_t) c * bins;
            MappedBin& mapped = mappedBins[(size_t) c * bins + k];
            const float e = at.of (row, energyOf) * density;
            const Complex in = at.of (row, inputOf);
            const Complex previous = at.of (row, previousOf);
            // mapped.energy still belongs to the previous block, so this has to precede the
            // assignment below. Dividing by the larger energy weakens predictions at an onset:
            // output 1, previous input 1 and new input 10 give 10 / 100 = 0.1, so the old phase
            // counts for little in lockPhases.
            const float scale = 1.0f / (std::max (e, mapped.energy) + tiny);
            mapped = { e, in };
            const Complex turned = mul (row[k].output, mulConj (in, previous));
            row[k].output = { turned.real() * scale, turned.imag() * scale };
        }
    }
}

// Gives each bin a phase from the sum of up to four neighbours' outputs, each turned by the
// input's phase difference between the two places. Only the phase of that sum is kept; the
// magnitude comes from the mapped energy. The neighbours are one bin away and reach bins away.
void TimePitchEngine::lockPhases() noexcept
{
    const int bins = binCount;
    const auto stride = (size_t) bins;
    const float t = std::max (0.5f, timeFactor);
    const bool randomise = t > 2.0f;
    const int reach = (int) std::lround ((double) stft.fftSize() / (double) stft.intervalLength());

    // First what needs none of this block's locked outputs: the inputs, and the upper neighbours,
    // which still hold the prediction from the block before.
    for (int k = 0; k < bins; ++k)
    {
        // On equal energy the lower channel wins.
        int loudest = 0;
        for (int c = 1; c < channels; ++c)
            if (mappedBins[(size_t) c * stride + (size_t) k].energy >
                mappedBins[(size_t) loudest * stride + (size_t) k].energy)
                loudest = c;

        const BinState* row = binStates.data() + (size_t) loudest * stride;
        const MappedBin* mapped = mappedBins.data() + (size_t) loudest * stride;
        const MappedBin& m = mapped[k];

        float down = t, up = t;
        if (randomise)
        {
            // Draws evenly between 4 - t and t, so the mean stays 2: t = 3 gives 1 to 3. At t = 2
            // the range shrinks to a point, so randomising sets in without a step. The order of
            // the two draws matters for repeating a seeded run.
            down = (4.0f - t) + draw() * (t - (4.0f - t));
            up = (4.0f - t) + draw() * (t - (4.0f - t));
        }
        const auto x = [row, bins] (float s) { return lerpAt (s, bins).of (row, inputOf); };

        auto& terms = lockTerms[(size_t) k];
        terms.loudest = loudest;
        const float sk = binMap[(size_t) k].sourceBin;
        // The second loop tests the same limits, so terms skipped here, which keep values from an
        // earlier block, are not read.
        if (k >= 1)
        {
            terms.below = mulConj (m.input, x (sk - down));
            if (k >= reach)
                terms.belowFar = mulConj (m.input, x (sk - (float) reach * down));
        }
        if (k < bins - 1)
        {
            terms.above =
                mul (mulConj (row[k + 1].output, mapped[k + 1].input), x (binMap[(size_t) k + 1].sourceBin - up));
            if (k < bins - reach)
                terms.aboveFar = mul (mulConj (row[k + reach].output, mapped[k + reach].input),
                                      x (binMap[(size_t) (k + reach)].sourceBin - (float) reach * up));
        }
    }

    // Then each bin from the lower ones locked just before it.
    for (int k = 0; k < bins; ++k)
    {
        const auto& terms = lockTerms[(size_t) k];
        const int loudest = terms.loudest;
        BinState* row = binStates.data() + (size_t) loudest * stride;
        const MappedBin m = mappedBins[(size_t) loudest * stride + (size_t) k];

        Complex z {};
        if (k >= 1)
        {
            // row[k - 1].output is already final here, so this loop must go upwards.
            z += mul (row[k - 1].output, terms.below);
            if (k >= reach)
                z += mul (row[k - reach].output, terms.belowFar);
        }
        if (k < bins - 1)
        {
            z += terms.above;
            if (k < bins - reach)
                z += terms.aboveFar;
        }

        float divisor = norm2 (z);
        if (divisor <= tiny)
        {
            // Neighbours that are silent or cancel out give no usable phase, so the bin takes that
            // of its own input. This is how bin 0 starts after clearBins, when all predictions are
            // zero.
            z = m.input;
            divisor = norm2 (z) + tiny;
        }
        // Scales z so that its squared magnitude equals the mapped energy: z = 3 + 4i with energy
        // 100 is scaled by sqrt (100 / 25) = 2 to 6 + 8i.
        const Complex locked = z * std::sqrt (m.energy / divisor);
        row[k].output = locked;

        // Every other channel keeps its own energy and its phase difference to the loudest.
        for (int c = 0; c < channels; ++c)
        {
            if (c == loudest)
                continue;
            const MappedBin& other = mappedBins[(size_t) c * stride + (size_t) k];
            Complex v = mul (locked, mulConj (other.input, m.input));
            float vDivisor = norm2 (v);
            if (vDivisor <= tiny)
            {
                v = other.input;
                vDivisor = norm2 (v) + tiny;
            }
            // Every channel needs its output set before the next bin, which may have a different
            // loudest channel and then reads its lower neighbours from that channel's row.
            binStates[(size_t) c * stride + (size_t) k].output = v * std::sqrt (other.energy / vDivisor);
        }
    }
}

} // namespace spoolbox
