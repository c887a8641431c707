#pragma once
// Converts a mono buffer of doubles from sourceRate to targetRate (Hz): an anti-alias
// pre-filter of preFilterLength taps when the rate goes down, then CResampler.
#include <cstdint>
#include <memory>

#include "base/result_codes.h"

// On S_OK *samples is replaced by a new array of *count converted values (null and 0
// when the result is empty). E_POINTER for a null samples, *samples or count;
// E_INVALIDARG for a zero rate, preFilterLength or count (buffer untouched);
// E_OUTOFMEMORY when an allocation fails.
HRESULT ConvertSampleRate(std::unique_ptr<double[]>* samples, std::uint32_t* count,
                          std::uint32_t targetRate, std::uint32_t sourceRate,
                          std::uint32_t preFilterLength);
