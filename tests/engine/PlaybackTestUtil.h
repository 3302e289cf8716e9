/*
 * Builds takes, clips and tapes with known sample values and renders them, so that playback tests
 * can compare the output with numbers worked out by hand. Samples go into a take, the take into a
 * clip, and the clips into a tape with one track each, which renderRange then plays through a
 * prepared MixRenderer.
 */
#pragma once

#include "engine/MixRenderer.h"
#include "model/TapeModel.h"

#include <functional>
#include <memory>
#include <vector>

namespace spoolbox::testing
{

// A take holding the given samples (a mono take when right is empty).
inline Take::Ptr makeTake (double rate, const std::vector<float>& left, const std::vector<float>& right = {})
{
    // right, when given, needs at least as many samples as left, whose size sets the count
    // appended. The take is created with a second to spare: 96000 samples at 48000 Hz ask for 3.0.
    const int channels = right.empty() ? 1 : 2;
    auto take = Take::create (rate, channels, (double) left.size() / rate + 1.0);
    const float* source[2] = { left.data(), right.empty() ? nullptr : right.data() };
    take->append (source, (int) left.size());
    return take;
}

inline std::vector<float> constant (int frames, float value)
{
    return std::vector<float> ((size_t) frames, value);
}

// value = index x step: every sample tells where it came from.
inline std::vector<float> ramp (int frames, float step = 1.0f / 65536.0f)
{
    // The default step is a power of two, so the values are exact in a float for indices up to
    // 2^24. They pass 1.0 after frame 65536.
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = (float) i * step;
    return v;
}

inline Clip makeClip (Take::Ptr take, juce::int64 offset = 0)
{
    Clip c;
    // Read the frame count before take is moved from on the next line.
    c.edit = EditState (take->frames());
    c.take = std::move (take);
    c.offset = offset;
    return c;
}

// A tape of one track per clip given.
inline TapeState makeTape (double rate, const std::vector<Clip>& clips)
{
    TapeState tape;
    tape.rate = rate;
    for (const auto& c : clips)
        tape.addTrack().addClip (c);
    return tape;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders frames from start in calls of the given sizes (repeating).
inline Stereo renderRange (MixRenderer& renderer, const TapeState& tape, MixRenderer::Scope scope, int trackId,
                           juce::int64 start, int frames, std::vector<int> sizes = { 1024 })
{
    Stereo out { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    // sizes must not be empty and its entries must be positive, or the loop would not advance.
    // With sizes 64 and 100, 200 frames are rendered as 64, 100 and 36.
    for (int at = 0, k = 0; at < frames; ++k)
    {
        const int n = std::min (sizes[(size_t) k % sizes.size()], frames - at);
        renderer.render (tape, scope, trackId, start + at, n, out.left.data() + at, out.right.data() + at);
        at += n;
    }
    return out;
}

inline std::unique_ptr<MixRenderer> preparedRenderer (double rate, int block = 1024)
{
    auto r = std::make_unique<MixRenderer>();
    r->prepare (rate, block);
    return r;
}

inline int indexOfPeak (const std::vector<float>& v)
{
    // The first of equal peaks wins. An empty vector also gives 0, which is then no valid index.
    int best = 0;
    for (int i = 1; i < (int) v.size(); ++i)
        if (std::abs (v[(size_t) i]) > std::abs (v[(size_t) best]))
            best = i;
    return best;
}

} // namespace spoolbox::testing
