#pragma once

// The settings of the effects a track and the master run, as the tape holds them and the effects
// take them.

namespace spoolbox
{

struct EqSettings
{
    float low = 0.0f;
    float mid = 0.0f;
    float midHz = 1000.0f;
    float high = 0.0f;
    bool lowCut = false;

    bool operator== (const EqSettings&) const = default;
};

struct CompSettings
{
    float threshold = 0.0f;
    float ratio = 3.0f;
    float attack = 10.0f;
    float release = 150.0f;
    float makeup = 0.0f;

    bool operator== (const CompSettings&) const = default;
};

// The reverb of a track (stored in the project file's "Reverb" element); mix is the wet amount.
struct ReverbSettings
{
    float mix = 0.0f;
    float size = 0.7f;
    float decay = 3.5f;
    float preDelay = 30.0f;
    float damping = 0.5f;
    float lowCut = 150.0f;
    float highCut = 9000.0f;
    float width = 1.0f;

    // The values the reverb works with: each inside its range, a value that is not a number
    // replaced by its default. A project file may hold anything, so nothing reaches the network
    // unchecked.
    ReverbSettings limited() const noexcept;
    bool on() const noexcept { return mix > offMix; }

    static constexpr float offMix = 0.0005f;
    static constexpr float maxDecay = 30.0f;
    static constexpr float maxPreDelay = 200.0f;

    bool operator== (const ReverbSettings&) const = default;
};

} // namespace spoolbox
