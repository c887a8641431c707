#pragma once
// Turns a sound file into a prepared, level-tested reference sample.
#include <cstdint>
#include <string>

#include "platform/result_codes.h"
#include "samples/sound_sample.h"

// Reads, decodes, converts to sampleRate, high-passes at lowFrequency and prepares
// the spectrum for intervals of 2^analysisDigit samples. S_OK: the sample is ready.
HRESULT LoadSample(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                   std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                   std::uint32_t lowFrequency);

// Stores the transform (2^(digit+1) points) of the first min(count, 2^digit) values,
// zero-padded, and their power; E_FAIL when the power is below 0.0025 * 2^digit.
HRESULT PrepareSpectrum(CSoundSample* sample, const double* values, std::uint32_t count,
                        std::uint32_t digit);
