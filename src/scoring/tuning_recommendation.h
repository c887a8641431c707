#pragma once
// Which threshold to choose, read from the sweep, and how much room it has.
#include <optional>
#include <string>
#include <vector>

#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recording.h"

// A similarity found at a place in a recording.
struct MarginPoint {
    double similarity = 0.0;
    std::string recording;
    double positionSeconds = 0.0;  // s
    std::string label;             // the annotation a true hit matched; empty otherwise
};

struct TuningRecommendation {
    std::optional<int> bestF1;  // the highest F1 above 0; on ties the highest such threshold
    std::optional<int> lowestWithoutFalsePositives;  // the lowest threshold with FP = 0
    std::optional<int> highestFindingAll;  // the highest threshold with FN = 0 (annotations > 0)
    // The safety margin: the lowest event peak among the true hits at bestF1 against the
    // highest report maximum outside every annotation's window (start - tolerance to end
    // + tolerance). The thresholds clearFrom .. clearTo keep that hit and leave that report
    // undetected; none when clearFrom > clearTo.
    std::optional<MarginPoint> weakestTrueHit;
    std::optional<MarginPoint> strongestOutside;
    int clearFrom = 1;
    int clearTo = 0;
};

TuningRecommendation RecommendThreshold(const std::vector<SweepRow>& sweep,
                                        const std::vector<TuningRecording>& recordings,
                                        double tolerance);
