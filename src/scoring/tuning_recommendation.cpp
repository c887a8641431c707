#include "scoring/tuning_recommendation.h"

#include "detector/report_position.h"
#include "detector/threshold_rule.h"
#include "scoring/event_matching.h"

namespace {

// The lowest peak among the events that match an annotation at threshold.
std::optional<MarginPoint> WeakestTrueHit(const std::vector<TuningRecording>& recordings,
                                          int threshold, double tolerance) {
    std::optional<MarginPoint> weakest;
    for (const TuningRecording& r : recordings) {
        const std::vector<DetectionEvent> events = EventsAtThreshold(r, threshold);
        const EventMatch match = MatchDetectionEvents(events, r.annotations, tolerance);
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::int64_t a = match.annotationOf[i];
            if (a < 0 || (weakest && !(events[i].peakSimilarity < weakest->similarity))) continue;
            weakest = MarginPoint{events[i].peakSimilarity, r.name, events[i].positionSeconds,
                                  r.annotations[static_cast<std::size_t>(a)].label};
        }
    }
    return weakest;
}

// The highest report maximum whose position lies in no annotation's window.
std::optional<MarginPoint> StrongestOutside(const std::vector<TuningRecording>& recordings,
                                            double tolerance) {
    std::optional<MarginPoint> strongest;
    for (const TuningRecording& r : recordings) {
        // Reports come in time order: a report lies in some window exactly when the
        // furthest window end among the windows opened by its position reaches it.
        std::size_t next = 0;
        bool anyOpen = false;
        double reach = 0.0;  // s: the largest end + tolerance of the windows opened
        for (std::uint64_t i = 0; i < r.maxima.size(); ++i) {
            const double at = ReportPositionSeconds(i, r.lagsPerReport, r.sampleRate);
            while (next < r.annotations.size() && r.annotations[next].start - tolerance <= at) {
                const double end = r.annotations[next++].end + tolerance;
                if (!anyOpen || end > reach) reach = end;
                anyOpen = true;
            }
            const double max = r.maxima[i];
            if ((anyOpen && at <= reach) || max < 0.0) continue;  // inside, or nothing evaluated
            if (strongest && !(max > strongest->similarity)) continue;
            strongest = MarginPoint{max, r.name, at, {}};
        }
    }
    return strongest;
}

}  // namespace

std::optional<BestF1Run> WidestBestF1Run(const std::vector<SweepRow>& sweep) {
    double bestF1 = 0.0;
    for (const SweepRow& row : sweep) {
        const std::optional<double> f1 = F1(row.total);
        if (f1 && *f1 > bestF1) bestF1 = *f1;
    }
    if (!(bestF1 > 0.0)) return std::nullopt;
    // F1 is a ratio of whole counts, so equal F1s are equal doubles. Rows come one per
    // threshold, rising: a run ends where a row falls short or a threshold is skipped.
    std::optional<BestF1Run> best;
    int runFrom = 0;  // the current run's first threshold; 0 outside a run
    int previous = 0;
    for (const SweepRow& row : sweep) {
        const std::optional<double> f1 = F1(row.total);
        const bool atBest = f1 && *f1 == bestF1;
        if (!atBest || row.threshold != previous + 1) runFrom = 0;
        previous = row.threshold;
        if (!atBest) continue;
        if (runFrom == 0) runFrom = row.threshold;
        // >= keeps the highest of equally wide runs.
        if (!best || row.threshold - runFrom >= best->to - best->from) {
            best = BestF1Run{(runFrom + row.threshold + 1) / 2, runFrom, row.threshold};
        }
    }
    return best;
}

TuningRecommendation RecommendThreshold(const std::vector<SweepRow>& sweep,
                                        const std::vector<TuningRecording>& recordings,
                                        double tolerance) {
    TuningRecommendation rec;
    for (const SweepRow& row : sweep) {
        const TuningScores& s = row.total;
        if (s.falsePositives == 0 && !rec.lowestWithoutFalsePositives) {
            rec.lowestWithoutFalsePositives = row.threshold;
        }
        if (s.falseNegatives == 0 && s.truePositives > 0) rec.highestFindingAll = row.threshold;
    }
    if (const std::optional<BestF1Run> run = WidestBestF1Run(sweep)) {
        rec.bestF1 = run->threshold;
        rec.bestF1From = run->from;
        rec.bestF1To = run->to;
    }
    if (rec.bestF1) rec.weakestTrueHit = WeakestTrueHit(recordings, *rec.bestF1, tolerance);
    rec.strongestOutside = StrongestOutside(recordings, tolerance);
    if (rec.weakestTrueHit) {
        rec.clearFrom =
            rec.strongestOutside ? DetectionLevel(rec.strongestOutside->similarity) + 1 : 1;
        rec.clearTo = DetectionLevel(rec.weakestTrueHit->similarity);
    }
    if (rec.bestF1) {
        const double at = ThresholdFraction(static_cast<std::uint32_t>(*rec.bestF1));
        if (rec.strongestOutside) rec.marginDown = at - rec.strongestOutside->similarity;
        if (rec.weakestTrueHit) rec.marginUp = rec.weakestTrueHit->similarity - at;
    }
    return rec;
}
