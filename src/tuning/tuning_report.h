#pragma once
// What --truth prints (a table of scores and the recommendations, or one JSON object)
// and the CSV that --sweep writes.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scoring/held_out_scores.h"
#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recommendation.h"
#include "scoring/tuning_scores.h"
#include "tuning/tuning_recorder.h"

struct TuningSummary {
    int threshold = 0;                                             // the run's, percent
    double tolerance = 0.0;                                        // s
    std::vector<std::pair<std::string, TuningScores>> recordings;  // at the run's threshold
    TuningScores total;
    std::vector<UnscoredReference> unscored;  // references without annotations of their label
    TuningRecommendation recommendation;
    HeldOutScores heldOut;                // leave-one-recording-out, with several recordings
    std::size_t leftOut = 0;              // annotation rows that name no recording of the scan
    std::string firstLeftOut;             // the first name they give
    std::string sweepPath;                // where the sweep went, when written
    std::string plotPath;                 // where the plot went, when written
    std::optional<int> appliedThreshold;  // written into the registry file (--apply)
    std::string registryFile;             // that file
};

// A measure as "%.6f", or empty when undefined (so a CSV cell stays empty).
std::string FormatMeasure(const std::optional<double>& value);

// The sweep: a header, then threshold,true_positives,false_positives,false_negatives,
// precision,recall,f1,false_alarms_per_hour for each row.
std::string FormatSweepCsv(const std::vector<SweepRow>& rows);

// The scores table and the recommendations, for people.
std::string FormatTuningText(const TuningSummary& summary);

// Everything as one JSON object on one line, without a line end.
std::string FormatTuningJson(const TuningSummary& summary);
