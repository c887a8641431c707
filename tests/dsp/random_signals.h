#pragma once
// Seeded uniform noise in [-1, 1) for the transform tests: the same seed gives the
// same values on every run.
#include <random>
#include <vector>

#include "dsp/complex_value.h"

inline std::vector<ComplexValue> RandomComplex(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<ComplexValue> v(n);
    for (auto& c : v) c = {dist(rng), dist(rng)};
    return v;
}

inline std::vector<double> RandomReal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}
