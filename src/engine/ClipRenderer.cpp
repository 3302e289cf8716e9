/*
 * Renders the clips of one track into a stereo block through nested stages, each asking the next
 * for audio at a timeline position: track pitch, the sum of the clips, clip pitch, resampling, and
 * last the edited audio of a group. The pitch stages read ahead of the block by their engine's
 * latency. What a clip carries from block to block lives in its ClipEngine, the track's pitch
 * state in its TrackSlot. A stage with such state compares the block's start with the position it
 * expects and restarts on a mismatch.
 */
#include "ClipRenderer.h"

#include "engine/MixRenderer.h"
#include "model/EditedAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spoolbox
{

// Both stages start afresh after this: -1 makes renderClip() prime its pitch engine, and running =
// false makes resampleGroup() refill its queue. Take, ratio and read positions may stay stale, as
// they are compared or set again before use.
void ClipEngine::resetSignal() noexcept
{
    expectedPosition = -1;
    fingerprint = 0;
    running = false;
    queued = 0;
    interpolatorLeft.reset();
    interpolatorRight.reset();
}

namespace clips
{
float clipPitch (const Clip& c) noexcept
{
    return c.clipKeepTempo ? c.clipPitch : 0.0f;
}

float trackPitch (const TrackMix& m) noexcept
{
    return m.pitchKeepTempo ? std::clamp (m.pitch, -12.0f, 12.0f) : 0.0f;
}

bool hasPitch (float semitones) noexcept
{
    return std::abs (semitones) >= pitchThreshold; // false for NaN too
}

bool playableRatio (double ratio) noexcept
{
    return std::isfinite (ratio) && ratio > 0.0;
}

bool unitRatio (double ratio) noexcept
{
    return std::abs (ratio - 1.0) < 1e-12;
}

bool sameGroup (const Clip& a, const Clip& b) noexcept
{
    // Exact comparison lets the first clip of a group stand for all of it. Trims, fades and gain
    // may differ; a stored clipPitch counts even while clipKeepTempo is off.
    return a.take == b.take && a.offset == b.offset && a.clipPitch == b.clipPitch &&
           a.clipKeepTempo == b.clipKeepTempo && a.clipSpeed == b.clipSpeed;
}

namespace
{
constexpr std::uint64_t fnvPrime = 1099511628211ull;
constexpr std::uint64_t fnvBasis = 14695981039346656037ull;

// FNV-1a over the bytes of each value. Fields go in one at a time, since a whole struct would
// bring its padding bytes along.
struct Hash
{
    std::uint64_t h = fnvBasis;

    template <typename T> void add (const T& value) noexcept
    {
        unsigned char bytes[sizeof (T)];
        std::memcpy (bytes, &value, sizeof (T));
        for (auto b : bytes)
        {
            h ^= b;
            h *= fnvPrime;
        }
    }
};
} // namespace

// resampleGroup() notices an edit during playback by a change of this value, so an edit field that
// alters the sound must be added here, or queued frames keep the old edit. Pitch is left out
// because it is applied after the resampler.
std::uint64_t fingerprint (const Clip& c, double clampedRatio) noexcept
{
    Hash hash;
    hash.add (reinterpret_cast<std::uintptr_t> (c.take.get()));
    hash.add (c.offset);
    hash.add (clampedRatio);
    const auto& e = c.edit;
    hash.add (e.trimIn);
    hash.add (e.trimOut);
    hash.add (e.fadeIn);
    hash.add (e.fadeOut);
    hash.add (e.fadeInOrigin);
    hash.add (e.fadeOutOrigin);
    hash.add (e.fadeInShape);
    hash.add (e.fadeOutShape);
    hash.add (e.gain);
    hash.add (e.segments.size());
    for (const auto& s : e.segments)
    {
        hash.add (s.start);
        hash.add (s.end);
        hash.add (s.reversed);
    }
    hash.add (e.volumeRegions.size());
    for (const auto& r : e.volumeRegions)
    {
        hash.add (r.from);
        hash.add (r.to);
        hash.add (r.db);
    }
    return hash.h;
}
} // namespace clips

// ---------------------------------------------------------------------------------------------
// The track's keep-tempo pitch stage: the engine lags its input by its latency, so the clips are
// read that far ahead of the timeline, and the engine is primed with that stretch on a restart.
void MixRenderer::renderTrackPitch (const TapeState& tape, int trackIndex, TrackSlot& slot, juce::int64 p, int n,
                                    float* left, float* right, bool singleClip) noexcept
{
    const float semitones = clips::trackPitch (tape.tracks[(size_t) trackIndex].mix);
    if (! clips::hasPitch (semitones) || ! slot.pitchEngineConfigured.load (std::memory_order_acquire))
    {
        // The engine misses this block, so the position is made invalid and the next pitched block
        // primes it again.
        slot.pitchExpectedPosition = -1;
        renderTrackClips (tape, trackIndex, p, n, left, right, singleClip);
        return;
    }

    float* inputs[2] = { slot.pitchInputLeft.data(), slot.pitchInputRight.data() };
    const int latency = slot.pitchEngine.latency();
    if (p != slot.pitchExpectedPosition || semitones != slot.pitchSemitones)
    {
        slot.pitchEngine.reset();
        slot.pitchEngine.setSemitones (semitones);
        slot.pitchSemitones = semitones;
        float* discard[2] = { clipLeft.data(), clipRight.data() };
        // With a latency of 1000 and slices of 512 this feeds frames p to p + 511 and then the
        // other 488. The output is thrown away, as it belongs before p.
        for (juce::int64 q = p; q < p + latency;)
        {
            const int k = (int) std::min<juce::int64> (sliceFrames, p + latency - q);
            renderTrackClips (tape, trackIndex, q, k, inputs[0], inputs[1], singleClip);
            slot.pitchEngine.process (inputs, k, discard, k);
            q += k;
        }
    }

    // Input up to p + latency is already in the engine, from the priming above or from the block
    // before, so reading goes on there and the output starts at p.
    renderTrackClips (tape, trackIndex, p + latency, n, inputs[0], inputs[1], singleClip);
    float* outputs[2] = { left, right };
    slot.pitchEngine.process (inputs, n, outputs, n);
    slot.pitchExpectedPosition = p + n;
}

void MixRenderer::renderTrackClips (const TapeState& tape, int trackIndex, juce::int64 p, int n, float* left,
                                    float* right, bool singleClip) noexcept
{
    std::fill_n (left, n, 0.0f);
    std::fill_n (right, n, 0.0f);
    const Track& t = tape.tracks[(size_t) trackIndex];
    const int places = clipEnginesBuilt.load (std::memory_order_acquire);

    if (singleClip)
    {
        // Position 0 reads timeline frame firstClip.offset here, so the clip's place on the
        // timeline adds no lead-in. The other clips of its group are left out.
        if (t.clipCount() > 0 && places > 0)
            renderClip (t, 0, false, *clipEngines[0], p + t.firstClip.offset, n, left, right);
        return;
    }

    // Engines are numbered through all tracks: after tracks of 2 and 3 clips, the third track
    // starts at place 5.
    int firstPlace = 0;
    for (int i = 0; i < trackIndex; ++i)
        firstPlace += tape.tracks[(size_t) i].clipCount();

    const int count = t.clipCount();
    for (int i = 0; i < count; ++i)
    {
        const int place = firstPlace + i;
        if (place >= clipPlaceCount || place >= places)
            break;
        const Clip& c = t.clip (i);
        bool renderedEarlier = false;
        // The first clip of a group renders the later ones with it; rendering them here again
        // would double them.
        for (int j = 0; j < i && ! renderedEarlier; ++j)
            renderedEarlier = clips::sameGroup (t.clip (j), c);
        if (renderedEarlier)
            continue;
        renderClip (t, i, true, *clipEngines[(size_t) place], p, n, clipLeft.data(), clipRight.data());
        for (int f = 0; f < n; ++f)
        {
            left[f] += clipLeft[(size_t) f];
            right[f] += clipRight[(size_t) f];
        }
    }
}

// One clip (with the later clips of its group) through its keep-tempo pitch stage.
void MixRenderer::renderClip (const Track& t, int clipIndex, bool grouped, ClipEngine& ce, juce::int64 p, int n,
                              float* left, float* right) noexcept
{
    const Clip& c = t.clip (clipIndex);
    const float semitones = clips::clipPitch (c);
    if (! clips::hasPitch (semitones) || ! ce.pitchReady.load (std::memory_order_acquire))
    {
        ce.expectedPosition = -1;
        resampleGroup (t, clipIndex, grouped, ce, p, n, left, right);
        return;
    }

    // The audible extent of the group, in timeline frames.
    const double g = c.resampleRatio (sampleRate, t.mix.rateFactor());
    juce::int64 from = 0, to = 0;
    bool any = false;
    if (clips::playableRatio (g))
    {
        for (int j = clipIndex; j < t.clipCount(); ++j)
        {
            const Clip& m = t.clip (j);
            if (j != clipIndex && (! grouped || ! clips::sameGroup (c, m)))
                continue;
            if (m.edit.trimOut <= m.edit.trimIn)
                continue;
            // Edited frames become timeline frames by dividing by g. With offset 1000, trimIn 300,
            // trimOut 501 and g = 2, from is 1150, and 1250.5 rounds up to 1251, the first frame
            // past the end.
            const auto a = (juce::int64) std::ceil ((double) m.offset + (double) m.edit.trimIn / g);
            const auto b = (juce::int64) std::ceil ((double) m.offset + (double) m.edit.trimOut / g);
            from = any ? std::min (from, a) : a;
            to = any ? std::max (to, b) : b;
            any = true;
        }
    }
    // Blocks the group does not touch skip the pitch engine, which is primed again when the group
    // is reached. The resampler needs no reset here, as it checks positions itself.
    if (! any || to <= p || from >= p + n)
    {
        ce.expectedPosition = -1;
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    float* work[2] = { ce.workLeft.data(), ce.workRight.data() };
    const int latency = ce.engine.latency();
    if (p != ce.expectedPosition || semitones != ce.semitones)
    {
        ce.engine.reset();
        ce.engine.setSemitones (semitones);
        ce.semitones = semitones;
        float* discard[2] = { ce.discardLeft.data(), ce.discardRight.data() };
        for (juce::int64 q = p; q < p + latency;)
        {
            const int k = (int) std::min<juce::int64> (sliceFrames, p + latency - q);
            resampleGroup (t, clipIndex, grouped, ce, q, k, work[0], work[1]);
            ce.engine.process (work, k, discard, k);
            q += k;
        }
    }

    resampleGroup (t, clipIndex, grouped, ce, p + latency, n, work[0], work[1]);
    float* outputs[2] = { left, right };
    ce.engine.process (work, n, outputs, n);
    for (int f = 0; f < n; ++f)
    {
        const juce::int64 at = p + f;
        // Cuts what the pitch engine gives outside the extent: with p = 1000 and from = 1100 the
        // first 100 frames are silenced.
        if (at < from || at >= to)
            left[f] = right[f] = 0.0f;
    }
    ce.expectedPosition = p + n;
}

// The edited audio of a group from edited position e at speed: straight through at ratio 1,
// otherwise through a queue of edited frames and the band-limited interpolators.
void MixRenderer::resampleGroup (const Track& t, int clipIndex, bool grouped, ClipEngine& ce, juce::int64 p, int n,
                                 float* left, float* right) noexcept
{
    const Clip& c = t.clip (clipIndex);
    const double g = c.resampleRatio (sampleRate, t.mix.rateFactor());
    if (c.take == nullptr || ! clips::playableRatio (g))
    {
        ce.running = false;
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }
    if (clips::unitRatio (g))
    {
        ce.running = false;
        renderGroupAudio (t, clipIndex, grouped, p - c.offset, n, left, right);
        return;
    }
    if (! ce.resamplerReady.load (std::memory_order_acquire))
    {
        // Not built for this clip (its owner did not prepare the renderer for this tape).
        ce.running = false;
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    const double r = std::min (g, clips::maxRatio);
    std::uint64_t print = clips::fingerprint (c, r);
    juce::int64 trimIn = c.edit.trimIn, trimOut = c.edit.trimOut;
    if (grouped)
        for (int j = clipIndex + 1; j < t.clipCount(); ++j)
            if (const Clip& m = t.clip (j); clips::sameGroup (c, m))
            {
                print = (print ^ clips::fingerprint (m, r)) * 1099511628211ull;
                trimIn = std::min (trimIn, m.edit.trimIn);
                trimOut = std::max (trimOut, m.edit.trimOut);
            }

    // Well before or after the group's audio the interpolators would only turn zeros into zeros:
    // they rest, and start again from silence (the same as running on) when the audio nears.
    const double margin = 2 * clips::interpolatorLatency + 8;
    // With trimIn 0, offset 10000, g = 2 and n = 256, the margin of 208 edited frames lets the
    // resampler rest while p is below 9640.
    const double editedFrom = g * (double) (p - c.offset), editedTo = g * (double) (p + n - c.offset);
    if (editedTo + margin < (double) trimIn || editedFrom - margin * std::max (1.0, g) > (double) trimOut)
    {
        ce.running = false;
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    // The queue belongs to one take, placement and ratio. This check comes before the one on the
    // fingerprint, so that frames about to be dropped are not rendered again.
    if (c.take.get() != ce.take || c.offset != ce.clipStart || r != ce.ratio)
    {
        ce.take = c.take.get();
        ce.clipStart = c.offset;
        ce.ratio = r;
        ce.running = false;
    }

    float* queueL = ce.queueLeft.data();
    float* queueR = ce.queueRight.data();
    if (print != ce.fingerprint)
    {
        ce.fingerprint = print;
        // An edit made while playing is heard at once: the frames already queued are rendered
        // again from the new edit instead of restarting the resampler.
        if (ce.running)
        {
            // The queue holds the edited frames from readPosition - queued up to, but not
            // including, readPosition.
            const juce::int64 first = ce.readPosition - ce.queued;
            for (int k = 0; k < ce.queued;)
            {
                const int m = std::min (sliceFrames, ce.queued - k);
                renderGroupAudio (t, clipIndex, grouped, first + k, m, queueL + k, queueR + k);
                k += m;
            }
        }
    }

    // The edited position of the first output frame. At g = 1.5 and 1001 frames after the offset,
    // exact is 1501.5, whole 1501 and target 1601, ahead by the interpolators' delay. The clamp
    // keeps the cast to an integer, and the sum after it, in range.
    const double exact = g * (double) (p - c.offset);
    const double whole = std::floor (exact);
    const juce::int64 target = (juce::int64) std::clamp (whole, -9.0e18, 9.0e18) + clips::interpolatorLatency;
    bool restarted = false;
    // readPosition - queued is the next frame the interpolators take. They consume whole frames,
    // so it may stray a little from target; beyond 4 frames they restart. That also happens when g
    // exceeds maxRatio, as target follows g while reading advances at r.
    if (! ce.running || p != ce.nextPosition || std::abs (ce.readPosition - ce.queued - target) > 4)
    {
        ce.readPosition = target;
        ce.queued = 0;
        ce.interpolatorLeft.reset();
        ce.interpolatorRight.reset();
        ce.running = true;
        restarted = true;
    }

    // For n = 256 and r = 1.5 this wants 384 + 4 frames. The loop adds slices as large as the
    // queue has room for, and the surplus serves the next block.
    const int wanted = (int) std::min<double> (std::ceil (n * r) + 4.0, (double) clipInputSize);
    while (ce.queued < wanted)
    {
        const int k = std::min (clipInputSize - ce.queued, sliceFrames);
        renderGroupAudio (t, clipIndex, grouped, ce.readPosition, k, queueL + ce.queued, queueR + ce.queued);
        ce.readPosition += k;
        ce.queued += k;
    }

    // Drops frames from the front and moves the rest down. readPosition stays, so readPosition -
    // queued advances by used. The clamp covers a count that includes zeros fed past the end of
    // the queue.
    const auto consume = [&ce, queueL, queueR] (int used)
    {
        used = std::clamp (used, 0, ce.queued);
        if (used <= 0)
            return;
        const int rest = ce.queued - used;
        std::memmove (queueL, queueL + used, (size_t) rest * sizeof (float));
        std::memmove (queueR, queueR + used, (size_t) rest * sizeof (float));
        ce.queued = rest;
    };

    if (restarted)
    {
        // Start the interpolators at the fraction of a frame where this position falls, so a clip
        // sounds where its ratio places it whatever position playback started from: one step at
        // the fraction as speed takes the first frame and leaves the phase there.
        float ignored[2];
        const double fraction = exact - whole;
        const int used = ce.interpolatorLeft.process (fraction, queueL, ignored, 1, ce.queued);
        ce.interpolatorRight.process (fraction, queueR, ignored + 1, 1, ce.queued);
        consume (used);
    }

    // The interpolators are told how much input there is: past the end of the queue they are fed
    // zeros instead of reading beyond it.
    const int used = ce.interpolatorLeft.process (r, queueL, left, n, std::max (1, ce.queued));
    // The right interpolator may fall behind on a mono take, because a change of take restarts
    // both.
    if (c.take->numChannels > 1)
        ce.interpolatorRight.process (r, queueR, right, n, std::max (1, ce.queued));
    else
        std::copy_n (left, n, right); // a mono take fills both queues alike
    consume (used);
    ce.nextPosition = p + n;
}

// Members share one offset, so the same edited position e suits each of them. The duplicate arrays
// must hold count frames: queue filling asks for sliceFrames at most, the ratio 1 path for its
// whole block.
void MixRenderer::renderGroupAudio (const Track& t, int clipIndex, bool grouped, juce::int64 e, int count, float* left,
                                    float* right) noexcept
{
    const Clip& c = t.clip (clipIndex);
    float* outputs[2] = { left, right };
    renderEdited (*c.take, c.edit, e, count, outputs, 2);
    if (! grouped)
        return;
    float* duplicate[2] = { duplicateLeft.data(), duplicateRight.data() };
    for (int j = clipIndex + 1; j < t.clipCount(); ++j)
    {
        const Clip& m = t.clip (j);
        if (! clips::sameGroup (c, m))
            continue;
        renderEdited (*m.take, m.edit, e, count, duplicate, 2);
        for (int f = 0; f < count; ++f)
        {
            left[f] += duplicateLeft[(size_t) f];
            right[f] += duplicateRight[(size_t) f];
        }
    }
}

} // namespace spoolbox
