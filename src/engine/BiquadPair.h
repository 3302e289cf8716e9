#pragma once

#include "engine/Biquad.h"

#include <cstddef>

namespace spoolbox
{

typedef double DoublePair __attribute__ ((vector_size (16))); // left and right side by side
typedef float FloatPair __attribute__ ((vector_size (8)));

// One Biquad section for both channels of a stereo signal at once: the same transposed direct
// form and the same arithmetic, one channel in each half.
struct BiquadPair
{
    DoublePair b0, b1, b2, a1, a2, z1, z2;

    static BiquadPair of (const Biquad& left, const Biquad& right) noexcept
    {
        return { DoublePair { left.b0, right.b0 }, DoublePair { left.b1, right.b1 }, DoublePair { left.b2, right.b2 },
                 DoublePair { left.a1, right.a1 }, DoublePair { left.a2, right.a2 }, DoublePair { left.z1, right.z1 },
                 DoublePair { left.z2, right.z2 } };
    }

    // Hands the state back to the two sections it was made of.
    void storeState (Biquad& left, Biquad& right) const noexcept
    {
        left.z1 = z1[0];
        right.z1 = z1[1];
        left.z2 = z2[0];
        right.z2 = z2[1];
    }
};

// Runs frames through `count` sections in a row, both channels in one pass; each section's
// output is rounded to float as Biquad::processSample rounds it. Meant to be inlined into a
// function built for the vector unit at hand.
template <std::size_t count>
inline void runBiquadPairs (BiquadPair* sections, float* left, float* right, int numFrames) noexcept
{
    BiquadPair s[count];
    for (std::size_t k = 0; k < count; ++k)
        s[k] = sections[k];
    for (int i = 0; i < numFrames; ++i)
    {
        FloatPair v = { left[i], right[i] };
        for (std::size_t k = 0; k < count; ++k)
        {
            const DoublePair x = __builtin_convertvector(v, DoublePair);
            const DoublePair y = s[k].b0 * x + s[k].z1;
            s[k].z1 = s[k].b1 * x - s[k].a1 * y + s[k].z2;
            s[k].z2 = s[k].b2 * x - s[k].a2 * y;
            v = __builtin_convertvector(y, FloatPair);
        }
        left[i] = v[0];
        right[i] = v[1];
    }
    for (std::size_t k = 0; k < count; ++k)
        sections[k] = s[k];
}

} // namespace spoolbox
