/*
 * Rebuilds a recording's detections at any threshold from its stored per-report maxima and scores
 * them. EventsAtThreshold merges consecutive reports over the threshold into one event,
 * ScoreEvents matches them to annotations, and SweepThresholds adds every recording's scores per
 * threshold.
 */
#include "scoring/threshold_sweep.h"

#include "detector/report_position.h"
#include "detector/threshold_rule.h"
#include "scoring/event_matching.h"

int DetectionLevel(double similarity) {
    int level = 0;
    for (int t = kLowestThreshold; t <= kHighestThreshold; ++t) {
        // Every threshold is tested without stopping early, so the level is the highest threshold
        // that detects; 0 when none does.
        if (DetectsAtThreshold(similarity, static_cast<std::uint32_t>(t))) level = t;
    }
    return level;
}

std::vector<DetectionEvent> EventsAtThreshold(const TuningRecording& r, int threshold) {
    // The percent as the detector takes it, unsigned.
    const double fraction = ThresholdFraction(static_cast<std::uint32_t>(threshold));
    std::vector<DetectionEvent> events;
    bool open = false;
    for (std::uint64_t i = 0; i < r.maxima.size(); ++i) {
        const double max = r.maxima[i];
        if (!ExceedsThreshold(max, fraction)) {
            // A report below the threshold closes the event, so the next report over it opens a
            // new one.
            open = false;
            continue;
        }
        if (!open) {
            const double at = ReportPositionSeconds(i, r.lagsPerReport, r.sampleRate);
            events.push_back(DetectionEvent{i, 0, at, max, 0});
            open = true;
        }
        DetectionEvent& e = events.back();
        // Each report of the run, the opening one included, adds to the count and can raise the
        // peak.
        e.reportCount += 1;
        if (max > e.peakSimilarity) e.peakSimilarity = max;
    }
    return events;
}

TuningScores ScoreEvents(const TuningRecording& recording,
                         const std::vector<DetectionEvent>& events, double tolerance) {
    TuningScores scores = MatchDetectionEvents(events, recording.annotations, tolerance).scores;
    // Hours come from the recording, since the matching's scores leave them at 0.
    scores.hours = recording.hours;
    return scores;
}

std::vector<SweepRow> SweepThresholds(const std::vector<TuningRecording>& recordings,
                                      double tolerance) {
    std::vector<SweepRow> rows;
    for (int t = kLowestThreshold; t <= kHighestThreshold; ++t) {
        SweepRow row{t, {}};
        for (const TuningRecording& r : recordings) {
            row.total += ScoreEvents(r, EventsAtThreshold(r, t), tolerance);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<SweepRow>> SweepEachRecording(
    const std::vector<TuningRecording>& recordings, double tolerance) {
    std::vector<std::vector<SweepRow>> sweeps;
    sweeps.reserve(recordings.size());
    for (const TuningRecording& r : recordings) {
        sweeps.push_back(SweepThresholds({r}, tolerance));
    }
    return sweeps;
}
