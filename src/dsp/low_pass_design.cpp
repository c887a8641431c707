/*
 * Builds a Kaiser-windowed sinc low-pass from a series I0, normalised by I0(beta), filling taps
 * symmetrically outward from the centre of an odd length.
 */
#include "dsp/low_pass_design.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kPreFilterBeta = 9.619358;
}  // namespace

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    double f = 0.0;
    do {
        f += 2.0;
        term = term * (x * x) / (f * f);
        sum += term;
    } while (sum * 1e-7 < term);
    return sum;
}

std::uint32_t DesignLowPass(double* coefficients, std::uint32_t length, double cutoff) {
    if (coefficients == nullptr || length == 0) return 0;
    if (length % 2 == 0) --length;
    const std::uint32_t m = length / 2;
    const double i0Beta = BesselI0(kPreFilterBeta);
    // Centre tap: the window is 1 there for every length, a single tap included.
    coefficients[m] = 2.0 * cutoff * 1.0;
    // For length 1, m = 0 and the loop never runs, so r never divides by zero.
    for (std::uint32_t i = 1; i <= m; ++i) {
        const double r = static_cast<double>(i) / static_cast<double>(m);
        const double w = BesselI0(kPreFilterBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        const double v = std::sin(2.0 * kPi * cutoff * i) / (kPi * i) * w;
        coefficients[m - i] = v;
        coefficients[m + i] = v;
    }
    return length;
}
