/*
 * Ranks grid points by their sweep's recommendation. The points are walked once, keeping the best
 * index so far, compared by F1, then margin, then best-F1 run width.
 */
#include "scoring/grid_recommendation.h"

#include <algorithm>

std::optional<double> GridPointF1(const GridPointResult& point) {
    const std::optional<int> t = point.recommendation.bestF1;
    if (!t) return std::nullopt;
    for (const SweepRow& row : point.sweep) {
        if (row.threshold == *t) return F1(row.total);
    }
    // A recommended threshold absent from the sweep rows counts as no F1, so RecommendGridPoint
    // skips the point.
    return std::nullopt;
}

std::optional<double> GridPointMargin(const GridPointResult& point) {
    const std::optional<double>& down = point.recommendation.marginDown;
    const std::optional<double>& up = point.recommendation.marginUp;
    if (down && up) return std::min(*down, *up);
    return down ? down : up;
}

std::optional<std::size_t> RecommendGridPoint(const std::vector<GridPointResult>& points) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::optional<double> f1 = GridPointF1(points[i]);
        if (!f1) continue;
        if (!best) {
            best = i;
            continue;
        }
        const GridPointResult& b = points[*best];
        // best only ever holds an index whose F1 was present, so this optional has a value.
        const double bestF1 = *GridPointF1(b);
        if (*f1 != bestF1) {
            if (*f1 > bestF1) best = i;
            continue;
        }
        const std::optional<double> margin = GridPointMargin(points[i]);
        const std::optional<double> bestMargin = GridPointMargin(b);
        if (margin != bestMargin) {
            // A present margin beats an absent one; two absent margins compare equal and fall
            // through to the width test.
            if (margin && (!bestMargin || *margin > *bestMargin)) best = i;
            continue;
        }
        const int width = points[i].recommendation.bestF1To - points[i].recommendation.bestF1From;
        // Only a strictly wider run replaces best, so among equal points the earliest index stays.
        if (width > b.recommendation.bestF1To - b.recommendation.bestF1From) best = i;
    }
    return best;
}
