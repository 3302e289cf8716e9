#pragma once

#include "engine/ClipRenderer.h"
#include "engine/Compressor.h"
#include "engine/Equalizer.h"
#include "engine/Reverb.h"
#include "engine/TapeCharacter.h"
#include "engine/TimePitchEngine.h"
#include "model/TapeModel.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace spoolbox
{

// Renders a TapeState snapshot to two float channels for any stretch of the timeline: which
// tracks sound (mute and solo), each track's clips, pitch stage, EQ, compressor, reverb, volume
// and pan, and the master EQ, compressor, tape character and volume. It keeps per-track and
// per-clip signal state so that consecutive calls at consecutive positions join seamlessly; after
// a jump it must be reset. One renderer serves one user on one thread.
//
// Track slots and clip places are built for what a tape uses rather than all up front:
// prepareFor() builds them (it allocates). A renderer that is not real-time does that itself at
// the start of every render(); a real-time one (the player's) never allocates while rendering, so
// its owner calls prepareFor() with each tape before that tape reaches render(). prepareFor() may
// run on another thread than render(), one such thread at a time: it only adds parts that the
// rendering thread cannot see yet and publishes them last.
class MixRenderer
{
public:
    enum Scope : int
    {
        take = 0, // the first track's first clip alone, in the take's time, with the track's pitch stage and reverb
        mix = 1,  // every track through its chain, summed, through the master chain
        track = 2 // one track, chosen by id, through its chain
    };

    static constexpr int trackSlotCount = 32;
    static constexpr int clipPlaceCount = 256;
    static constexpr int sliceFrames = 1024;

    using ClipEngine = spoolbox::ClipEngine;

    struct TrackSlot
    {
        int trackId = 0; // 0 = free
        bool used = false;
        Equalizer eq;
        Compressor comp;
        Reverb reverb;
        TimePitchEngine pitchEngine;
        std::atomic<bool> pitchEngineConfigured { false };
        juce::int64 pitchExpectedPosition = -1;
        float pitchSemitones = 0.0f;
        std::vector<float> pitchInputLeft, pitchInputRight;
        float gainLeft = -1.0f, gainRight = -1.0f;
    };

    MixRenderer();
    ~MixRenderer();

    // Sizes everything for the rate and block size and clears all state (slots and clip places
    // are built again by prepareFor). Allocates.
    void prepare (double rate, int maxFramesPerCall);

    // Builds the track slots, clip places, resamplers and pitch engines that this tape needs and
    // that are not there yet. Never removes any. Allocates; see the class comment for threads.
    void prepareFor (const TapeState& tape);

    // A real-time renderer never builds anything in render().
    void setRealTime (bool isRealTime) noexcept { realTime = isRealTime; }

    // Clears all signal state without resizing.
    void reset() noexcept;

    // Writes exactly min(count, the prepared block size) frames of the scope from position.
    void render (const TapeState& tape, Scope scope, int trackId, juce::int64 position, int count, float* left,
                 float* right);

    float takeTrackPeak (int trackIndex) noexcept;
    float trackGainReduction (int trackIndex) const noexcept;
    float masterGainReduction() const noexcept { return masterComp.gainReduction(); }

    // Frames by which the mix scope lags the timeline (the tape character's delay).
    int latency() const noexcept { return TapeCharacter::delayFor (sampleRate); }

    double getSampleRate() const noexcept { return sampleRate; }
    int maximumBlock() const noexcept { return maxBlock; }
    int inputQueueSize() const noexcept { return clipInputSize; }
    int trackSlotsBuilt() const noexcept { return slotsBuilt.load (std::memory_order_acquire); }
    int clipPlacesBuilt() const noexcept { return clipEnginesBuilt.load (std::memory_order_acquire); }
    const ClipEngine* clipEngine (int place) const noexcept;
    const TrackSlot* trackSlot (int index) const noexcept;

    // A track or master volume in dB as a linear gain (-100 dB or below is silence).
    static float decibelsToGain (float db) noexcept;

private:
    TrackSlot* claimSlot (int trackId) noexcept;
    void initialiseSlot (TrackSlot& slot, int trackId) noexcept;
    void renderTrack (const TapeState& tape, int trackIndex, TrackSlot& slot, juce::int64 position, int n, float* left,
                      float* right, bool audible) noexcept;
    void applyPreview (const TapeState& tape, const Track& t, juce::int64 position, int n, float* left,
                       float* right) const noexcept;
    void raiseTrackPeak (int place, const float* left, const float* right, int n) noexcept;
    void buildSlot (int index);
    // Configures a pitch engine; the index staggers its blocks against the other engines'.
    void buildPitch (TimePitchEngine& engine, int index);

    // Clip rendering (ClipRenderer.cpp).
    void renderTrackPitch (const TapeState& tape, int trackIndex, TrackSlot& slot, juce::int64 position, int n,
                           float* left, float* right, bool singleClip) noexcept;
    void renderTrackClips (const TapeState& tape, int trackIndex, juce::int64 position, int n, float* left,
                           float* right, bool singleClip) noexcept;
    void renderClip (const Track& t, int clipIndex, bool grouped, ClipEngine& ce, juce::int64 position, int n,
                     float* left, float* right) noexcept;
    void resampleGroup (const Track& t, int clipIndex, bool grouped, ClipEngine& ce, juce::int64 position, int n,
                        float* left, float* right) noexcept;
    void renderGroupAudio (const Track& t, int clipIndex, bool grouped, juce::int64 editedPosition, int count,
                           float* left, float* right) noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 0;
    int clipInputSize = 0;
    bool realTime = false;

    std::array<std::unique_ptr<TrackSlot>, trackSlotCount> slots;
    std::atomic<int> slotsBuilt { 0 };
    std::array<std::unique_ptr<ClipEngine>, clipPlaceCount> clipEngines;
    std::atomic<int> clipEnginesBuilt { 0 };

    std::vector<float> trackLeft, trackRight;
    std::vector<float> duplicateLeft, duplicateRight;
    std::vector<float> clipLeft, clipRight;

    Equalizer masterEq;
    Compressor masterComp;
    TapeCharacter tapeCharacter;
    float masterGain = 1.0f;

    std::array<std::atomic<float>, maxTracks> trackPeaks {};
    std::array<std::atomic<float>, maxTracks> trackGainReductions {};

    JUCE_DECLARE_NON_COPYABLE (MixRenderer)
};

} // namespace spoolbox
