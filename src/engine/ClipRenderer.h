#pragma once

#include "engine/SincResampler.h"
#include "engine/TimePitchEngine.h"
#include "model/TapeModel.h"

#include <atomic>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace spoolbox
{

// The resampling and keep-tempo pitch state of one clip place of a MixRenderer. Its heavy parts
// (the input queues of the resampler, the pitch engine and its work arrays) exist only once a
// clip at this place needs them: the owner builds them off the audio thread and raises the
// matching ready flag last, so that the rendering thread never touches a part being built.
struct ClipEngine
{
    // Keep-tempo pitch stage.
    TimePitchEngine engine;
    std::atomic<bool> pitchReady { false };
    juce::int64 expectedPosition = -1;
    float semitones = 0.0f;
    std::vector<float> workLeft, workRight, discardLeft, discardRight;

    // Resampler.
    std::atomic<bool> resamplerReady { false };
    std::uint64_t fingerprint = 0;
    const Take* take = nullptr;
    juce::int64 clipStart = 0;
    double ratio = 0.0;
    bool running = false;
    juce::int64 nextPosition = 0;
    juce::int64 readPosition = 0;
    int queued = 0;
    std::vector<float> queueLeft, queueRight;
    SincResampler interpolatorLeft, interpolatorRight;

    // Back to the state of a fresh start (allocates and frees nothing).
    void resetSignal() noexcept;
};

// What clip rendering needs to know of clips, shared by the renderer and its preparation.
namespace clips
{
// Below this many semitones a keep-tempo pitch counts as none.
constexpr float pitchThreshold = 0.0001f;
// The interpolator's delay in input frames.
constexpr int interpolatorLatency = 100;
// The largest speed ratio the interpolators run at.
constexpr double maxRatio = 384.0;

// The clip's own keep-tempo pitch in semitones, 0 when it has none.
float clipPitch (const Clip& c) noexcept;
// The track's keep-tempo pitch in semitones (clamped to -12..12), 0 when it has none.
float trackPitch (const TrackMix& m) noexcept;
bool hasPitch (float semitones) noexcept;
// A ratio the resampler can play: finite and above 0. Others play silence.
bool playableRatio (double ratio) noexcept;
// True when the ratio is so close to 1 that the clip bypasses the resampler.
bool unitRatio (double ratio) noexcept;
// Same take, placement, pitch and speed: the halves of a split clip, rendered as one.
bool sameGroup (const Clip& a, const Clip& b) noexcept;
// A hash of everything about the clip that changes its edited audio or its placement.
std::uint64_t fingerprint (const Clip& c, double clampedRatio) noexcept;
} // namespace clips

} // namespace spoolbox
