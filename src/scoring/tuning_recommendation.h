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
    // The threshold to store: the middle of the widest run of consecutive thresholds
    // that reach the highest F1 above 0, so that it has room on both sides. A middle
    // that falls on .5 is rounded up (34 .. 61 gives 48), toward fewer false alarms; of
    // equally wide runs the highest is taken. None when no threshold finds anything.
    std::optional<int> bestF1;
    int bestF1From = 0;  // the run's lowest threshold (an edge), when bestF1
    int bestF1To = 0;    // its highest (an edge)
    // Edges by definition: one step lower lets a false positive in, one step higher
    // misses an annotation.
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
    // The room bestF1 leaves each way, in similarity: down to the strongest report
    // outside every annotation (bestF1 / 100 - its similarity) and up to the weakest
    // true hit (its similarity - bestF1 / 100). Negative when that report is detected
    // at bestF1; none without bestF1 or without that report or hit.
    std::optional<double> marginDown;
    std::optional<double> marginUp;
};

// The widest run of consecutive thresholds reaching the highest F1 above 0 (the
// highest of equally wide runs), and its middle, a .5 rounded up.
struct BestF1Run {
    int threshold = 0;  // the middle
    int from = 0;       // the run's lowest threshold
    int to = 0;         // its highest
};

// None when no threshold finds anything. sweep: one row per threshold, rising.
std::optional<BestF1Run> WidestBestF1Run(const std::vector<SweepRow>& sweep);

TuningRecommendation RecommendThreshold(const std::vector<SweepRow>& sweep,
                                        const std::vector<TuningRecording>& recordings,
                                        double tolerance);
