#pragma once
// A value at full scale 1.0 as a 16-bit PCM sample, as the capture format holds it.
#include <cmath>
#include <cstdint>

// Full scale is 32768; halves round away from zero; the result is clipped to 16 bits
// (NaN gives -32768).
inline std::int16_t RoundToPcm16(double value) {
    const double scaled = std::round(value * 32768.0);
    if (!(scaled > -32768.0)) return -32768;
    if (scaled > 32767.0) return 32767;
    return static_cast<std::int16_t>(scaled);
}
