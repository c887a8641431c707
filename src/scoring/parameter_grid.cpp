/*
 * Numbers grid points in mixed radix and sets a point's values through member pointers.
 */
#include "scoring/parameter_grid.h"

#include <cstdint>

std::size_t ParameterGrid::Size() const {
    std::size_t size = 1;
    for (const GridAxis& axis : axes) {
        const std::size_t n = axis.values.size();
        // Stops before the multiply overflows; an empty axis makes the size 0.
        if (n != 0 && size > SIZE_MAX / n) return SIZE_MAX;
        size *= n;
    }
    return size;
}

std::vector<std::int32_t> ParameterGrid::Values(std::size_t point) const {
    std::vector<std::int32_t> values(axes.size());
    for (std::size_t a = axes.size(); a-- > 0;) {
        const std::size_t n = axes[a].values.size();
        // Example: axes of 2 and 3 values, point 4: the last axis takes 4 % 3 = 1, then 4 / 3 = 1
        // gives index 1 on the first.
        values[a] = axes[a].values[point % n];
        point /= n;
    }
    return values;
}

DetectorParameters ParameterGrid::At(const DetectorParameters& base, std::size_t point) const {
    DetectorParameters p = base;
    const std::vector<std::int32_t> values = Values(point);
    for (std::size_t a = 0; a < axes.size(); ++a) p.*(axes[a].member) = values[a];
    return p;
}
