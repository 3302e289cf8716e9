#pragma once

#include "engine/Biquad.h"
#include "engine/MixRenderer.h"
#include "model/BlockSource.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <vector>

namespace spoolbox
{

struct LoudnessResult
{
    double lufs = -1e9; // integrated loudness; -1e9 when nothing measurable was found or cancelled
    float peak = 0.0f;  // highest absolute sample of either channel, up to the point of stopping
    bool cancelled = false;
};

// Integrated loudness after ITU-R BS.1770: K-weighting, 400 ms gating blocks stepping by 100 ms,
// an absolute gate at -70 LKFS and a relative gate 10 LU below the loudness of what passed it.
// Feeding grows a list of 100 ms block powers (about 10 doubles a second); it is meant for a
// worker thread, not for an audio callback.
class LoudnessMeter
{
public:
    static constexpr double nothingMeasured = -1e9;

    void prepare (double rate);
    // Makes room for the block powers of this many frames, so that feeding them does not reallocate.
    void reserve (juce::int64 frames);
    // A null right channel measures a mono signal (the left one, weighted 1).
    void feed (const float* left, const float* right, int numFrames) noexcept;
    double integratedLoudness() const;

    int blockSize() const noexcept { return blockLength; }
    const std::vector<double>& blocks() const noexcept { return blockPowers; }

private:
    Biquad preFilterLeft, preFilterRight, rlbLeft, rlbRight; // the coefficients
    // The two weighting stages' last two inputs and outputs, left and right side by side.
    double weightingState[2][4][2] = {};
    int blockLength = 4800;
    int blockFrames = 0;
    double blockSums[2] = {}; // squares of the weighted left and right channels
    std::vector<double> blockPowers;
};

// Progress of a measurement, 0 to 1; returning false stops it.
using LoudnessProgress = std::function<bool (double fraction)>;

// Produces frames [offset, offset + count) of the programme (count at most measureBlockSize) into
// two buffers; a null right buffer asks for a mono programme's one channel. Returns false when the
// audio could not be produced.
using LoudnessRender = std::function<bool (juce::int64 offset, int count, float* left, float* right)>;

constexpr int measureBlockSize = 4096;

// Measures `frames` frames of a programme at `rate`, produced block by block by `render` (two
// channels, or one when `stereo` is false). Runs on the calling thread. A failed render stops the
// measurement and reports nothing measured. Measuring a stretch of the tape wraps this: it
// renders through a MixRenderer of its own, skipping the renderer's latency first in the mix scope.
LoudnessResult measureRendered (double rate, juce::int64 frames, const LoudnessRender& render,
                                const LoudnessProgress& progress, bool stereo = true);

// Measures a whole BlockSource (one or two channels).
LoudnessResult measureLoudness (const BlockSource& source, const LoudnessProgress& progress = {});

// Measures the timeline range [start, end) of the tape exactly as it would be saved: through a
// MixRenderer of its own in the scope (the track scope renders the track with this id), at the
// take's rate in the take scope and the tape's rate otherwise; in the mix scope the renderer's
// latency is rendered first and dropped. Runs on the calling thread.
LoudnessResult measureLoudness (const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::int64 start,
                                juce::int64 end, const LoudnessProgress& progress = {});

} // namespace spoolbox
