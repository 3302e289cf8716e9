#pragma once

#include "engine/ShiftedRealFft.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace spoolbox
{

// Short-time spectra for the time/pitch engine: an input history ring, Kaiser analysis and
// synthesis windows normalised for the block/interval overlap, zero-phase frames transformed by
// a ShiftedRealFft, and a weighted overlap-add output ring with its normaliser.
//
// Frames are zero-phase: the window's peak sample becomes time 0 of the transform and the
// samples before it wrap to the end of the buffer with their sign inverted (the right wrap for
// half-integer bins). Analysing and synthesising an unchanged spectrum once per interval gives
// the input back delayed by block - analysisPeak + synthesisPeak samples.
//
// configure allocates; nothing else does.
class Stft
{
public:
    using Complex = std::complex<float>;

    // The FFT size for a block: N = 4 p m, a power of two times 1, 3 or 5, at least the block.
    static int fftSizeForBlock (int block);

    // Sizes everything for the channel counts, a block length, an extra input history beyond one
    // block, and the interval between blocks; builds the windows for that interval and resets
    // with a pre-fill scale of 0.1. Values below 1 are raised to 1.
    void configure (int inputChannels, int outputChannels, int block, int extraHistory, int interval);

    // Builds both windows for the ratio block / interval and finds their peaks.
    void setWindows (int interval);

    // Clears the rings and spectra and pre-fills the normaliser (see the .cpp).
    void reset (float preFillScale);

    // Copies input[alreadyWritten .. upTo) of every input channel into the ring, keeping only the
    // newest interval + block samples of a longer stretch.
    void writeInput (const float* const* input, int alreadyWritten, int upTo) noexcept;

    // Transforms the block of the channel's input that ends `offset` samples before the write
    // position into the channel's spectrum row.
    void analyse (int channel, int offset) noexcept;

    // Inverse-transforms the channel's spectrum row and adds it, windowed, into the output ring
    // at the read position. Channel 0 also adds the window products to the normaliser, so it
    // must be synthesised once per block.
    void synthesise (int channel) noexcept;

    // Writes `count` output samples of every output channel, from index `start` of each output
    // array: the accumulated value over the normaliser; each position read is then cleared.
    void readOutput (float* const* output, int start, int count) noexcept;

    // Clears the next `samples` output positions and moves the read position past them.
    void advanceOutput (int samples) noexcept;

    // Adds N x analysis window x synthesis window to the normaliser from the read position on.
    void accumulateNormaliser() noexcept;

    Complex* spectrum (int channel) noexcept { return spectra.data() + (size_t) channel * (size_t) bins; }
    const Complex* spectrum (int channel) const noexcept { return spectra.data() + (size_t) channel * (size_t) bins; }

    int fftSize() const noexcept { return (int) n; }
    int binCount() const noexcept { return (int) bins; }
    int blockLength() const noexcept { return (int) block; }
    int intervalLength() const noexcept { return (int) interval; }
    int ringLength() const noexcept { return (int) ringSize; }
    int analysisPeak() const noexcept { return (int) analysisPeakIndex; }
    int synthesisPeak() const noexcept { return (int) synthesisPeakIndex; }
    std::uint64_t writePosition() const noexcept { return writePos; }

    // The input sample written `age` samples before the write position (age 1 is the newest).
    float historySample (int channel, int age) const noexcept
    {
        const auto back = (std::uint64_t) age % ringSize;
        return inputRing[(std::uint64_t) channel * ringSize + (writePos + ringSize - back) % ringSize];
    }
    std::uint64_t readPosition() const noexcept { return readPos; }
    const std::vector<float>& analysisWindow() const noexcept { return analysisWin; }
    const std::vector<float>& synthesisWindow() const noexcept { return synthesisWin; }
    const std::vector<float>& normaliser() const noexcept { return norm; }

private:
    ShiftedRealFft fft;

    std::uint64_t writePos = 0;   // below ringSize
    std::vector<float> inputRing; // inputChannels x ringSize, channel-major

    std::uint64_t readPos = 0;     // below block
    std::vector<float> outputRing; // outputChannels x block, channel-major
    std::vector<float> norm;       // block, shared by every output channel

    std::uint64_t inputChannels = 0, outputChannels = 0, ringSize = 0, block = 0, n = 0, bins = 0, interval = 0;

    std::vector<float> analysisWin, synthesisWin;
    std::uint64_t analysisPeakIndex = 0, synthesisPeakIndex = 0;

    std::vector<Complex> spectra;  // max (inputChannels, outputChannels) x bins, channel-major
    std::vector<float> timeBuffer; // max (N, block)
};

} // namespace spoolbox
