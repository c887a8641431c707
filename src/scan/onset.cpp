/*
 * Brings a peak lag back to the recording: shifted by the start lag, scaled from the detection
 * rate to the source rate, offset by the origin, then rounded to the nearest sample.
 */
#include "scan/onset.h"

#include <cmath>

Onset OnsetOf(std::int64_t lag, const OnsetRates& rates) {
    const std::int64_t detection = rates.detection > 0 ? rates.detection : 1;
    const std::int64_t source = rates.source > 0 ? rates.source : detection;
    Onset onset;
    onset.detectionSamples = static_cast<double>(lag) + rates.startLag;
    // long double keeps a position of any length of audio to well below a sample.
    const long double position =
        static_cast<long double>(onset.detectionSamples) * source / detection +
        (rates.source > 0 ? rates.origin : 0.0);
    onset.sourceSample = position > 0.0L ? static_cast<std::int64_t>(std::llround(position)) : 0;
    onset.seconds = static_cast<double>(onset.sourceSample) / static_cast<double>(source);
    // At 8000 Hz step runs 1, 10, 100, 1000 and stops at 10000, giving 4 decimals; never more than
    // 12.
    for (std::int64_t step = 1; step < source && onset.decimals < 12; step *= 10) {
        ++onset.decimals;
    }
    return onset;
}
