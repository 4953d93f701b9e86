/*
 * Converts a double coordinate to int32_t by truncating toward zero, handling NaN and out-of-range
 * values first because casting them is undefined.
 */
#include "base/geometry.h"

#include <cmath>
#include <limits>

namespace velmark {

int32_t TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace velmark
