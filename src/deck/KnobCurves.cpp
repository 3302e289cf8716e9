/*
 * Builds both curves as closures; min must be above 0 and max above min. From 20 to 20000,
 * position 0.5 gives about 632.
 */
#include "KnobCurves.h"

#include <algorithm>
#include <cmath>

namespace spoolbox::ui
{

std::function<double (double)> logScale (double min, double max)
{
    return [min, max] (double p) { return min * std::pow (max / min, std::clamp (p, 0.0, 1.0)); };
}

std::function<double (double)> logInverse (double min, double max)
{
    return [min, max] (double v) { return std::log (std::max (v, min) / min) / std::log (max / min); };
}

} // namespace spoolbox::ui
