/*
 * Brings reverb settings into their working ranges, one field at a time.
 */
#include "EffectSettings.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
float limit (float value, float fallback, float lo, float hi) noexcept
{
    // The NaN test comes first because std::clamp would return NaN unchanged; infinities end up at
    // lo or hi.
    return std::isnan (value) ? fallback : std::clamp (value, lo, hi);
}
} // namespace

ReverbSettings ReverbSettings::limited() const noexcept
{
    const ReverbSettings d;
    // The values are positional and must follow the field order of ReverbSettings.
    return { limit (mix, d.mix, 0.0f, 1.0f),
             limit (size, d.size, 0.0f, 1.0f),
             limit (decay, d.decay, 0.1f, maxDecay),
             limit (preDelay, d.preDelay, 0.0f, maxPreDelay),
             limit (damping, d.damping, 0.0f, 1.0f),
             limit (lowCut, d.lowCut, 20.0f, 1000.0f),
             limit (highCut, d.highCut, 1000.0f, 20000.0f),
             limit (width, d.width, 0.0f, 1.0f) };
}

} // namespace spoolbox
