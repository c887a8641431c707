#pragma once
// Seeded noise smoothed over eight values (peaks near full scale, most energy below
// the Nyquist frequency, as sounds have): the reference and background material of the
// tuning tests, the same for every run.
#include <cstddef>
#include <random>
#include <vector>

namespace wavtest {

inline std::vector<double> SmoothNoise(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> raw(count + 7);
    for (auto& s : raw) s = d(rng);
    std::vector<double> v(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < 8; ++j) v[i] += 0.25 * raw[i + j];
    }
    return v;
}

}  // namespace wavtest
