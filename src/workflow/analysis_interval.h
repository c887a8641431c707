#pragma once
// The analysis interval as the dialog and the log show it: 2^digit samples at the
// sample rate, in milliseconds.
#include <cmath>
#include <cstdint>

// True when 2^digit is a whole 32-bit unsigned number of samples (digit 0..31).
inline bool AnalysisIntervalFits32Bits(int digit) {
    return digit >= 0 && digit < 32;
}

// 2^digit * 1000 / sampleRate in double precision. Digits 0..31 take 2^digit as an
// unsigned 32-bit value; other digits take the exact power of two as a double (which
// may be infinite for digits above 1023). A sample rate of 0 gives infinity.
inline double AnalysisIntervalMs(int digit, int sampleRate) {
    const double samples = AnalysisIntervalFits32Bits(digit)
                               ? static_cast<double>(std::uint32_t{1} << digit)
                               : std::ldexp(1.0, digit);
    return samples * 1000.0 / static_cast<double>(sampleRate);
}
