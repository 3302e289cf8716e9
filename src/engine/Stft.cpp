/*
 * Cuts multichannel input into windowed blocks, turns each into a spectrum and overlap-adds
 * spectra back into audio. configure sizes the rings, the transform and the windows. After that
 * writeInput feeds the input ring, analyse takes a channel's spectrum from it, synthesise adds a
 * channel's spectrum into the output ring, and readOutput or advanceOutput consumes that ring.
 * norm runs beside the output ring, shared by its channels, and gathers the window weight laid
 * down at each position, by which readOutput divides.
 */
#include "engine/Stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

namespace
{
// Stands in for zero in norm, so a position that no block has reached reads as 0 / 1e-30 = 0 and
// not as 0 / 0.
constexpr float emptyNormaliser = 1e-30f;

// Modified Bessel function of the first kind, order 0, summed as its power series until the
// next term would be 0.0001 or less.
double besselI0 (double x)
{
    // Term k is (x^2 / 4)^k / (k!)^2, built from the one before. For x = 2 the terms 1, 1, 0.25,
    // 0.0278 and 0.0017 sum to about 2.28.
    const double quarterSquare = (x / 2.0) * (x / 2.0);
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 1000; ++k)
    {
        term *= quarterSquare / ((double) k * (double) k);
        if (! (term > 0.0001))
            break;
        sum += term;
    }
    return sum;
}
} // namespace

// Returns 4 p m, with p a power of two and m from 1 to 8 but never 7, which leaves only factors 2,
// 3 and 5. The result is never shorter than the block: 5760 gives q = 1440, p = 256, m = 6 and so
// 6144.
int Stft::fftSizeForBlock (int blockLength)
{
    const int b = std::max (1, blockLength);
    const int q = ((b + 1) / 2 + 1) / 2; // ceil (b / 4)
    int p = 1;
    while (p < q && p < 16)
        p *= 2;
    while (8 * p < q)
        p *= 2;
    int m = (q + p - 1) / p;
    if (m == 7)
        m = 8;
    return 4 * p * std::max (1, m);
}

void Stft::configure (int inputs, int outputs, int blockLength, int extraHistory, int intervalLength)
{
    inputChannels = (std::uint64_t) std::max (1, inputs);
    outputChannels = (std::uint64_t) std::max (1, outputs);
    block = (std::uint64_t) std::max (1, blockLength);
    ringSize = block + (std::uint64_t) std::max (0, extraHistory);
    n = (std::uint64_t) fftSizeForBlock ((int) block);
    bins = n / 2;
    fft.setSize ((int) n);

    inputRing.assign (inputChannels * ringSize, 0.0f);
    outputRing.assign (outputChannels * block, 0.0f);
    norm.assign (block, 0.0f);
    // Input and output channels share these spectra, hence the larger count.
    spectra.assign (std::max (inputChannels, outputChannels) * bins, Complex {});
    timeBuffer.assign (std::max (n, block), 0.0f);

    // reset needs the new windows and interval to pre-fill norm, so it comes last.
    setWindows (intervalLength);
    reset (0.1f);
}

void Stft::setWindows (int intervalLength)
{
    interval = (std::uint64_t) std::max (1, intervalLength);
    const auto length = (size_t) block;

    const double r = (double) block / (double) interval;
    // c sets the width of a Kaiser window from the overlap r: r = 4 gives c of about 4.16 and beta
    // of about 5.74. The floor of 2 below keeps the square root's argument from going negative; at
    // 2 beta is 0 and the window is flat.
    double c = r + 8.0 / ((r + 3.0) * (r + 3.0)) + std::max (0.0, 3.0 - r) / 4.0;
    c = std::max (2.0, c);
    const double beta = std::numbers::pi * std::sqrt (c * c / 4.0 - 1.0);
    const double scale = 1.0 / besselI0 (beta);

    std::vector<double> w (length);
    const bool even = block % 2 == 0;
    for (size_t i = 0; i < length; ++i)
    {
        // Both forms put x = 0 exactly on sample block / 2, rounded down: a block of 4 gives -1,
        // -0.5, 0, 0.5 and one of 5 gives -0.8, -0.4, 0, 0.4, 0.8.
        const double x =
            even ? 2.0 * (double) i / (double) block - 1.0 : (2.0 * (double) i + 1.0) / (double) block - 1.0;
        w[i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) * scale;
    }

    // Make the squares of the window, shifted by whole intervals, sum to 1 at every sample.
    for (size_t phase = 0; phase < std::min ((size_t) interval, length); ++phase)
    {
        // With an interval of at least a block, each sum has one term and every weight becomes 1.
        double sum = 0.0;
        for (size_t j = phase; j < length; j += (size_t) interval)
            sum += w[j] * w[j];
        if (sum > 0.0)
        {
            const double gain = 1.0 / std::sqrt (sum);
            for (size_t j = phase; j < length; j += (size_t) interval)
                w[j] *= gain;
        }
    }

    synthesisWin.resize (length);
    for (size_t i = 0; i < length; ++i)
        synthesisWin[i] = (float) w[i];
    analysisWin = synthesisWin;

    const auto findPeak = [length] (const std::vector<float>& window)
    {
        // Starting at the middle with a strict comparison keeps the middle when weights tie, as in
        // a flat window.
        size_t peak = length / 2;
        for (size_t i = 0; i < length; ++i)
            if (window[i] > window[peak])
                peak = i;
        return (std::uint64_t) peak;
    };
    analysisPeakIndex = findPeak (analysisWin);
    synthesisPeakIndex = findPeak (synthesisWin);
}

void Stft::reset (float preFillScale)
{
    writePos = block % ringSize;
    readPos = 0;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), Complex {});
    std::fill (norm.begin(), norm.end(), 0.0f);

    // Pre-fill: position i holds a fraction of the window products that blocks at i, i +
    // interval, ... would leave, so that the first output after a reset fades in instead of
    // being divided by nearly nothing.
    accumulateNormaliser();
    // Runs downwards so that norm[i + interval] is already a full sum: with block 8 and interval
    // 2, position 1 ends with the products of 1, 3, 5 and 7.
    if (block > interval)
        for (std::uint64_t i = block - interval; i-- > 0;)
            norm[i] += norm[i + interval];
    for (auto& v : norm)
        v = v * preFillScale + emptyNormaliser;

    // Skips the first interval, leaving under the next block's start just what earlier blocks
    // would have left there.
    advanceOutput ((int) std::min (interval, block));
}

void Stft::writeInput (const float* const* input, int alreadyWritten, int upTo) noexcept
{
    if (upTo <= alreadyWritten)
        return;
    const auto fresh = (std::uint64_t) (upTo - alreadyWritten);
    // Only the newest samples are copied, at most one ring of them, so the two copies below cannot
    // overwrite each other.
    const std::uint64_t keep = std::min ({ fresh, interval + block, ringSize });
    const std::uint64_t from = (std::uint64_t) upTo - keep;

    for (std::uint64_t c = 0; c < inputChannels; ++c)
    {
        const float* source = input[c] + from;
        float* ring = inputRing.data() + c * ringSize;
        const std::uint64_t first = std::min (keep, ringSize - writePos);
        std::copy (source, source + first, ring + writePos);
        std::copy (source + first, source + keep, ring);
    }
    writePos = (writePos + keep) % ringSize;
}

void Stft::analyse (int channel, int offset) noexcept
{
    const float* ring = inputRing.data() + (std::uint64_t) channel * ringSize;
    // The block ends offset samples before the newest input. An offset beyond the extra history
    // would wrap round into newer samples.
    const std::uint64_t back = (block + (std::uint64_t) std::max (0, offset)) % ringSize;
    const std::uint64_t start = (writePos + ringSize - back) % ringSize;
    const std::uint64_t peak = analysisPeakIndex;
    float* time = timeBuffer.data();

    std::fill (time + (block - peak), time + (n - peak), 0.0f);
    std::uint64_t pos = start;
    for (std::uint64_t j = 0; j < block; ++j)
    {
        const float x = ring[pos] * analysisWin[j];
        // The window's peak goes to time 0 and the samples before it wrap to the end. They are
        // negated because the transform's half-bin frequencies change sign over a shift of n
        // samples; synthesise undoes both.
        if (j >= peak)
            time[j - peak] = x;
        else
            time[n - peak + j] = -x;
        if (++pos == ringSize)
            pos = 0;
    }

    fft.forward (time, spectrum (channel));
}

void Stft::synthesise (int channel) noexcept
{
    // The weight is added once a block, with channel 0, so each block must include channel 0, and
    // the read position must not move between its channels.
    if (channel == 0)
        accumulateNormaliser();

    float* y = timeBuffer.data();
    fft.inverse (spectrum (channel), y);

    float* out = outputRing.data() + (std::uint64_t) channel * block;
    const std::uint64_t peak = synthesisPeakIndex;
    std::uint64_t pos = readPos;
    for (std::uint64_t j = 0; j < block; ++j)
    {
        if (j < peak)
            out[pos] -= synthesisWin[j] * y[n - peak + j];
        else
            out[pos] += synthesisWin[j] * y[j - peak];
        if (++pos == block)
            pos = 0;
    }
}

void Stft::readOutput (float* const* output, int start, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        const int run = (int) std::min ((std::uint64_t) (count - done), block - readPos);
        for (std::uint64_t c = 0; c < outputChannels; ++c)
        {
            float* ring = outputRing.data() + c * block + readPos;
            float* dest = output[c] + start + done;
            const float* divisor = norm.data() + readPos;
            for (int i = 0; i < run; ++i)
            {
                // Cleared for later blocks to add into; norm is cleared only after the last
                // channel has divided by it.
                dest[i] = ring[i] / divisor[i];
                ring[i] = 0.0f;
            }
        }
        std::fill (norm.begin() + (std::ptrdiff_t) readPos, norm.begin() + (std::ptrdiff_t) readPos + run,
                   emptyNormaliser);
        readPos = (readPos + (std::uint64_t) run) % block;
        done += run;
    }
}

void Stft::advanceOutput (int samples) noexcept
{
    const auto count = (std::uint64_t) std::max (0, samples);
    std::uint64_t pos = readPos;
    // One pass over the ring clears everything, though readPos still moves by the full count.
    for (std::uint64_t i = 0; i < std::min (count, block); ++i)
    {
        for (std::uint64_t c = 0; c < outputChannels; ++c)
            outputRing[c * block + pos] = 0.0f;
        norm[pos] = emptyNormaliser;
        if (++pos == block)
            pos = 0;
    }
    readPos = (readPos + count) % block;
}

void Stft::accumulateNormaliser() noexcept
{
    // The inverse transform returns n times the signal, so the weight carries the same factor.
    const float size = (float) n;
    std::uint64_t pos = readPos;
    for (std::uint64_t i = 0; i < block; ++i)
    {
        norm[pos] += size * analysisWin[i] * synthesisWin[i];
        if (++pos == block)
            pos = 0;
    }
}

} // namespace spoolbox
