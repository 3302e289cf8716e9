#pragma once

#include "engine/LevelMeter.h"
#include "engine/MixRenderer.h"
#include "model/TapeModel.h"

#include <array>
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

namespace spoolbox
{

// Plays the published tape on the audio output: an AudioSource behind the device's source
// player. The message thread hands it snapshots and drives play, stop, seek, stop position and
// loop; the device's callback thread renders through one MixRenderer at the rate of what is
// played and resamples that to the device's rate. The callback never blocks, allocates or frees:
// snapshots and renderers are taken over with a try-lock, and what it gives up is parked until
// the message thread's next hand-over releases it.
class Player : public juce::AudioSource
{
public:
    Player();
    ~Player() override;

    // Audio device thread.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    // Renders a block at the renderer's rate (directly, or pulled by the resampler).
    void renderTimeline (const juce::AudioSourceChannelInfo& info);

    // Message thread.
    void setTape (TapeState::Ptr snapshot, MixRenderer::Scope newScope);
    void play (juce::int64 start, juce::int64 stop);
    void stop();
    void setPosition (juce::int64 target);
    void setStopPosition (juce::int64 stop);
    // Loops [start, end) when on and the range is longer than 384 samples.
    void setLoop (bool on, juce::Range<juce::int64> range);
    float takeTrackPeak (int trackIndex) noexcept;
    float trackGainReduction (int trackIndex) const noexcept;

    // Renderer rate of the last renderer made (0 before the first hand-over).
    double currentRendererRate() const noexcept { return rendererRate; }

    // Shared with the message thread; timeline samples at the renderer's rate.
    std::atomic<bool> playing { false };
    std::atomic<bool> reachedEnd { false };
    std::atomic<juce::int64> position { 0 };
    std::atomic<juce::int64> stopPosition { 0 };
    std::atomic<juce::int64> pendingSeek { -1 };
    std::atomic<juce::int64> pendingStop { -1 };
    std::atomic<bool> restart { false };
    std::atomic<bool> loopOn { false };
    std::atomic<juce::int64> loopStart { 0 };
    std::atomic<juce::int64> loopEnd { 0 };

    LevelMeter meter;
    std::array<std::atomic<float>, maxTracks> trackPeaks {};
    std::array<std::atomic<float>, maxTracks> trackGainReductions {};
    std::atomic<float> masterGainReduction { 0.0f };

    static constexpr int renderBlock = 2048;
    static constexpr int retiredSlots = 8;
    // The fastest take (768000 Hz) against the device's rate, never below 4.
    static double largestRatio (double deviceRate) noexcept;

private:
    class TimelineSource : public juce::AudioSource
    {
    public:
        explicit TimelineSource (Player& p) : player (p) {}
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { player.renderTimeline (info); }

    private:
        Player& player;
    };

    void lockForHandOver() noexcept;
    void unlock() noexcept { adoptLock.store (0, std::memory_order_release); }
    void adopt() noexcept;
    void pullThroughResampler (const juce::AudioSourceChannelInfo& info);

    // Hand-over, guarded by adoptLock.
    std::atomic<int> adoptLock { 0 };
    TapeState::Ptr pendingTape;
    std::array<TapeState::Ptr, retiredSlots> retired;
    MixRenderer::Scope pendingScope = MixRenderer::take;
    std::unique_ptr<MixRenderer> pendingRenderer;
    std::unique_ptr<MixRenderer> retiredRenderer;
    double rendererRate = 0.0; // message thread

    // Audio thread.
    TapeState::Ptr tape;
    MixRenderer::Scope scope = MixRenderer::take;
    std::unique_ptr<MixRenderer> renderer;
    std::vector<float> bufferLeft, bufferRight;
    TimelineSource timeline;
    juce::ResamplingAudioSource resampler;
    double deviceRate = 48000.0;
    double ratio = 1.0;
    int preparedBlock = 0;
    float rampGain = 0.0f;
    bool resetNeeded = false;
    juce::int64 takenSeek = -1; // the seek the current block is fading out for

    JUCE_DECLARE_NON_COPYABLE (Player)
};

} // namespace spoolbox
