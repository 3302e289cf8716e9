/*
 * Runs stereo audio in place through four filter sections in series, designed alike for both
 * channels. setSettings() redesigns them on a change, and process() picks the sections that still
 * do something, runs them as left and right pairs and writes their states back. That state carries
 * over between blocks; prepare() and reset() clear it.
 */
#include "engine/Equalizer.h"

#include "engine/BiquadPair.h"
#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

void Equalizer::prepare (double rate)
{
    sampleRate = rate;
    design();
    reset();
}

void Equalizer::setSettings (const EqSettings& newSettings) noexcept
{
    // Without the designed flag, settings equal to the defaults would be skipped here even if no
    // design had been made yet.
    if (designed && newSettings == settings)
        return;
    settings = newSettings;
    design();
}

void Equalizer::design() noexcept
{
    for (auto& channel : sections)
    {
        if (settings.lowCut)
            channel[0].highPass (sampleRate, lowCutHz, 0.7071);
        else
            channel[0].setIdentity();
        channel[1].lowShelf (sampleRate, lowShelfHz, settings.low);
        channel[2].peak (sampleRate, settings.midHz, midQ, settings.mid);
        // The limit keeps the corner below half the sample rate: at 16000 Hz it becomes 7200 Hz.
        channel[3].highShelf (sampleRate, std::min (highShelfHz, 0.45 * sampleRate), settings.high);
    }
    designed = true;
}

namespace
{
SPOOLBOX_VECTOR_CLONES void filterPairs (BiquadPair* sections, int count, float* left, float* right,
                                         int numFrames) noexcept
{
    switch (count)
    {
    case 1:
        runBiquadPairs<1> (sections, left, right, numFrames);
        break;
    case 2:
        runBiquadPairs<2> (sections, left, right, numFrames);
        break;
    case 3:
        runBiquadPairs<3> (sections, left, right, numFrames);
        break;
    case 4:
        runBiquadPairs<4> (sections, left, right, numFrames);
        break;
    default:
        break;
    }
}

// A section at 0 dB (or an unused low cut) whose state has died away passes its input through
// unchanged, so it can be left out. A state below 1e-20 is taken as gone.
bool passesThrough (const Biquad& f) noexcept
{
    // Equal numerator and denominator cancel to a gain of 1, but a state left from an earlier
    // setting still has a tail to play out.
    return f.b0 == 1.0 && f.b1 == f.a1 && f.b2 == f.a2 && std::abs (f.z1) < 1e-20 && std::abs (f.z2) < 1e-20;
}
} // namespace

void Equalizer::process (float* left, float* right, int numFrames) noexcept
{
    if (settings.low == 0.0f && settings.mid == 0.0f && settings.high == 0.0f && ! settings.lowCut)
        return;

    if (left == nullptr || right == nullptr)
    {
        if (float* data = left != nullptr ? left : right)
        {
            auto& s = sections[left != nullptr ? 0 : 1];
            for (int i = 0; i < numFrames; ++i)
                data[i] = s[3].processSample (s[2].processSample (s[1].processSample (s[0].processSample (data[i]))));
        }
        return;
    }

    // Both channels have the same design, so a section passes through on both or on neither.
    BiquadPair active[4];
    int used[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
    {
        auto& l = sections[0][k];
        auto& r = sections[1][k];
        if (passesThrough (l) && passesThrough (r))
        {
            l.reset();
            r.reset();
            continue;
        }
        active[count] = BiquadPair::of (l, r);
        // With only mid set and the other states gone, used[0] is 2 and count ends at 1. Sections
        // that remain keep their order.
        used[count++] = k;
    }
    filterPairs (active, count, left, right, numFrames);
    // The pairs are filtered as copies, so without this the next block would go on from old
    // states.
    for (int j = 0; j < count; ++j)
        active[j].storeState (sections[0][(size_t) used[j]], sections[1][(size_t) used[j]]);
}

void Equalizer::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
            s.reset();
}

} // namespace spoolbox
