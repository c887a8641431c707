#pragma once
// Pairs detection events with annotations. An event can match an annotation when its
// position lies within [start - tolerance, end + tolerance]. Events are taken in time
// order, each matching the nearest annotation still free among those it can match:
// the smallest distance from its position to the annotation's span (0 inside it),
// then to its start, then the earlier one. So each annotation matches at most one
// event and each event at most one annotation.
#include <cstdint>
#include <vector>

#include "annotations/annotation_set.h"
#include "detector/detection_event.h"
#include "scoring/tuning_scores.h"

struct EventMatch {
    std::vector<std::int64_t> annotationOf;  // per event: index of its annotation, -1 for none
    TuningScores scores;                     // hours left at 0
};

// True when an event at positionSeconds can match the annotation.
bool WithinTolerance(double positionSeconds, const Annotation& annotation, double tolerance);

// eventPositions: in seconds, in time order; annotations: by start then end (as
// CAnnotationSet gives them); tolerance in seconds, at least 0.
EventMatch MatchEvents(const std::vector<double>& eventPositions,
                       const std::vector<Annotation>& annotations, double tolerance);

// A run's events matched as MatchEvents matches their positions (positionSeconds, s):
// the one way every score, recommendation and plot pairs events with annotations.
// events: in time order, as a run reports them or EventsAtThreshold rebuilds them.
EventMatch MatchDetectionEvents(const std::vector<DetectionEvent>& events,
                                const std::vector<Annotation>& annotations, double tolerance);
