/*
 * Designs a bilinear high-pass biquad and runs it in place. BiquadState carries the last two
 * inputs and outputs between calls, so consecutive blocks filter as one stream.
 */
#include "dsp/biquad.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
}

BiquadCoefficients DesignHighPass(double normalisedFrequency, double resonance) {
    // Bilinear transform of a second-order Butterworth high-pass with tangent pre-warping.
    const double k = std::tan(kPi * normalisedFrequency);
    // Resonance 1 gives c = k sqrt 2, the Butterworth damping term, and a smaller resonance raises
    // c.
    const double c = k * std::sqrt(2.0) / resonance;
    BiquadCoefficients out;
    out.b0 = 1.0 / (k * k + c + 1.0);
    out.b1 = -2.0 * out.b0;
    out.b2 = out.b0;
    out.a1 = 2.0 * (k * k - 1.0) * out.b0;
    out.a2 = (k * k + (1.0 - c)) * out.b0;
    return out;
}

void ApplyBiquad(const BiquadCoefficients& c, BiquadState& state, double* values,
                 std::size_t count) {
    if (values == nullptr) return;
    // The history is copied into locals and written back once after the loop, so a null buffer
    // leaves the state unchanged.
    double x1 = state.x1, x2 = state.x2, y1 = state.y1, y2 = state.y2;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = values[i];
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        values[i] = y;
    }
    state = {x1, x2, y1, y2};
}
