#pragma once
// A value at full scale 1.0 as a 16-bit PCM sample, as the capture format holds it.
#include <cstdint>

// Full scale is 32768; halves round away from zero; the result is clipped to 16 bits
// (NaN gives -32768). Exactly std::round(value * 32768) clipped, without the library
// call, since every delivered sample of a recording passes here: within +-40000 the
// truncation to an integer is exact, and so is the remainder it leaves.
inline std::int16_t RoundToPcm16(double value) {
    const double scaled = value * 32768.0;
    if (!(scaled > -40000.0)) return -32768;  // NaN too
    if (scaled > 40000.0) return 32767;
    auto whole = static_cast<std::int32_t>(scaled);  // towards zero
    const double rest = scaled - static_cast<double>(whole);
    if (rest >= 0.5) {
        ++whole;
    } else if (rest <= -0.5) {
        --whole;
    }
    if (whole < -32768) return -32768;
    if (whole > 32767) return 32767;
    return static_cast<std::int16_t>(whole);
}
