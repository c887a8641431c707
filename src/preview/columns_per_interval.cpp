#include "preview/columns_per_interval.h"

#include <climits>
#include <cmath>

std::optional<int> ColumnsPerInterval(int analysisDigit, int samplesPerPixel) {
    // ldexp gives 2^digit exactly, the same double as a 32-bit shift for digits 0 .. 31.
    const double samples = std::ldexp(1.0, analysisDigit);
    const double columns = std::trunc(samples / static_cast<double>(samplesPerPixel) + 0.99999);
    if (!(columns >= 1.0)) return std::nullopt;
    return columns >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(columns);
}
