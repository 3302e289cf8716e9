#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace spoolbox
{

// Tolerant equality of two numbers: equal when their difference is within the smallest normal
// value, or within the type's epsilon relative to the larger magnitude. Infinities and NaN compare
// exactly. (The framework's own test of this name is exact for negative values.)
template <typename Type> constexpr bool approximatelyEqual (Type a, Type b)
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;
    const Type difference = std::abs (a - b);
    return difference <= std::numeric_limits<Type>::min() ||
           difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace spoolbox
