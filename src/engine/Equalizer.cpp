#include "engine/Equalizer.h"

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
        channel[3].highShelf (sampleRate, std::min (highShelfHz, 0.45 * sampleRate), settings.high);
    }
    designed = true;
}

namespace
{
typedef double Pair __attribute__ ((vector_size (16))); // left and right side by side
typedef float FloatPair __attribute__ ((vector_size (8)));

// One section for both channels at once, in the same transposed direct form as Biquad.
struct PairSection
{
    Pair b0, b1, b2, a1, a2, z1, z2;
};

// Runs frames through the first `count` sections, both channels in one pass; each section's
// output is rounded to float as Biquad::processSample rounds it.
template <std::size_t count> inline void runSections (PairSection* sections, float* left, float* right, int numFrames) noexcept
{
    PairSection s[count];
    for (std::size_t k = 0; k < count; ++k)
        s[k] = sections[k];
    for (int i = 0; i < numFrames; ++i)
    {
        FloatPair v = { left[i], right[i] };
        for (std::size_t k = 0; k < count; ++k)
        {
            const Pair x = __builtin_convertvector (v, Pair);
            const Pair y = s[k].b0 * x + s[k].z1;
            s[k].z1 = s[k].b1 * x - s[k].a1 * y + s[k].z2;
            s[k].z2 = s[k].b2 * x - s[k].a2 * y;
            v = __builtin_convertvector (y, FloatPair);
        }
        left[i] = v[0];
        right[i] = v[1];
    }
    for (std::size_t k = 0; k < count; ++k)
        sections[k] = s[k];
}

SPOOLBOX_VECTOR_CLONES void filterPairs (PairSection* sections, int count, float* left, float* right,
                                         int numFrames) noexcept
{
    switch (count)
    {
        case 1: runSections<1> (sections, left, right, numFrames); break;
        case 2: runSections<2> (sections, left, right, numFrames); break;
        case 3: runSections<3> (sections, left, right, numFrames); break;
        case 4: runSections<4> (sections, left, right, numFrames); break;
        default: break;
    }
}

// A section at 0 dB (or an unused low cut) whose state has died away passes its input through
// unchanged, so it can be left out. A state below 1e-20 is taken as gone.
bool passesThrough (const Biquad& f) noexcept
{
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
    PairSection active[4];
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
        active[count] = PairSection { Pair { l.b0, r.b0 }, Pair { l.b1, r.b1 }, Pair { l.b2, r.b2 },
                                      Pair { l.a1, r.a1 }, Pair { l.a2, r.a2 }, Pair { l.z1, r.z1 },
                                      Pair { l.z2, r.z2 } };
        used[count++] = k;
    }
    filterPairs (active, count, left, right, numFrames);
    for (int j = 0; j < count; ++j)
    {
        auto& l = sections[0][(size_t) used[j]];
        auto& r = sections[1][(size_t) used[j]];
        l.z1 = active[j].z1[0];
        r.z1 = active[j].z1[1];
        l.z2 = active[j].z2[0];
        r.z2 = active[j].z2[1];
    }
}

void Equalizer::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
            s.reset();
}

} // namespace spoolbox
