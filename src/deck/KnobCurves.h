#pragma once

#include <functional>

namespace spoolbox::ui
{

// The logarithmic knob curves: position 0..1 to min x (max / min)^p, and back (values below min
// give 0; values above max are not clamped). The centre is the geometric mean.
std::function<double (double)> logScale (double min, double max);
std::function<double (double)> logInverse (double min, double max);

} // namespace spoolbox::ui
