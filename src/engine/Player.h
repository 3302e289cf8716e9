#pragma once

// Stand-in for the player, with the members the Session calls. It plays silence; the real
// player arrives with the playback engine and replaces this file and Player.cpp.

#include "engine/MixRenderer.h"
#include "session/TapeModel.h"

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

namespace spoolbox
{

class Player : public juce::AudioSource
{
public:
    Player();
    ~Player() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread.
    void setTape (TapeState::Ptr snapshot, MixRenderer::Scope scope);
    void play (juce::int64 start, juce::int64 stop);
    void stop();
    void setPosition (juce::int64 target);
    void setStopPosition (juce::int64 stop);
    void setLoop (bool on, juce::Range<juce::int64> range);

    std::atomic<bool> playing{false};
    std::atomic<bool> reachedEnd{false};
    std::atomic<juce::int64> position{0};
    std::atomic<juce::int64> stopPosition{0};

private:
    TapeState::Ptr pendingTape;
    MixRenderer::Scope pendingScope = MixRenderer::take;

    JUCE_DECLARE_NON_COPYABLE (Player)
};

} // namespace spoolbox
