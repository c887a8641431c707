#pragma once
// A detection event: consecutive detected reports of one reference, folded into one
// (scan/detection_events.h folds them; scoring and the outputs read them).
#include <cstddef>
#include <cstdint>

struct DetectionEvent {
    std::uint64_t firstReport = 0;  // index of the event's first report in its recording
    std::uint64_t reportCount = 0;  // consecutive detected reports in the event
    double positionSeconds = 0.0;   // position of the first report's last lag in the input, s
    double peakSimilarity = 0.0;    // largest maxSimilarity of its reports, 0 .. 1
    std::int64_t wallClockMs = 0;   // local wall-clock time of its first report, ms since epoch
    // The onset: where the reference's first value lies at the lag of peakSimilarity
    // (values at the detection rate from the source's first); -1 when not known.
    std::int64_t onsetLag = -1;
    std::int64_t onsetWallClockMs = 0;  // local wall-clock time of the onset, ms since epoch
    std::size_t reference = 0;          // the reference found (ScanSource::references)
};
