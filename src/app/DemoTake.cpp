/*
 * Synthesises a stereo take of 75 seconds (3600000 frames at 48000 a second) and can wrap it in a
 * tape with one track and one clip. The sound is computed block by block and appended, so only one
 * block is held in the work buffers.
 */
#include "DemoTake.h"

#include <cmath>

namespace spoolbox
{

Take::Ptr makeDemoTake()
{
    constexpr double rate = 48000.0;
    constexpr int totalFrames = 3600000, blockFrames = 4800;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    auto take = Take::create (rate, 2, 86400.0);
    // The fixed seed makes the noise, and so the take, the same on every call.
    juce::Random random (7);
    std::vector<float> left (blockFrames), right (blockFrames);

    // The total is exactly 750 blocks, so no shorter last block has to be handled.
    for (int start = 0; start < totalFrames; start += blockFrames)
    {
        for (int i = 0; i < blockFrames; ++i)
        {
            const double t = (start + i) / rate;
            // Time since the last half second; the next line is the same shifted by a quarter, so
            // the noise bursts fall midway between the low beats.
            const double p = std::fmod (t, 0.5);
            const double q = std::fmod (t + 0.25, 0.5);
            // A slow swell that stays between 0.1 and 1.
            const double h = 0.45 * std::sin (0.21 * t) * std::sin (0.05 * t + 1.0) + 0.55;
            const double k = std::sin ((60.0 * std::exp (-30.0 * p) + 52.0) * twoPi * p) * std::exp (-16.0 * p);
            const double b = std::exp (-60.0 * q) * (2.0 * random.nextFloat() - 1.0) * 0.35;
            const double c = (0.7 * std::sin (1741.6989671501813 * t) + std::sin (1382.300767579509 * t) +
                              0.6 * std::sin (2070.937877246392 * t)) *
                             0.18 * (0.4 * std::sin (3.1 * t) + 0.6);
            left[(size_t) i] = (float) ((0.75 * k + b + c) * h * 0.82);
            // The noise enters with the opposite sign here, which sets the two channels apart.
            right[(size_t) i] = (float) ((0.75 * k - 0.8 * b + 0.9 * c) * h * 0.8);
        }
        const float* channels[] = { left.data(), right.data() };
        take->append (channels, blockFrames);
    }
    return take;
}

TapeState makePlaybackCheckTape (bool advanced)
{
    TapeState tape;
    auto take = makeDemoTake();
    // The rate and the length are read before the take is moved into the clip.
    tape.rate = take->sampleRate;

    auto& clip = tape.addTrack().firstClip;
    clip.edit = EditState (take->frames());
    clip.take = std::move (take);
    clip.takeName = playbackCheckName;

    if (advanced)
        tape.master.volume = -60.0f;
    else
        clip.edit.gain = -60.0f;
    return tape;
}

} // namespace spoolbox
