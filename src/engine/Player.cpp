/*
 * Plays a tape snapshot from an audio callback while the message thread changes what plays.
 * setTape leaves snapshot, scope and renderer in pending members under adoptLock;
 * getNextAudioBlock takes them up through adopt at the start of a block and puts the old ones in
 * retired slots, which the next setTape empties, so that they are released on the message thread.
 * Transport calls only touch atomics that the callback reads. Audio is rendered at the renderer's
 * rate, resampled when the device differs, then passed through a short gain ramp that hides
 * starts, stops and seeks. Resampled blocks stay silent until prepareToPlay has run.
 */
#include "Player.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace spoolbox
{

namespace
{
// Highest take rate the resampler's buffer is sized for; a faster one gets shorter pieces.
constexpr double highestTakeRate = 768000.0;
constexpr int loopFade = 96;
} // namespace

// Source samples per device sample to allow for: 768000 / 48000 gives 16, while a 384000 Hz device
// would give 2 and gets the floor of 4.
double Player::largestRatio (double rate) noexcept
{
    return std::max (4.0, highestTakeRate / rate);
}

Player::Player()
    : bufferLeft ((size_t) renderBlock, 0.0f), bufferRight ((size_t) renderBlock, 0.0f), timeline (*this),
      resampler (&timeline, false, 2)
{
    for (auto& p : trackPeaks)
        p.store (0.0f);
    for (auto& g : trackGainReductions)
        g.store (0.0f);
}

Player::~Player() = default;

// ---------------------------------------------------------------------------------------------
// Message thread.

void Player::lockForHandOver() noexcept
{
    for (;;)
    {
        int expected = 0;
        if (adoptLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
}

void Player::setTape (TapeState::Ptr snapshot, MixRenderer::Scope newScope)
{
    double wanted = 48000.0;
    if (snapshot != nullptr)
    {
        wanted = snapshot->rate;
        if (newScope == MixRenderer::take && ! snapshot->tracks.empty() &&
            snapshot->tracks.front().firstClip.take != nullptr)
            wanted = snapshot->tracks.front().firstClip.take->sampleRate;
    }
    if (! std::isfinite (wanted) || wanted <= 0.0)
        wanted = 48000.0;

    std::unique_ptr<MixRenderer> made;
    if (! juce::approximatelyEqual (wanted, rendererRate))
    {
        made = std::make_unique<MixRenderer>();
        made->setRealTime (true);
        made->prepare (wanted, renderBlock);
        rendererRate = wanted;
    }

    // Every renderer that may render this snapshot is built for it before the snapshot is handed
    // over, here on the message thread, so the audio thread never has to.
    if (snapshot != nullptr)
    {
        if (made != nullptr)
            made->prepareFor (*snapshot);
        // adopt moves these pointers on the audio thread, so they are read under the lock; the
        // slow growing happens outside it, since adopt skips a block's hand-over while the lock is
        // held.
        lockForHandOver();
        MixRenderer* const current = renderer.get();
        MixRenderer* const waiting = made != nullptr ? nullptr : pendingRenderer.get();
        unlock();
        // Only this thread ever deletes a renderer, so both stay valid while they grow.
        if (current != nullptr)
            current->prepareFor (*snapshot);
        if (waiting != nullptr)
            waiting->prepareFor (*snapshot);
    }

    TapeState::Ptr previousPending;
    std::unique_ptr<MixRenderer> untaken, collected;
    std::array<TapeState::Ptr, retiredSlots> released;

    lockForHandOver();
    previousPending = std::move (pendingTape);
    pendingTape = std::move (snapshot);
    pendingScope = newScope;
    if (made != nullptr)
    {
        untaken = std::move (pendingRenderer);
        pendingRenderer = std::move (made);
    }
    collected = std::move (retiredRenderer);
    for (size_t i = 0; i < retired.size(); ++i)
        released[i] = std::move (retired[i]);
    unlock();
    // The moved-out snapshots and renderers are released here, outside the lock.
}

void Player::play (juce::int64 start, juce::int64 stop)
{
    reachedEnd.store (false);
    if (playing.load())
    {
        // The stop is stored before the seek, because the audio thread acts on the seek and then
        // fetches the stop that goes with it.
        pendingStop.store (stop);
        pendingSeek.store (start);
    }
    else
    {
        // No jump has to be faded first, so the stop applies at once; clearing pendingStop keeps
        // an older one from arriving with a later seek.
        stopPosition.store (stop);
        pendingStop.store (-1);
        pendingSeek.store (start);
        restart.store (true);
        playing.store (true);
    }
}

void Player::stop()
{
    playing.store (false);
}

void Player::setPosition (juce::int64 target)
{
    if (playing.load())
    {
        pendingStop.store (-1);
        pendingSeek.store (target);
    }
    else
    {
        position.store (target);
    }
}

void Player::setStopPosition (juce::int64 stop)
{
    // While a seek waits, the old position is still fading out, so the new stop must take effect
    // with the jump and not before.
    if (pendingSeek.load() >= 0)
        pendingStop.store (stop);
    else
        stopPosition.store (stop);
}

void Player::setLoop (bool on, juce::Range<juce::int64> range)
{
    loopStart.store (range.getStart());
    loopEnd.store (range.getEnd());
    // With at least 385 samples the two edge fades of 95 samples each cannot overlap.
    loopOn.store (on && range.getLength() >= 385);
}

float Player::takeTrackPeak (int trackIndex) noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0.0f;
    return trackPeaks[(size_t) trackIndex].exchange (0.0f);
}

float Player::trackGainReduction (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0.0f;
    return trackGainReductions[(size_t) trackIndex].load();
}

// ---------------------------------------------------------------------------------------------
// Audio device thread.

void Player::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    deviceRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    preparedBlock = std::max (1, samplesPerBlockExpected);
    // Sized for the fastest ratio any tape can ask, so the resampler never grows its buffer on
    // the audio thread; device blocks longer than the one prepared for go through it in pieces.
    resampler.setResamplingRatio (largestRatio (deviceRate));
    resampler.prepareToPlay (preparedBlock, deviceRate);
    resampler.setResamplingRatio (ratio);
}

void Player::releaseResources()
{
    resampler.releaseResources();
    preparedBlock = 0;
}

void Player::adopt() noexcept
{
    int expected = 0;
    // One try only: the audio thread must not wait, and what is pending is still there at the next
    // block.
    if (! adoptLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    // The old tape needs a free slot so that its last reference is not dropped on this thread;
    // with all slots full the old tape plays on until setTape empties them. pendingTape is copied,
    // not moved, so the next block finds both equal and does nothing.
    if (pendingTape != tape)
    {
        for (auto& slot : retired)
        {
            if (slot == nullptr)
            {
                slot = std::move (tape);
                tape = pendingTape;
                break;
            }
        }
    }
    scope = pendingScope;
    if (pendingRenderer != nullptr && retiredRenderer == nullptr)
    {
        retiredRenderer = std::move (renderer);
        renderer = std::move (pendingRenderer);
        resetNeeded = true;
    }
    unlock();
}

void Player::pullThroughResampler (const juce::AudioSourceChannelInfo& info)
{
    if (preparedBlock <= 0)
        return;
    // Pieces that fit the buffer prepared for the largest ratio, even at a faster one (then the
    // pieces are shorter; beyond what one frame can take the block stays silent).
    const double room = preparedBlock * largestRatio (deviceRate);
    // With 512 samples prepared at 48000 Hz, room is 512 x 16 = 8192: a ratio of 2 allows the full
    // 512, a ratio of 32 only 256.
    const int piece = (int) std::min<double> (preparedBlock, std::floor (room / ratio));
    if (piece < 1)
        return;
    for (int done = 0; done < info.numSamples;)
    {
        const int k = std::min (piece, info.numSamples - done);
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (info.buffer, info.startSample + done, k));
        done += k;
    }
}

void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals; // for the resampler's filter; the renderer sets its own
    adopt();
    info.clearActiveBufferRegion();
    if (tape == nullptr || renderer == nullptr)
    {
        rampGain = 0.0f;
        return;
    }

    if (restart.exchange (false))
    {
        rampGain = 0.0f;
        if (preparedBlock > 0)
            resampler.flushBuffers();
        resetNeeded = true;
        const juce::int64 start = pendingSeek.exchange (-1);
        if (start >= 0)
            position.store (start);
    }
    else if (! playing.load() && rampGain <= 0.0f)
    {
        // A stop takes effect here only once the ramp is down; until then blocks are still
        // rendered to fade out.
        return;
    }

    const double newRatio = renderer->getSampleRate() / deviceRate;
    if (! juce::approximatelyEqual (newRatio, ratio))
    {
        ratio = newRatio;
        resampler.setResamplingRatio (ratio);
        if (preparedBlock > 0)
            resampler.flushBuffers();
    }

    if (resetNeeded)
    {
        renderer->reset();
        resetNeeded = false;
    }

    // A pending seek stays in pendingSeek until the jump, where the timeline (which must not stop
    // playback at the end while a seek waits) and the message thread can see it.
    const juce::int64 seekTarget = pendingSeek.load();
    // A waiting seek also pulls the gain to 0, so that the jump happens in silence.
    const float target = playing.load() && seekTarget < 0 ? 1.0f : 0.0f;

    if (juce::approximatelyEqual (ratio, 1.0))
        renderTimeline (info);
    else
        pullThroughResampler (info);

    auto* buffer = info.buffer;
    const int channels = buffer->getNumChannels();
    // Full ramp in 4 ms: at 48000 Hz a step of 1/192, about 192 samples.
    const float step = (float) (1.0 / (deviceRate * 0.004));
    if (! (rampGain == 1.0f && target == 1.0f))
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            // The clamps land exactly on 0 or 1, which the comparisons with those values rely on.
            if (rampGain < target)
                rampGain = std::min (target, rampGain + step);
            else if (rampGain > target)
                rampGain = std::max (target, rampGain - step);
            for (int c = 0; c < channels; ++c)
                buffer->getWritePointer (c, info.startSample)[i] *= rampGain;
        }
    }

    if (seekTarget >= 0 && rampGain <= 0.0f)
    {
        // The fade-out is complete: jump, unless a newer seek came meanwhile (it jumps next block).
        juce::int64 expected = seekTarget;
        if (pendingSeek.compare_exchange_strong (expected, -1))
        {
            // -1 means the seek brought no stop of its own, and the present one stays.
            const juce::int64 newStop = pendingStop.exchange (-1);
            if (newStop >= 0)
                stopPosition.store (newStop);
            position.store (seekTarget);
            if (preparedBlock > 0)
                resampler.flushBuffers();
            resetNeeded = true;
        }
    }

    if (channels > 0)
    {
        const float* left = buffer->getReadPointer (0, info.startSample);
        const float* right = channels > 1 ? buffer->getReadPointer (1, info.startSample) : left;
        meter.measure (left, right, info.numSamples);
    }
}

void Player::renderTimeline (const juce::AudioSourceChannelInfo& info)
{
    if (tape == nullptr || renderer == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    auto* buffer = info.buffer;
    const int channels = buffer->getNumChannels();
    juce::int64 pos = position.load();
    const juce::int64 stopAt = stopPosition.load();
    const bool loopEnabled = loopOn.load();
    const juce::int64 ls = loopStart.load();
    const juce::int64 le = loopEnd.load();
    // Decided once per call: a position outside the range plays on to the stop position, while one
    // exactly at the loop end wraps to its start.
    const bool looping = loopEnabled && ls <= pos && pos <= le;
    const juce::int64 end = looping ? le : stopAt;

    int offset = 0;
    bool endNoted = false;
    while (offset < info.numSamples)
    {
        if (looping && pos >= le)
            pos = ls;
        // With a loop end at 1000 and pos at 900, at most 100 samples are rendered before the
        // wrap.
        const juce::int64 len =
            std::min<juce::int64> ({ (juce::int64) (info.numSamples - offset), (juce::int64) renderBlock, end - pos });
        if (len <= 0)
        {
            // A waiting seek is about to move the position, so the end reached during its fade-out
            // must not stop playback.
            if (pendingSeek.load() < 0)
                endNoted = true;
            break;
        }
        const int n = (int) len;
        renderer->render (*tape, scope, 0, pos, n, bufferLeft.data(), bufferRight.data());

        if (looping)
        {
            for (int k = 0; k < n; ++k)
            {
                const juce::int64 at = pos + k;
                // The distance to the nearer loop edge sets the gain: the first and last samples
                // get 1/96, the second 2/96, and from the 96th on it is full, so the wrap happens
                // near silence.
                const juce::int64 edge = std::min<juce::int64> ({ loopFade, at - ls + 1, le - at });
                if (edge < loopFade)
                {
                    const float g = (float) edge / (float) loopFade;
                    bufferLeft[(size_t) k] *= g;
                    bufferRight[(size_t) k] *= g;
                }
            }
        }

        for (int c = 0; c < channels; ++c)
        {
            float* out = buffer->getWritePointer (c, info.startSample + offset);
            if (c == 0)
                std::copy_n (bufferLeft.data(), n, out);
            else if (c == 1)
                std::copy_n (bufferRight.data(), n, out);
            else
                std::fill_n (out, n, 0.0f);
        }
        pos += n;
        offset += n;
    }

    if (offset < info.numSamples)
        for (int c = 0; c < channels; ++c)
            std::fill_n (buffer->getWritePointer (c, info.startSample + offset), info.numSamples - offset, 0.0f);
    position.store (pos);

    // exchange reports the end only when playback was still on, so a stop from the message thread
    // does not count as reaching it.
    if (endNoted && playing.exchange (false))
        reachedEnd.store (true);

    const int meteredTracks = std::min ((int) tape->tracks.size(), maxTracks);
    for (int i = 0; i < meteredTracks; ++i)
    {
        const float peak = renderer->takeTrackPeak (i);
        auto& stored = trackPeaks[(size_t) i];
        // Keeps the maximum: takeTrackPeak may clear the value in between, in which case the
        // failed exchange reloads old and the test runs again.
        float old = stored.load();
        while (peak > old && ! stored.compare_exchange_weak (old, peak))
        {
        }
        trackGainReductions[(size_t) i].store (renderer->trackGainReduction (i));
    }
    masterGainReduction.store (renderer->masterGainReduction());
}

} // namespace spoolbox
