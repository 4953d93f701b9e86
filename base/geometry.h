// Geometry shared by every layer of the module: whole-number points, the
// truncating conversions of the drawing arithmetic, and the constants of
// pi exactly as the line arithmetic writes them.
#pragma once

#include <cstdint>

namespace velmark {

struct IntPoint {
    int32_t x = 0, y = 0;
    bool operator==(const IntPoint&) const = default;
};

// Pi and its multiples as the drawing arithmetic writes them; results are
// compared bit for bit, so these are not the library's M_PI.
inline constexpr double kPi = 3.1415926535;
inline constexpr double kTwoPi = 6.283185307;
inline constexpr double kHalfPi = 1.57079632675;
inline constexpr double kNinetyPi = 282.743338815;  // 90 * pi

// A 64-bit picture coordinate held to the 32-bit range (points far outside
// a picture stay far outside it instead of wrapping round).
inline int32_t ClampTo32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Converts a coordinate to a whole pixel by truncation toward zero; values
// beyond the 32-bit range are held at its ends and NaN becomes 0.
int32_t TruncateToInt(double v);

}  // namespace velmark
