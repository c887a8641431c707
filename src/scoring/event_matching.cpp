#include "scoring/event_matching.h"

#include <cmath>

#include "scoring/min_cost_matching.h"

namespace {

// Events first .. last - 1 and annotations from .. to - 1, whose windows overlap in a
// chain: every event lies in one of them, and no event or window outside reaches them.
void MatchCluster(const std::vector<double>& events, std::size_t first, std::size_t last,
                  const std::vector<Annotation>& annotations, std::size_t from, std::size_t to,
                  double tolerance, std::vector<std::int64_t>& annotationOf) {
    if (first == last) return;
    if (to - from == 1) {
        // One window holds them all: the nearest event, the earliest of equals.
        std::size_t best = first;
        std::int64_t bestDistance = SpanDistanceMicroseconds(events[first], annotations[from]);
        for (std::size_t e = first + 1; e < last; ++e) {
            const std::int64_t d = SpanDistanceMicroseconds(events[e], annotations[from]);
            if (d < bestDistance) {
                best = e;
                bestDistance = d;
            }
        }
        annotationOf[best] = static_cast<std::int64_t>(from);
        return;
    }
    std::vector<std::vector<MatchingEdge>> edges(last - first);
    for (std::size_t e = first; e < last; ++e) {
        for (std::size_t a = from; a < to; ++a) {
            if (!WithinTolerance(events[e], annotations[a], tolerance)) continue;
            edges[e - first].push_back(
                MatchingEdge{static_cast<std::int32_t>(a - from),
                             SpanDistanceMicroseconds(events[e], annotations[a])});
        }
    }
    if (last - first == 1) {
        // One event: the nearest annotation, the earliest of equals.
        const MatchingEdge* best = nullptr;
        for (const MatchingEdge& edge : edges[0]) {
            if (!best || edge.cost < best->cost) best = &edge;
        }
        if (best) annotationOf[first] = static_cast<std::int64_t>(from) + best->right;
        return;
    }
    const bool ordered = (last - first) * (to - from) <= kOrderedClusterPairs;
    const std::vector<std::int32_t> rightOf =
        MinCostMaxMatching(edges, static_cast<std::int32_t>(to - from), ordered);
    for (std::size_t e = first; e < last; ++e) {
        const std::int32_t r = rightOf[e - first];
        if (r >= 0) annotationOf[e] = static_cast<std::int64_t>(from) + r;
    }
}

}  // namespace

bool WithinTolerance(double positionSeconds, const Annotation& annotation, double tolerance) {
    return positionSeconds >= annotation.start - tolerance &&
           positionSeconds <= annotation.end + tolerance;
}

std::int64_t SpanDistanceMicroseconds(double positionSeconds, const Annotation& annotation) {
    double seconds = 0.0;
    if (positionSeconds < annotation.start) seconds = annotation.start - positionSeconds;
    if (positionSeconds > annotation.end) seconds = positionSeconds - annotation.end;
    return std::llround(seconds * 1e6);
}

EventMatch MatchEvents(const std::vector<double>& eventPositions,
                       const std::vector<Annotation>& annotations, double tolerance) {
    EventMatch m;
    m.annotationOf.assign(eventPositions.size(), -1);
    // Windows open in the annotations' order (start - tolerance rises with start). A
    // cluster grows while the next window opens at or before the furthest end so far;
    // its windows then cover one unbroken span, so the events in that span are exactly
    // the events that can match any of them, and no other window reaches those events.
    std::size_t e = 0;
    for (std::size_t from = 0; from < annotations.size();) {
        const double opens = annotations[from].start - tolerance;
        double reach = annotations[from].end + tolerance;
        std::size_t to = from + 1;
        while (to < annotations.size() && annotations[to].start - tolerance <= reach) {
            const double end = annotations[to].end + tolerance;
            if (end > reach) reach = end;
            ++to;
        }
        while (e < eventPositions.size() && !(eventPositions[e] >= opens)) ++e;
        const std::size_t first = e;
        while (e < eventPositions.size() && eventPositions[e] <= reach) ++e;
        MatchCluster(eventPositions, first, e, annotations, from, to, tolerance, m.annotationOf);
        from = to;
    }
    for (const std::int64_t a : m.annotationOf) {
        if (a >= 0) {
            ++m.scores.truePositives;
        } else {
            ++m.scores.falsePositives;
        }
    }
    m.scores.falseNegatives = annotations.size() - m.scores.truePositives;
    return m;
}

EventMatch MatchDetectionEvents(const std::vector<DetectionEvent>& events,
                                const std::vector<Annotation>& annotations, double tolerance) {
    std::vector<double> positions;
    positions.reserve(events.size());
    for (const DetectionEvent& e : events) positions.push_back(e.positionSeconds);
    return MatchEvents(positions, annotations, tolerance);
}
