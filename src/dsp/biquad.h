#pragma once
// Second-order high-pass section (bilinear Butterworth), direct form I.
#include <cstddef>

struct BiquadCoefficients {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;  // feed-forward, on x[n], x[n-1], x[n-2]
    double a1 = 0.0, a2 = 0.0;            // feedback, on y[n-1], y[n-2], subtracted
};

struct BiquadState {
    double x1 = 0.0, x2 = 0.0;  // previous inputs
    double y1 = 0.0, y2 = 0.0;  // previous outputs
};

// normalisedFrequency = corner / sampling rate (0 .. 0.5); resonance divides the
// damping term (Q = resonance / sqrt 2; 1.0 gives Butterworth).
BiquadCoefficients DesignHighPass(double normalisedFrequency, double resonance);

// Runs the section over values[0 .. count-1] in place, carrying state across calls:
// y = ((b0 x + b1 x1) + b2 x2) - a1 y1 - a2 y2.
void ApplyBiquad(const BiquadCoefficients& c, BiquadState& state, double* values,
                 std::size_t count);
