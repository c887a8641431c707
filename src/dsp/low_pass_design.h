#pragma once
// Kaiser-window helpers of the sample-rate converter's anti-alias pre-filter.
#include <cstdint>

// Zeroth-order modified Bessel function of the first kind, I0(x), by its power series,
// summed until a term falls to 1e-7 of the sum or below (that term included).
double BesselI0(double x);

// Kaiser-windowed sinc low-pass (beta 9.619358) of the odd length used: length, or
// length - 1 when length is even. cutoff is a fraction of the sampling rate (0 .. 0.5).
// Writes that many taps to coefficients (room for length values needed) and returns the
// odd length; the centre tap is 2 * cutoff. A length of 0 designs nothing and returns 0.
std::uint32_t DesignLowPass(double* coefficients, std::uint32_t length, double cutoff);
