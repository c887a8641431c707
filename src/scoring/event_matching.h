#pragma once
// Pairs detection events with annotations, one to one. An event can match an annotation
// when its position lies within [start - tolerance, end + tolerance]. Of all the
// one-to-one pairings the matching takes one with the most pairs; of those, the least
// total distance (each pair's distance from the event's position to the annotation's
// span, 0 inside it, in whole microseconds); of those, the first in time order (the
// earliest event paired with the earliest annotation it can have, then the next event,
// and so on, an unmatched event counting after every annotation).
//
// Events and windows are points and intervals on one line: a sweep in time order cuts
// them into clusters of overlapping windows with the events inside them, and each
// cluster is solved on its own (a cluster of one window or one event directly, a larger
// one as a small min-cost matching). The time order among equally good pairings is
// settled in clusters of up to kOrderedClusterPairs event-window pairs; in larger ones
// the count and the total distance are still the best.
#include <cstdint>
#include <vector>

#include "annotations/annotation_set.h"
#include "detector/detection_event.h"
#include "scoring/tuning_scores.h"

struct EventMatch {
    std::vector<std::int64_t> annotationOf;  // per event: index of its annotation, -1 for none
    TuningScores scores;                     // hours left at 0
};

inline constexpr std::size_t kOrderedClusterPairs = 4096;  // events x windows in one cluster

// True when an event at positionSeconds can match the annotation.
bool WithinTolerance(double positionSeconds, const Annotation& annotation, double tolerance);

// The distance from an event at positionSeconds to the annotation's span (0 inside it),
// in whole microseconds, as the matching totals it.
std::int64_t SpanDistanceMicroseconds(double positionSeconds, const Annotation& annotation);

// eventPositions: in seconds, in time order; annotations: by start then end (as
// CAnnotationSet gives them); tolerance in seconds, at least 0.
EventMatch MatchEvents(const std::vector<double>& eventPositions,
                       const std::vector<Annotation>& annotations, double tolerance);

// A run's events matched as MatchEvents matches their positions (positionSeconds, s):
// the one way every score, recommendation and plot pairs events with annotations.
// events: in time order, as a run reports them or EventsAtThreshold rebuilds them.
EventMatch MatchDetectionEvents(const std::vector<DetectionEvent>& events,
                                const std::vector<Annotation>& annotations, double tolerance);
