#pragma once
// Scores at every threshold from the kept report maxima, without analysing the audio
// again. A report is detected at threshold T exactly when its maximum similarity is
// above T / 100 by the analysis's own rule (detector/threshold_rule.h), so the
// events of a run at T are the runs of consecutive such reports, as
// CDetectionEvents folds them, and they are matched as the run's own events are.
#include <cstdint>
#include <vector>

#include "detector/detection_event.h"
#include "scoring/tuning_recording.h"
#include "scoring/tuning_scores.h"

inline constexpr int kLowestThreshold = 1;
inline constexpr int kHighestThreshold = 100;

// The highest threshold (1 .. 100) at which a report or event of this similarity is
// detected; 0 when it is detected at none.
int DetectionLevel(double similarity);

// The events a run at threshold would report for the recording.
std::vector<DetectionEvent> EventsAtThreshold(const TuningRecording& recording, int threshold);

// Matches events with the recording's annotations; hours are the recording's.
TuningScores ScoreEvents(const TuningRecording& recording,
                         const std::vector<DetectionEvent>& events, double tolerance);

struct SweepRow {
    int threshold = 0;
    TuningScores total;  // over every recording
};

// One row per threshold, 1 .. 100.
std::vector<SweepRow> SweepThresholds(const std::vector<TuningRecording>& recordings,
                                      double tolerance);

// One sweep per recording (rows 1 .. 100 of that recording alone), in the recordings'
// order: any subset's sweep is the row-by-row sum of its members' sweeps.
std::vector<std::vector<SweepRow>> SweepEachRecording(
    const std::vector<TuningRecording>& recordings, double tolerance);
