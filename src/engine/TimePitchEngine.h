#pragma once

#include "engine/Stft.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace spoolbox
{

// Spectral pitch shifter and time stretcher. Each block it analyses the newest input, finds the
// spectral peaks, maps every output bin to a position in the input spectrum that moves the peaks
// to their new frequencies, and builds output phases from the previous output block (prediction
// in time) locked to the neighbouring bins (prediction across frequency). Pitch changes without
// resampling, so with equal input and output counts the timing is kept and the output lags the
// input by latency() samples.
//
// configure allocates and must run once before use, followed by reset. process never allocates
// and takes no lock; an engine belongs to one thread at a time.
class TimePitchEngine
{
public:
    using Complex = std::complex<float>;

    struct BinState
    {
        Complex input;         // this block's spectrum
        Complex previousInput; // the spectrum one interval earlier
        Complex output;        // the latest synthesised spectrum, later its prediction
        float energy = 0.0f;   // |input|^2
    };

    struct MappedBin
    {
        float energy = 0.0f; // the channel's input energy at the bin's source position
        Complex input;       // the channel's input spectrum there
    };

    struct BinMapEntry
    {
        float sourceBin = 0.0f; // position in the input spectrum that feeds this output bin
        float density = 1.0f;   // input bins per output bin there
    };

    struct SpectralPeak
    {
        float inputBin = 0.0f;  // energy centroid of the peak in the input spectrum
        float outputBin = 0.0f; // where the peak goes in the output spectrum
    };

    // Seeds the random generator from the platform's nondeterministic source.
    TimePitchEngine();

    // Channel count, block length and interval between blocks, in samples (values below 1 are
    // raised to 1, an interval above the block is lowered to it). Allocates.
    void configure (int channels, int blockSamples, int intervalSamples);

    // Clears all signal state; keeps the configuration, the pitch and the random generator.
    void reset() noexcept;

    void setSemitones (float semitones) noexcept;

    // Moves the engine's first block after each reset this many output samples later (taken
    // modulo the interval), so that engines running side by side do their heavy blocks in
    // different callbacks instead of all in the same one.
    void setBlockPhase (int samples) noexcept;

    // Consumes inputCount samples of each channel and produces outputCount samples of each
    // channel. Input and output must not overlap.
    void process (const float* const* input, int inputCount, float* const* output, int outputCount) noexcept;

    // Delay in samples between input and output when the counts are equal: the block length.
    int latency() const noexcept;

    // Restarts the random generator from a fixed seed, so that a run can be repeated exactly.
    void setRandomSeed (std::uint32_t seed) { random.seed (seed); }

    float pitchFactorValue() const noexcept { return pitchFactor; }
    int channelCount() const noexcept { return channels; }
    int bins() const noexcept { return binCount; }
    int blockLength() const noexcept { return stft.blockLength(); }
    int intervalLength() const noexcept { return stft.intervalLength(); }
    bool bypassing() const noexcept { return ! wasSounding; }
    bool mapIsActive() const noexcept { return mapActive; }
    const std::vector<BinMapEntry>& map() const noexcept { return binMap; }
    const std::vector<SpectralPeak>& spectralPeaks() const noexcept { return peaks; }
    int peakCount() const noexcept { return peakTotal; }

private:
    void runBlock (const float* const* input, int& written, int position) noexcept;
    void buildMap() noexcept;
    void predictInTime() noexcept;
    void lockPhases() noexcept;
    void clearBins() noexcept;
    float draw() noexcept;

    std::uint64_t outputSinceBlock = ~std::uint64_t { 0 };
    std::uint64_t blockPhase = 0;
    bool newInput = false, inputJumped = false, mapActive = false;
    float timeFactor = 0.0f;
    std::uint64_t silentSamples = 0;
    bool wasSounding = true;
    float pitchFactor = 1.0f;

    Stft stft;
    int channels = 0;
    int binCount = 0;
    std::int64_t lastBlockInput = -1;

    std::vector<BinState> binStates; // channels x binCount, channel-major
    std::vector<SpectralPeak> peaks; // fixed size; the first peakTotal entries are in use
    int peakTotal = 0;
    std::vector<float> energySum, smoothedEnergy;
    std::vector<BinMapEntry> binMap;
    std::vector<MappedBin> mappedBins; // channels x binCount, channel-major
    std::vector<Complex> phaseStep;    // per bin: the centre frequency's turn over one interval
    // lockPhases' terms that do not wait on the bins locked before: per bin, the loudest
    // channel, the weights of the two lower neighbours and the two upper neighbours' terms.
    struct LockTerms
    {
        Complex below, belowFar, above, aboveFar;
        int loudest = 0;
    };
    std::vector<LockTerms> lockTerms;

    std::mt19937 random;
    float smoothingState = 0.0f;
};

} // namespace spoolbox
