#pragma once
// A prepared reference: the spectrum and power of its first analysis interval.
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/complex_value.h"

class CSoundSample {
public:
    std::uint8_t m_active = 1;  // 1 = takes part in detection
    std::string m_path;         // UTF-8 path of the file it was loaded from, set on success
    double m_power = -10.0;     // sum of squares of the first min(length, m_length) prepared values
    std::uint32_t m_length = 0;  // 2^AnalysisDigit the spectrum was built for; 0 until prepared
    std::unique_ptr<ComplexValue[]> m_spectrum;  // 2 * m_length complex values, or none
    std::int32_t m_id = 0;                       // identifier given by the detector
    // Where the file's first value lies among the prepared values, in samples at the
    // detection rate (the conversion's shift: -0.5 at equal rates). A match at lag k puts
    // the reference's start at input position k + m_startLag.
    double m_startLag = 0.0;
};
