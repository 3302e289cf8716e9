#include "Player.h"

// Stand-in bodies: the player keeps what it is told and plays silence.

namespace spoolbox
{

Player::Player() = default;
Player::~Player() = default;

void Player::prepareToPlay (int, double) {}
void Player::releaseResources() {}

void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
}

void Player::setTape (TapeState::Ptr snapshot, MixRenderer::Scope scope)
{
    pendingTape = std::move (snapshot);
    pendingScope = scope;
}

void Player::play (juce::int64 start, juce::int64 stop)
{
    reachedEnd = false;
    stopPosition = stop;
    position = start;
    playing = true;
}

void Player::stop()
{
    playing = false;
}

void Player::setPosition (juce::int64 target)
{
    position = target;
}

void Player::setStopPosition (juce::int64 stop)
{
    stopPosition = stop;
}

void Player::setLoop (bool, juce::Range<juce::int64>) {}

} // namespace spoolbox
