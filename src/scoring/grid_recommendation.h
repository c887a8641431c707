#pragma once
// Which point of a parameter grid to choose, from each point's threshold sweep.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recommendation.h"

// What a grid point's scan gives: its sweep and the recommendations read from it.
struct GridPointResult {
    std::vector<std::int32_t> values;  // per axis of the grid
    std::vector<SweepRow> sweep;       // 1 .. 100
    TuningRecommendation recommendation;
};

// The F1 at the point's recommended threshold; none without one.
std::optional<double> GridPointF1(const GridPointResult& point);

// The room the recommended threshold leaves, in similarity: the smaller of its margins
// down (to the strongest report outside every annotation) and up (to the weakest true
// hit), or the one that exists; none when neither does.
std::optional<double> GridPointMargin(const GridPointResult& point);

// The point to choose: the highest F1 at its recommended threshold; of equal F1s the
// widest margin (a margin beats none); then the widest run of best-F1 thresholds; then
// the first point. None when no point finds anything.
std::optional<std::size_t> RecommendGridPoint(const std::vector<GridPointResult>& points);
