#pragma once
// A grid of detector parameters: for each of several number parameters a list of
// values, every combination of them a point. The points are numbered 0 .. Size() - 1
// with the first axis varying slowest (as nested loops in axis order count them).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "detector/detector_parameters.h"

struct GridAxis {
    ParameterId id = ParameterId::SamplesPerPixel;
    std::string name;  // the option without its dashes ("low-frequency")
    std::int32_t DetectorParameters::*member = nullptr;
    std::vector<std::int32_t> values;  // at least one, each once
};

struct ParameterGrid {
    std::vector<GridAxis> axes;  // each parameter at most once

    // Points: the product of the axes' lengths (1 with no axis); saturates at SIZE_MAX.
    std::size_t Size() const;
    // The point's value on each axis, in axis order; point < Size().
    std::vector<std::int32_t> Values(std::size_t point) const;
    // base with the point's values set.
    DetectorParameters At(const DetectorParameters& base, std::size_t point) const;
};
