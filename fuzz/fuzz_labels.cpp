// A label file in whichever format its first line claims, read from memory by the
// parsers --truth uses, then matched against events as the scores match them. The
// input is a header byte, the label text, and after the last NUL (the parsers refuse
// a NUL, so none is in a file they accept) event positions of two bytes each, in
// hundredths of a second. The header byte picks the tolerance and whether events are
// also placed on every annotation's edges, where the window's bounds are met exactly.
//
// A row must be a finite span, start at or before end, on a line of the file. The
// matching must be one to one, pair each event only within the tolerance, count as
// many pairs as the largest matching has (checked by augmenting paths), give the same
// result when run again and, for a few events and annotations, be exactly the best
// pairing the rules name (checked against every pairing).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/annotation_formats.h"
#include "annotations/annotation_lines.h"
#include "annotations/annotation_set.h"
#include "scoring/event_matching.h"

namespace {

// Settling the order of a cluster costs a solve per choice tried: under the sanitizers a
// cluster near kOrderedClusterPairs takes over ten seconds. Inputs keep to at most 24
// events and 12 annotations: the matching's code is reached in full at that size (its
// coverage is the same as at 48 x 24), and an input is checked ten times as fast, about
// 2,000 a second under the sanitizers.
constexpr std::size_t kMostAnnotations = 12;
constexpr std::size_t kMostEvents = 24;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The largest matching's size, by augmenting paths (Kuhn), from scratch.
std::size_t LargestMatching(const std::vector<double>& events,
                            const std::vector<Annotation>& annotations, double tolerance) {
    std::vector<std::vector<std::size_t>> edges(events.size());
    for (std::size_t e = 0; e < events.size(); ++e) {
        for (std::size_t a = 0; a < annotations.size(); ++a) {
            if (WithinTolerance(events[e], annotations[a], tolerance)) edges[e].push_back(a);
        }
    }
    std::vector<std::int64_t> eventOf(annotations.size(), -1);
    std::size_t count = 0;
    for (std::size_t start = 0; start < events.size(); ++start) {
        std::vector<char> seen(annotations.size(), 0);
        // Depth-first search for an augmenting path, kept on an explicit stack.
        struct Frame {
            std::size_t event;
            std::size_t next;
        };
        std::vector<Frame> stack{{start, 0}};
        std::vector<std::size_t> via;  // the annotation taken at each level
        bool found = false;
        while (!stack.empty() && !found) {
            Frame& top = stack.back();
            if (top.next == edges[top.event].size()) {
                stack.pop_back();
                if (!via.empty()) via.pop_back();
                continue;
            }
            const std::size_t a = edges[top.event][top.next++];
            if (seen[a]) continue;
            seen[a] = 1;
            via.push_back(a);
            if (eventOf[a] < 0) {
                found = true;
            } else {
                stack.push_back({static_cast<std::size_t>(eventOf[a]), 0});
            }
        }
        if (!found) continue;
        for (std::size_t level = 0; level < via.size(); ++level) {
            eventOf[via[level]] = static_cast<std::int64_t>(stack[level].event);
        }
        ++count;
    }
    return count;
}

struct Pairing {
    std::size_t pairs = 0;
    std::int64_t cost = 0;
    std::vector<std::int64_t> annotationOf;
};

// True when a is better than b by the matching's rules: more pairs, then less total
// distance, then earlier annotations for earlier events (none counting last).
bool Better(const Pairing& a, const Pairing& b) {
    if (a.pairs != b.pairs) return a.pairs > b.pairs;
    if (a.cost != b.cost) return a.cost < b.cost;
    for (std::size_t e = 0; e < a.annotationOf.size(); ++e) {
        const auto rank = [](std::int64_t x) { return x < 0 ? INT64_MAX : x; };
        if (a.annotationOf[e] != b.annotationOf[e])
            return rank(a.annotationOf[e]) < rank(b.annotationOf[e]);
    }
    return false;
}

void Every(const std::vector<double>& events, const std::vector<Annotation>& annotations,
           double tolerance, std::size_t e, std::vector<char>& used, Pairing& current,
           Pairing& best) {
    if (e == events.size()) {
        if (Better(current, best)) best = current;
        return;
    }
    current.annotationOf[e] = -1;
    Every(events, annotations, tolerance, e + 1, used, current, best);
    for (std::size_t a = 0; a < annotations.size(); ++a) {
        if (used[a] || !WithinTolerance(events[e], annotations[a], tolerance)) continue;
        used[a] = 1;
        const std::int64_t d = SpanDistanceMicroseconds(events[e], annotations[a]);
        current.annotationOf[e] = static_cast<std::int64_t>(a);
        ++current.pairs;
        current.cost += d;
        Every(events, annotations, tolerance, e + 1, used, current, best);
        --current.pairs;
        current.cost -= d;
        used[a] = 0;
    }
    current.annotationOf[e] = -1;
}

// The best pairing of all, tried one by one.
std::vector<std::int64_t> BestOfAll(const std::vector<double>& events,
                                    const std::vector<Annotation>& annotations, double tolerance) {
    Pairing current, best;
    current.annotationOf.assign(events.size(), -1);
    best.annotationOf.assign(events.size(), -1);
    std::vector<char> used(annotations.size(), 0);
    Every(events, annotations, tolerance, 0, used, current, best);
    return best.annotationOf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t header = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.rfind('\0');
    const std::string_view text = nul == std::string_view::npos ? rest : rest.substr(0, nul);
    const std::string_view eventBytes =
        nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

    const std::string path = "labels.txt";
    std::vector<AnnotationLine> lines;
    std::string error;
    if (!SplitAnnotationLines(text, path, &lines, &error)) {
        Check(error.rfind(path + ": ", 0) == 0);
        return 0;
    }
    const AnnotationFormat& format = SniffAnnotationFormat(lines);
    std::vector<TruthRow> rows;
    bool namesFiles = false;
    if (!format.parse(path, lines, &rows, &namesFiles, &error)) {
        Check(error.rfind(path + ": ", 0) == 0);
        return 0;
    }
    for (const TruthRow& row : rows) {
        Check(std::isfinite(row.start) && std::isfinite(row.end));
        Check(row.start >= 0.0 && row.start <= row.end);
        Check(std::any_of(lines.begin(), lines.end(),
                          [&](const AnnotationLine& l) { return l.number == row.line; }));
    }

    const std::size_t mostAnnotations = kMostAnnotations;
    const std::size_t mostEvents = kMostEvents;
    // The annotations as CAnnotationSet orders them.
    std::vector<Annotation> annotations;
    for (const TruthRow& row : rows) {
        if (annotations.size() == mostAnnotations) break;
        annotations.push_back(Annotation{row.start, row.end, row.label});
    }
    std::stable_sort(annotations.begin(), annotations.end(),
                     [](const Annotation& a, const Annotation& b) {
                         return a.start != b.start ? a.start < b.start : a.end < b.end;
                     });

    static constexpr double kTolerances[] = {0.0, 0.001, 0.01, 0.05, 0.1,  0.25, 0.5,  1.0,
                                             2.0, 5.0,   0.3,  0.7,  1e-7, 10.0, 0.02, 3.0};
    const double tolerance = kTolerances[header & 15];
    std::vector<double> positions;
    for (std::size_t i = 0; i + 1 < eventBytes.size() && positions.size() < mostEvents; i += 2) {
        const unsigned hundredths =
            static_cast<unsigned char>(eventBytes[i]) |
            static_cast<unsigned>(static_cast<unsigned char>(eventBytes[i + 1])) << 8;
        positions.push_back(hundredths / 100.0);
    }
    if (header & 16) {
        for (const Annotation& a : annotations) {
            if (positions.size() + 4 > mostEvents) break;
            positions.push_back(a.start - tolerance);
            positions.push_back(a.end + tolerance);
            positions.push_back(a.start + (a.end - a.start) / 2);
            if (header & 32) positions.push_back(a.end + tolerance + 1e-6);
        }
    }
    std::sort(positions.begin(), positions.end());
    std::vector<DetectionEvent> events(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) events[i].positionSeconds = positions[i];

    const EventMatch match = MatchDetectionEvents(events, annotations, tolerance);
    Check(match.annotationOf.size() == events.size());
    std::vector<char> taken(annotations.size(), 0);
    std::size_t pairs = 0;
    for (std::size_t e = 0; e < events.size(); ++e) {
        const std::int64_t a = match.annotationOf[e];
        if (a < 0) {
            Check(a == -1);
            continue;
        }
        Check(static_cast<std::size_t>(a) < annotations.size());
        Check(!taken[static_cast<std::size_t>(a)]);  // one to one
        taken[static_cast<std::size_t>(a)] = 1;
        Check(WithinTolerance(positions[e], annotations[static_cast<std::size_t>(a)], tolerance));
        ++pairs;
    }
    Check(pairs <= std::min(events.size(), annotations.size()));
    Check(match.scores.truePositives == pairs);
    Check(match.scores.falsePositives == events.size() - pairs);
    Check(match.scores.falseNegatives == annotations.size() - pairs);
    Check(pairs == LargestMatching(positions, annotations, tolerance));
    Check(MatchDetectionEvents(events, annotations, tolerance).annotationOf == match.annotationOf);
    if (events.size() <= 6 && annotations.size() <= 6) {
        Check(BestOfAll(positions, annotations, tolerance) == match.annotationOf);
    }
    return 0;
}
