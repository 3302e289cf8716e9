/*
 * Turns a tape snapshot into two channels of samples, slice by slice: tracks run through their own
 * chains and are summed through the master chain. prepare sets the sizes and drops what was built
 * before, prepareFor adds the slots and clip engines a tape needs, and render claims a slot per
 * track and leaves the clip work to renderTrackPitch. Slots carry effect and gain state from slice
 * to slice, keyed by track id. A stored gain of -1 means not started, so the first slice begins at
 * its target without a fade.
 */
#include "MixRenderer.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
// Multiplies h samples by a gain moving from a to b, the last sample getting b exactly.
void ramp (float* x, int h, float a, float b) noexcept
{
    // The gain steps before the first sample is scaled: from 0 to 1 over 4 samples it gives 0.25,
    // 0.5, 0.75, 1. The next ramp can then start from b.
    if (a != b)
    {
        const float step = (b - a) / (float) h;
        for (int i = 0; i < h; ++i)
            x[i] *= a + (float) (i + 1) * step;
    }
    else if (b != 1.0f)
    {
        for (int i = 0; i < h; ++i)
            x[i] *= b;
    }
}

float highest (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    return peak;
}

int pitchBlock (double rate)
{
    return (int) (0.12f * (float) rate);
}

int pitchInterval (double rate)
{
    return (int) (0.03f * (float) rate);
}
} // namespace

float MixRenderer::decibelsToGain (float db) noexcept
{
    // -20 dB gives 0.1. The floor gives an exact 0, which renderTrack compares against to skip
    // silent tracks; the power alone would leave 0.00001 at -100 dB.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

MixRenderer::MixRenderer()
{
    for (auto& p : trackPeaks)
        p.store (0.0f);
    for (auto& g : trackGainReductions)
        g.store (0.0f);
}

MixRenderer::~MixRenderer() = default;

void MixRenderer::prepare (double rate, int maxFramesPerCall)
{
    sampleRate = rate;
    maxBlock = std::max (1, maxFramesPerCall);
    // Bounds the source frames needed per output frame: at 48 kHz the first limit is 64, and
    // clips::maxRatio may lower it. The resampler queues are sized from it for the longest slice.
    const double widest = std::min (3072000.0 / sampleRate, clips::maxRatio);
    clipInputSize = (int) std::ceil (std::min (maxBlock, sliceFrames) * widest) + 1536;

    trackLeft.assign ((size_t) maxBlock, 0.0f);
    trackRight.assign ((size_t) maxBlock, 0.0f);
    for (auto* v : { &duplicateLeft, &duplicateRight, &clipLeft, &clipRight })
        v->assign ((size_t) sliceFrames, 0.0f);

    // Everything built for another rate or block size goes; prepareFor builds it again.
    slotsBuilt.store (0, std::memory_order_release);
    clipEnginesBuilt.store (0, std::memory_order_release);
    for (auto& s : slots)
        s.reset();
    for (auto& e : clipEngines)
        e.reset();

    masterEq.prepare (sampleRate);
    masterComp.prepare (sampleRate);
    tapeCharacter.prepare (sampleRate);
    reset();
}

void MixRenderer::buildPitch (TimePitchEngine& engine, int index)
{
    const int interval = pitchInterval (sampleRate);
    engine.configure (2, pitchBlock (sampleRate), interval);
    // 7 shares no factor with 16, so 16 indexes in a row get 16 different phases: with an interval
    // of 1440, indexes 0, 1, 2 and 3 get 0, 630, 1260 and 450.
    engine.setBlockPhase ((int) ((juce::int64) (index * 7 % 16) * interval / 16));
    engine.reset();
}

// The slot's pitch engine is left unconfigured here, because prepareFor sets it up once a tape
// uses track pitch.
void MixRenderer::buildSlot (int index)
{
    auto slot = std::make_unique<TrackSlot>();
    slot->eq.prepare (sampleRate);
    slot->comp.prepare (sampleRate);
    slot->reverb.prepare (sampleRate);
    slots[(size_t) index] = std::move (slot);
}

void MixRenderer::prepareFor (const TapeState& tape)
{
    if (maxBlock <= 0)
        return;

    // Track slots: a track keeps its slot by id, and a slot is given up only at the end of a mix
    // slice without its track. Two per track leave a fresh slot for every new id even when the
    // whole tape changed (at most 16 tracks) before the next slice.
    const int slotsWanted = std::min (2 * (int) tape.tracks.size(), trackSlotCount);
    int built = slotsBuilt.load (std::memory_order_relaxed);
    if (slotsWanted > built)
    {
        for (int i = built; i < slotsWanted; ++i)
            buildSlot (i);
        // The release store comes after the slots are complete and pairs with the acquire load in
        // claimSlot: a renderer that sees the new count also sees finished slots. Raising it
        // earlier would expose empty pointers.
        slotsBuilt.store (slotsWanted, std::memory_order_release);
        built = slotsWanted;
    }

    // Any track may claim any slot, so a pitch stage on one track needs an engine in every slot.
    const bool anyTrackPitch =
        std::any_of (tape.tracks.begin(), tape.tracks.end(),
                     [] (const Track& t) { return clips::hasPitch (clips::trackPitch (t.mix)); });
    if (anyTrackPitch)
    {
        for (int i = 0; i < built; ++i)
        {
            auto& slot = *slots[(size_t) i];
            if (slot.pitchEngineConfigured.load (std::memory_order_acquire))
                continue;
            buildPitch (slot.pitchEngine, i);
            slot.pitchInputLeft.assign ((size_t) sliceFrames, 0.0f);
            slot.pitchInputRight.assign ((size_t) sliceFrames, 0.0f);
            // Set last, after the engine and its buffers, because initialiseSlot takes this flag
            // as leave to touch the engine.
            slot.pitchEngineConfigured.store (true, std::memory_order_release);
        }
    }

    // Clip places: one per clip of the tape, in tape order.
    const int placesWanted = std::min (tape.clipCount(), clipPlaceCount);
    int places = clipEnginesBuilt.load (std::memory_order_relaxed);
    if (placesWanted > places)
    {
        for (int i = places; i < placesWanted; ++i)
            clipEngines[(size_t) i] = std::make_unique<ClipEngine>();
        clipEnginesBuilt.store (placesWanted, std::memory_order_release);
        places = placesWanted;
    }

    // Resamplers and pitch engines, for the clips that need them.
    int place = 0;
    for (const auto& t : tape.tracks)
    {
        const float trackFactor = t.mix.rateFactor();
        // The place runs on across tracks: with 2 and 3 clips, the second track's clips hold
        // places 2 to 4. Queues and engines stay with the place when another tape puts a different
        // clip there.
        for (int i = 0; i < t.clipCount() && place < places; ++i, ++place)
        {
            const Clip& c = t.clip (i);
            auto& ce = *clipEngines[(size_t) place];
            const double g = c.resampleRatio (sampleRate, trackFactor);
            if (clips::playableRatio (g) && ! clips::unitRatio (g) &&
                ! ce.resamplerReady.load (std::memory_order_acquire))
            {
                ce.queueLeft.assign ((size_t) clipInputSize, 0.0f);
                ce.queueRight.assign ((size_t) clipInputSize, 0.0f);
                ce.resamplerReady.store (true, std::memory_order_release);
            }
            if (clips::hasPitch (clips::clipPitch (c)) && ! ce.pitchReady.load (std::memory_order_acquire))
            {
                buildPitch (ce.engine, place);
                for (auto* v : { &ce.workLeft, &ce.workRight, &ce.discardLeft, &ce.discardRight })
                    v->assign ((size_t) sliceFrames, 0.0f);
                ce.pitchReady.store (true, std::memory_order_release);
            }
        }
    }
}

void MixRenderer::reset() noexcept
{
    const int places = clipEnginesBuilt.load (std::memory_order_acquire);
    for (int i = 0; i < places; ++i)
        clipEngines[(size_t) i]->resetSignal();

    const int built = slotsBuilt.load (std::memory_order_acquire);
    for (int i = 0; i < built; ++i)
    {
        auto& slot = *slots[(size_t) i];
        // Free slots are skipped, since claimSlot clears a slot when it hands it out.
        if (slot.trackId != 0)
            initialiseSlot (slot, slot.trackId);
    }

    masterEq.reset();
    masterComp.reset();
    tapeCharacter.reset();
    // Real gains are never negative, so -1 tells render to take the next target at once instead of
    // ramping to it.
    masterGain = -1.0f;
}

// Clears the signal state a previous track or position left behind. It serves both a new owner and
// reset, which passes the slot's own id.
void MixRenderer::initialiseSlot (TrackSlot& slot, int trackId) noexcept
{
    slot.trackId = trackId;
    if (slot.pitchEngineConfigured.load (std::memory_order_acquire))
        slot.pitchEngine.reset();
    slot.pitchExpectedPosition = -1;
    slot.eq.reset();
    slot.comp.reset();
    slot.reverb.clear();
    slot.gainLeft = slot.gainRight = -1.0f;
}

// Looks for the track's own slot before any free one: if slot 0 is free and slot 1 belongs to
// track 7, track 7 must get slot 1 back or lose its state. Id 0 marks a free slot, so a track's id
// must not be 0.
MixRenderer::TrackSlot* MixRenderer::claimSlot (int trackId) noexcept
{
    const int built = slotsBuilt.load (std::memory_order_acquire);
    if (built == 0)
        return nullptr;
    for (int i = 0; i < built; ++i)
        if (slots[(size_t) i]->trackId == trackId)
            return slots[(size_t) i].get();
    for (int i = 0; i < built; ++i)
    {
        auto& slot = *slots[(size_t) i];
        if (slot.trackId == 0)
        {
            initialiseSlot (slot, trackId);
            return &slot;
        }
    }
    return slots[0].get();
}

const MixRenderer::ClipEngine* MixRenderer::clipEngine (int place) const noexcept
{
    if (place < 0 || place >= clipEnginesBuilt.load (std::memory_order_acquire))
        return nullptr;
    return clipEngines[(size_t) place].get();
}

const MixRenderer::TrackSlot* MixRenderer::trackSlot (int index) const noexcept
{
    if (index < 0 || index >= slotsBuilt.load (std::memory_order_acquire))
        return nullptr;
    return slots[(size_t) index].get();
}

// Reading swaps in 0, so each call returns the highest peak since the one before. The swap is
// atomic, so a peak raised meanwhile counts for this call or the next.
float MixRenderer::takeTrackPeak (int trackIndex) noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0.0f;
    return trackPeaks[(size_t) trackIndex].exchange (0.0f);
}

float MixRenderer::trackGainReduction (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= maxTracks)
        return 0.0f;
    return trackGainReductions[(size_t) trackIndex].load();
}

void MixRenderer::raiseTrackPeak (int place, const float* left, const float* right, int n) noexcept
{
    auto& stored = trackPeaks[(size_t) place];
    const float peak = highest (left, right, n);
    float old = stored.load();
    // A failed exchange loads the current value into old. If 0.5 is stored, the new peak is 0.8
    // and a reader takes the 0.5 just then, old becomes 0 and the next try stores 0.8.
    while (peak > old && ! stored.compare_exchange_weak (old, peak))
    {
    }
}

void MixRenderer::applyPreview (const TapeState& tape, const Track& t, juce::int64 position, int n, float* left,
                                float* right) const noexcept
{
    const auto& p = tape.preview;
    if (p.trackId != t.id || p.end <= p.start)
        return;
    // Only the overlap is scaled: a slice of 512 frames from 1000 and a preview from 1200 to 2000
    // give frames 1200 to 1511, buffer indexes 200 to 511.
    const juce::int64 from = std::max (p.start, position);
    const juce::int64 to = std::min (p.end, position + n);
    for (juce::int64 at = from; at < to; ++at)
    {
        const float g = p.gainAt (at);
        left[at - position] *= g;
        right[at - position] *= g;
    }
}

void MixRenderer::renderTrack (const TapeState& tape, int trackIndex, TrackSlot& slot, juce::int64 position, int n,
                               float* left, float* right, bool audible) noexcept
{
    const Track& t = tape.tracks[(size_t) trackIndex];
    const float gain = decibelsToGain (t.mix.volume);
    const float pan = std::clamp (t.mix.pan, -1.0f, 1.0f);
    // Pan lowers the far side and leaves the near one at full gain: pan 0.25 gives left 0.75 and
    // right 1 times the volume. Muting just sets both targets to 0, so the ramp below fades the
    // track out over one slice.
    const float newLeft = audible ? (pan > 0.0f ? 1.0f - pan : 1.0f) * gain : 0.0f;
    const float newRight = audible ? (pan < 0.0f ? 1.0f + pan : 1.0f) * gain : 0.0f;
    if (slot.gainLeft < 0.0f)
    {
        slot.gainLeft = newLeft;
        slot.gainRight = newRight;
    }

    // The old gains must be 0 as well, or the slice in which a track is muted would drop out
    // without its fade. While a track is skipped its effects do not advance.
    if (newLeft == 0.0f && newRight == 0.0f && slot.gainLeft == 0.0f && slot.gainRight == 0.0f)
    {
        // The zeros matter: the mix adds these buffers for each track, and they may still hold the
        // track before.
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    renderTrackPitch (tape, trackIndex, slot, position, n, left, right, false);
    slot.eq.setSettings (t.mix.eq);
    slot.eq.process (left, right, n);
    slot.comp.setSettings (t.mix.comp);
    slot.comp.process (left, right, n);
    slot.reverb.setSettings (t.mix);
    slot.reverb.process (left, right, n);
    // Volume comes after the reverb, so a mute or a volume change acts on the tail too.
    ramp (left, n, slot.gainLeft, newLeft);
    ramp (right, n, slot.gainRight, newRight);
    slot.gainLeft = newLeft;
    slot.gainRight = newRight;
    applyPreview (tape, t, position, n, left, right);
}

void MixRenderer::render (const TapeState& tape, Scope scope, int trackId, juce::int64 position, int count, float* left,
                          float* right)
{
    if (! realTime)
        prepareFor (tape);

    const int n = std::min (count, maxBlock);
    if (n <= 0 || left == nullptr || right == nullptr)
        return;

    // A tail dying away in the filters and the reverb would otherwise end in denormal numbers,
    // many times slower to compute with, for values far below anything audible.
    const juce::ScopedNoDenormals noDenormals;

    for (int done = 0; done < n;)
    {
        // With 2500 frames to write the slices are 1024, 1024 and 452. Settings are taken up and
        // gains ramped once per slice, so its length is also the length of a fade.
        const int h = std::min (sliceFrames, n - done);
        const juce::int64 p = position + done;
        float* l = left + done;
        float* r = right + done;
        std::fill_n (l, h, 0.0f);
        std::fill_n (r, h, 0.0f);

        if (scope == take)
        {
            if (! tape.tracks.empty() && tape.tracks.front().firstClip.take != nullptr)
            {
                const Track& t = tape.tracks.front();
                if (auto* slot = claimSlot (t.id))
                {
                    renderTrackPitch (tape, 0, *slot, p, h, l, r, true);
                    slot->reverb.setSettings (t.mix);
                    slot->reverb.process (l, r, h);
                    applyPreview (tape, t, p, h, l, r);
                    raiseTrackPeak (0, l, r, h);
                }
            }
        }
        else if (scope == track)
        {
            // The output is already zero, so an unknown id or a track without a take gives
            // silence.
            const int index = tape.trackIndexById (trackId);
            if (index >= 0 && tape.tracks[(size_t) index].firstClip.take != nullptr)
                if (auto* slot = claimSlot (trackId))
                    renderTrack (tape, index, *slot, p, h, l, r, true);
        }
        else
        {
            // Read once, so that marking and freeing walk the same slots. A slot published
            // meanwhile may be claimed below, but is not up for freeing before the next slice.
            const int built = slotsBuilt.load (std::memory_order_acquire);
            for (int i = 0; i < built; ++i)
                slots[(size_t) i]->used = false;

            const bool anySolo = tape.anySolo();
            for (int i = 0; i < (int) tape.tracks.size(); ++i)
            {
                const Track& t = tape.tracks[(size_t) i];
                if (t.firstClip.take == nullptr)
                    continue;
                auto* slot = claimSlot (t.id);
                if (slot == nullptr)
                    continue;
                slot->used = true;
                // Mute wins over solo: a track with both set stays silent.
                const bool audible = ! t.mix.mute && (! anySolo || t.mix.solo);
                renderTrack (tape, i, *slot, p, h, trackLeft.data(), trackRight.data(), audible);
                for (int f = 0; f < h; ++f)
                {
                    l[f] += trackLeft[(size_t) f];
                    r[f] += trackRight[(size_t) f];
                }
                if (i < maxTracks)
                {
                    raiseTrackPeak (i, trackLeft.data(), trackRight.data(), h);
                    trackGainReductions[(size_t) i].store (slot->comp.gainReduction());
                }
            }
            // Slots are freed only after all tracks have claimed theirs. Freeing just drops the
            // id; the next claim clears the state.
            for (int i = 0; i < built; ++i)
                if (! slots[(size_t) i]->used)
                    slots[(size_t) i]->trackId = 0;

            masterEq.setSettings (tape.master.eq);
            masterEq.process (l, r, h);
            masterComp.setSettings (tape.master.comp);
            masterComp.process (l, r, h);
            tapeCharacter.setAmount (tape.master.tape);
            tapeCharacter.process (l, r, h);
            const float target = decibelsToGain (tape.master.volume);
            if (masterGain < 0.0f)
                masterGain = target;
            // Both channels ramp from the same old gain, so masterGain moves on only after the
            // second.
            ramp (l, h, masterGain, target);
            ramp (r, h, masterGain, target);
            masterGain = target;
        }
        done += h;
    }
}

} // namespace spoolbox
