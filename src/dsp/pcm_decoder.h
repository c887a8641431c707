#pragma once
// Integer PCM (8-bit unsigned or 16-bit signed LE, 1 or 2 channels) to doubles in
// [-1, 1), one value per frame from the first channel.
#include <cstdint>

#include "base/result_codes.h"
#include "base/wave_format.h"

// Writes min(byteCount / frameBytes, capacity) values. E_POINTER for a null argument,
// E_INVALIDARG (nothing written) for a layout outside 8/16-bit PCM with 1 or 2 channels.
HRESULT DecodePcm(const WAVEFORMATEX* format, const std::uint8_t* data, std::uint32_t byteCount,
                  double* values, std::uint32_t capacity);
