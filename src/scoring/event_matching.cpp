#include "scoring/event_matching.h"

#include <cmath>

namespace {

// Distance from position to the annotation's span, s; 0 inside it.
double SpanDistance(double position, const Annotation& a) {
    if (position < a.start) return a.start - position;
    if (position > a.end) return position - a.end;
    return 0.0;
}

// True when annotation a is nearer to position than b (ties: the earlier, as listed).
bool Nearer(double position, const Annotation& a, const Annotation& b) {
    const double spanA = SpanDistance(position, a);
    const double spanB = SpanDistance(position, b);
    if (spanA != spanB) return spanA < spanB;
    return std::fabs(position - a.start) < std::fabs(position - b.start);
}

}  // namespace

bool WithinTolerance(double positionSeconds, const Annotation& annotation, double tolerance) {
    return positionSeconds >= annotation.start - tolerance &&
           positionSeconds <= annotation.end + tolerance;
}

EventMatch MatchEvents(const std::vector<double>& eventPositions,
                       const std::vector<Annotation>& annotations, double tolerance) {
    EventMatch m;
    m.annotationOf.assign(eventPositions.size(), -1);
    // Annotations whose window has opened and not closed at the current position and
    // that no event has taken yet. Events come in time order, so an annotation whose
    // window closed before one event's position is out of reach for every later event.
    std::vector<std::size_t> open;
    std::size_t next = 0;  // first annotation whose window has not opened yet
    for (std::size_t e = 0; e < eventPositions.size(); ++e) {
        const double at = eventPositions[e];
        while (next < annotations.size() && annotations[next].start - tolerance <= at) {
            open.push_back(next++);
        }
        std::size_t kept = 0;
        std::int64_t best = -1;
        for (const std::size_t a : open) {
            if (!(at <= annotations[a].end + tolerance)) continue;  // closed for good
            open[kept++] = a;
            if (WithinTolerance(at, annotations[a], tolerance) &&
                (best < 0 ||
                 Nearer(at, annotations[a], annotations[static_cast<std::size_t>(best)]))) {
                best = static_cast<std::int64_t>(a);
            }
        }
        open.resize(kept);
        if (best < 0) continue;
        m.annotationOf[e] = best;
        // Taken: no later event may match it.
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i] == static_cast<std::size_t>(best)) {
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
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
