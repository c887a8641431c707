#pragma once
// Turns a sound file into a prepared, level-tested reference sample.
#include <cstdint>
#include <string>

#include "base/result_codes.h"
#include "samples/media_file_parser.h"
#include "samples/sound_sample.h"

// Largest analysis digit accepted: 2^(digit+1) complex values must stay countable in
// 32 bits.
inline constexpr std::uint32_t kMaxAnalysisDigit = 30;

// Reads, decodes, converts to sampleRate, high-passes at lowFrequency and prepares
// the spectrum for intervals of 2^analysisDigit samples. S_OK: the sample is ready.
// E_POINTER for a null sample; E_INVALIDARG (record untouched, no parser created) for
// an empty path, a zero sampleRate, analysisDigit or lowPassFilterSize, or an
// analysisDigit above kMaxAnalysisDigit. Any other failure leaves no spectrum.
// Never throws; allocation failures give E_OUTOFMEMORY.
HRESULT LoadSample(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                   std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                   std::uint32_t lowFrequency);

// Same, with the parser made by createParser instead of the WAVE reader.
HRESULT LoadSample(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                   std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                   std::uint32_t lowFrequency, const MediaFileParserFactory& createParser);

// Stores the transform (2^(digit+1) points) of the first min(count, 2^digit) values,
// zero-padded, and their power; E_FAIL when the power is below 0.0025 * 2^digit.
// E_POINTER for a null sample or values; E_INVALIDARG for a zero count or digit or a
// digit above kMaxAnalysisDigit; E_OUTOFMEMORY when the spectrum or the transform's
// table cannot be allocated. Never throws.
HRESULT PrepareSpectrum(CSoundSample* sample, const double* values, std::uint32_t count,
                        std::uint32_t digit);
