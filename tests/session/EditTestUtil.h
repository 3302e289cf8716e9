#pragma once

#include "SessionFixture.h"
#include "model/EditedAudio.h"

#include <functional>
#include <vector>

namespace spoolbox::testing
{

// A take whose frame i of channel c holds value (i, c).
inline Take::Ptr takeOf (juce::int64 frames, double rate, int channels,
                         const std::function<float (juce::int64, int)>& value)
{
    auto take = Take::create (rate, channels, (double) frames / rate + 1.0);
    std::vector<float> left (4096), right (4096);
    for (juce::int64 done = 0; done < frames;)
    {
        const int n = (int) std::min<juce::int64> (4096, frames - done);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = value (done + i, 0);
            right[(size_t) i] = value (done + i, 1);
        }
        const float* src[2] = { left.data(), right.data() };
        done += take->append (src, n);
    }
    return take;
}

// A take of quiet noise (within +-0.1) with fixed seed.
inline Take::Ptr noiseTake (juce::int64 frames, double rate = 48000.0, int channels = 1, int seed = 1)
{
    juce::Random rng (seed);
    std::vector<float> values ((size_t) frames * (size_t) channels);
    for (auto& v : values)
        v = (rng.nextFloat() * 2.0f - 1.0f) * 0.1f;
    return takeOf (frames, rate, channels,
                   [&] (juce::int64 i, int c)
                   { return values[(size_t) i * (size_t) channels + (size_t) std::min (c, channels - 1)]; });
}

// A tape of the given tracks, the first clip of the first track holding the take.
inline TapeState tapeWith (Take::Ptr take, int tracks = 1)
{
    TapeState t;
    for (int i = 0; i < tracks; ++i)
        t.addTrack();
    t.tracks[0].firstClip = makeClip (std::move (take));
    return t;
}

// Renders the whole edited length of a clip's edit list into one channel per take channel.
inline std::vector<std::vector<float>> renderAll (const Take& take, const EditState& edit)
{
    const auto n = (int) edit.length();
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) n));
    float* dest[2] = { out[0].data(), out[1].data() };
    renderEdited (take, edit, 0, n, dest, 2);
    return out;
}

} // namespace spoolbox::testing
