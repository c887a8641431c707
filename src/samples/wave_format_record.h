#pragma once
// The format record as a WAVE file stores it (the `fmt ` chunk's body, little-endian),
// read into the shared WAVEFORMATEX.
#include <cstdint>

#include "base/wave_format.h"

// Size in bytes of the record up to and including the bit depth.
inline constexpr std::uint32_t kWaveFormatPcmBytes = 16;

// Fields of the stored record bytes[0 .. size-1], size >= kWaveFormatPcmBytes. The
// extra-size field is read only when the record holds it (size >= 18); otherwise 0.
WAVEFORMATEX ReadWaveFormatRecord(const std::uint8_t* bytes, std::uint32_t size);
