// Matching events with annotations: tolerance edges, one annotation per event and one
// event per annotation, the most pairs, then the least total distance, then time order;
// checked on hand-made traps and against every pairing of thousands of random cases.
#include "scoring/event_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "scoring/min_cost_matching.h"

namespace {

// A case for MatchEvents and its expected pairing.
struct MatchCase {
    const char* name;
    std::vector<Annotation> annotations;  // by start
    double tolerance;
    std::vector<double> events;          // positions, s, in time order
    // An index into annotations for each event, or -1 when the event is unmatched.
    std::vector<std::int64_t> expected;  // annotation of each event, -1 none
};

// In the "past the first end" case, 11.05 is 0.05 past a and 0.15 before b, so it takes a. In the
// next case, 11.15 is 0.15 past a and 0.05 before b, so it takes b.
TEST(EventMatching, RulesOnATableOfCases) {
    const MatchCase cases[] = {
        {"on the lower tolerance edge", {{10, 11, "a"}}, 0.5, {9.5}, {0}},
        {"just before it", {{10, 11, "a"}}, 0.5, {9.49}, {-1}},
        {"on the upper tolerance edge", {{10, 11, "a"}}, 0.5, {11.5}, {0}},
        {"just after it", {{10, 11, "a"}}, 0.5, {11.51}, {-1}},
        {"a point annotation, no tolerance", {{7, 7, "p"}}, 0.0, {6.999, 7.0}, {-1, 0}},
        {"two events for one annotation", {{10, 11, "a"}}, 0.5, {10.2, 10.6}, {0, -1}},
        // One event whose reports run over two annotations is placed at its first
        // report: it matches the first, the second is missed.
        {"one event spanning two", {{10, 11, "a"}, {12, 13, "b"}}, 0.5, {10.1}, {0}},
        {"nearest of two windows: past the first end",
         {{10, 11, "a"}, {11.2, 12, "b"}},
         0.5,
         {11.05},
         {0}},
        {"nearest of two windows: before the second start",
         {{10, 11, "a"}, {11.2, 12, "b"}},
         0.5,
         {11.15},
         {1}},
        {"inside both: the only pairing that matches both",
         {{10, 14, "long"}, {12, 13, "inner"}},
         0.0,
         {12.5, 13.5},
         {1, 0}},
        {"taken annotations are not offered again; equals in time order",
         {{10, 11, "a"}, {10.5, 11.5, "b"}},
         0.5,
         {10.7, 10.8, 10.9},
         {0, 1, -1}},
        // Nearest first would pair 11.15 with "b" (0.05 s away) and leave 12.4 alone.
        {"the nearer window taken would cost a pair",
         {{10, 11, "a"}, {11.2, 12, "b"}},
         0.5,
         {11.15, 12.4},
         {0, 1}},
        {"the nearest event left out so that both match",
         {{10, 10, "a"}, {11, 11, "b"}},
         1.0,
         {9.5, 10.0},
         {0, 1}},
        {"less distance before time order",
         {{10, 14, "long"}, {11, 11.5, "short"}},
         2.0,
         {11.2, 13.0},
         {1, 0}},
        {"the nearer of two events, though later", {{10, 11, "a"}}, 0.5, {9.8, 10.5}, {-1, 0}},
        {"equal annotations in time order",
         {{10, 11, "a"}, {10, 11, "b"}},
         0.5,
         {10.2, 10.4},
         {0, 1}},
        {"no annotations", {}, 0.5, {1, 2}, {-1, -1}},
        {"no events", {{1, 2, "a"}, {3, 4, "b"}}, 0.5, {}, {}},
    };
    // In "the nearest event left out", 9.5 reaches only a, and 10.0 reaches b on the 1.0 edge, so
    // both match. In "less distance before time order", 11.2→short and 13.0→long cost 0. The other
    // pairing costs 1.5 (13.0 is 1.5 past short), so the costlier pairing loses even though it
    // comes first in time order.
    for (const MatchCase& c : cases) {
        const EventMatch m = MatchEvents(c.events, c.annotations, c.tolerance);
        EXPECT_EQ(m.annotationOf, c.expected) << c.name;
        std::uint64_t matched = 0;
        // Each matched event is one true positive. Unmatched events are false positives, and
        // unmatched annotations are false negatives.
        for (const std::int64_t a : c.expected) matched += a >= 0 ? 1 : 0;
        EXPECT_EQ(m.scores.truePositives, matched) << c.name;
        EXPECT_EQ(m.scores.falsePositives, c.events.size() - matched) << c.name;
        EXPECT_EQ(m.scores.falseNegatives, c.annotations.size() - matched) << c.name;
        // A run's events match by their positions alone.
        std::vector<DetectionEvent> events;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            // Each event's position is the case's position. The other fields differ from event to
            // event, so a match that used them would give different results.
            events.push_back(DetectionEvent{100 + i, 2, c.events[i], 0.9 - 0.1 * i, 0, -1, 0, 0});
        }
        const EventMatch fromEvents = MatchDetectionEvents(events, c.annotations, c.tolerance);
        EXPECT_EQ(fromEvents.annotationOf, m.annotationOf) << c.name;
        EXPECT_EQ(fromEvents.scores, m.scores) << c.name;
    }
}

TEST(EventMatching, MeasuresAreUndefinedWithoutTheirDenominator) {
    TuningScores s;
    EXPECT_FALSE(Precision(s));
    EXPECT_FALSE(Recall(s));
    EXPECT_FALSE(F1(s));
    EXPECT_FALSE(FalseAlarmsPerHour(s));
    // Traced: precision 3/(3+1) = 0.75, recall 3/(3+2) = 0.6, F1 = 2·0.75·0.6/1.35 = 2/3. False
    // alarms per hour is the 1 false positive over 0.5, which gives 2.
    s = TuningScores{3, 1, 2, 0.5};
    EXPECT_DOUBLE_EQ(*Precision(s), 0.75);
    EXPECT_DOUBLE_EQ(*Recall(s), 0.6);
    EXPECT_DOUBLE_EQ(*F1(s), 6.0 / 9.0);
    EXPECT_DOUBLE_EQ(*FalseAlarmsPerHour(s), 2.0);
}

// Every one-to-one pairing, tried in time order (each event's annotations rising, then
// none): the most pairs, then the least total distance; the first such pairing found is
// the first in time order.
struct BruteForce {
    // -1 means the first complete pairing, even one with no pairs, replaces the starting value.
    std::int64_t pairs = -1;
    // The same units as the distances in options: microseconds for events, plain costs for the
    // solver test.
    std::int64_t distance = 0;  // us
    std::vector<std::int64_t> annotationOf;
};

// options[e] lists the (annotation, distance) pairs event e may take, in rising annotation order.
BruteForce BestPairing(
    const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>& options,
    std::size_t annotationCount) {
    BruteForce best;
    std::vector<std::int64_t> chosen(options.size(), -1);
    std::vector<bool> taken(annotationCount, false);
    // A depth-first search. taken and chosen are undone on the way back, so each branch sees only
    // its own choices.
    std::function<void(std::size_t, std::int64_t, std::int64_t)> visit =
        [&](std::size_t e, std::int64_t pairs, std::int64_t distance) {
            if (e == options.size()) {
                // Strict comparisons keep the first pairing found when pairs and distance tie.
                // Because of the search order, that is the earliest pairing in time order.
                if (pairs > best.pairs || (pairs == best.pairs && distance < best.distance)) {
                    best = BruteForce{pairs, distance, chosen};
                }
                return;
            }
            for (const auto& [a, d] : options[e]) {
                if (taken[static_cast<std::size_t>(a)]) continue;
                taken[static_cast<std::size_t>(a)] = true;
                chosen[e] = a;
                visit(e + 1, pairs + 1, distance + d);
                taken[static_cast<std::size_t>(a)] = false;
            }
            // Leaving an event unpaired is tried last, after every annotation it could take.
            chosen[e] = -1;
            visit(e + 1, pairs, distance);
        };
    visit(0, 0, 0);
    return best;
}

// Positions on a grid of 1/8 s, so that every distance and window edge is exact and
// ties in distance are frequent; windows meet, nest and overlap.
TEST(EventMatching, EqualsTheBestOfEveryPairingOnRandomCases) {
    // A fixed seed makes a failing round repeat with the same data.
    std::mt19937 rng(20240611);
    auto grid = [&](int steps) {
        // Returns a multiple of 1/8 s from 0 to (steps − 1)/8. For example, grid(17) gives at most
        // 2 s.
        return static_cast<double>(rng() % static_cast<unsigned>(steps)) / 8.0;
    };
    const double tolerances[] = {0.0, 0.125, 0.5, 1.0};
    int severalPairs = 0;  // cases whose best pairing has more than one pair
    for (int round = 0; round < 5000; ++round) {
        // Up to 5 annotations and 6 events, empty lists included, keep the brute force small.
        std::vector<Annotation> annotations(rng() % 6);
        for (Annotation& a : annotations) {
            a.start = grid(64);
            a.end = a.start + grid(17);
        }
        // Sorted by start, then by end, the order the table cases keep.
        std::sort(annotations.begin(), annotations.end(),
                  [](const Annotation& x, const Annotation& y) {
                      return x.start != y.start ? x.start < y.start : x.end < y.end;
                  });
        std::vector<double> events(rng() % 7);
        for (double& e : events) e = grid(80);
        std::sort(events.begin(), events.end());
        const double tolerance = tolerances[rng() % 4];

        std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> options(events.size());
        for (std::size_t e = 0; e < events.size(); ++e) {
            for (std::size_t a = 0; a < annotations.size(); ++a) {
                if (!WithinTolerance(events[e], annotations[a], tolerance)) continue;
                const Annotation& x = annotations[a];
                // The distance is 0 inside the window, otherwise the distance to the nearer edge.
                // On the 1/8 grid it is exact, for example 0.125 s → 125000 us.
                const double d = events[e] < x.start ? x.start - events[e]
                                 : events[e] > x.end ? events[e] - x.end
                                                     : 0.0;
                options[e].emplace_back(static_cast<std::int64_t>(a),
                                        static_cast<std::int64_t>(d * 1e6));
            }
        }
        const BruteForce expected = BestPairing(options, annotations.size());
        const EventMatch m = MatchEvents(events, annotations, tolerance);
        // The most pairs must equal the brute force's best count.
        ASSERT_EQ(static_cast<std::int64_t>(m.scores.truePositives), expected.pairs) << round;
        std::int64_t distance = 0;
        for (std::size_t e = 0; e < events.size(); ++e) {
            const std::int64_t a = m.annotationOf[e];
            if (a < 0) continue;
            ASSERT_TRUE(
                WithinTolerance(events[e], annotations[static_cast<std::size_t>(a)], tolerance));
            distance +=
                SpanDistanceMicroseconds(events[e], annotations[static_cast<std::size_t>(a)]);
        }
        // The least total distance must also match, within the same tolerance windows.
        ASSERT_EQ(distance, expected.distance) << round;
        // Equal pairings mean MatchEvents breaks ties the same way as the brute force's time
        // order.
        ASSERT_EQ(m.annotationOf, expected.annotationOf) << round;
        ASSERT_EQ(m.scores.falsePositives + m.scores.truePositives, events.size());
        ASSERT_EQ(m.scores.falseNegatives + m.scores.truePositives, annotations.size());
        if (expected.pairs > 1) ++severalPairs;
    }
    // Makes sure the random cases often need real choices, not just one pair or none.
    EXPECT_GT(severalPairs, 500) << "too few cases with more than one pair";
}

// The solver alone on random graphs with random costs: with the order settled it is the
// brute force's pairing; without, the count and the cost are still the best.
TEST(EventMatching, SolverGivesTheMostPairsAtTheLeastCost) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t leftCount = rng() % 7;
        // Up to 5 right nodes and 6 left nodes. Each possible edge is kept with a coin flip.
        const auto rightCount = static_cast<std::int32_t>(rng() % 6);
        std::vector<std::vector<MatchingEdge>> edges(leftCount);
        std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> options(leftCount);
        for (std::size_t l = 0; l < leftCount; ++l) {
            for (std::int32_t r = 0; r < rightCount; ++r) {
                if (rng() % 2 != 0) continue;
                // Only four cost values, so many pairings tie on cost.
                const auto cost = static_cast<std::int64_t>(rng() % 4);  // few values, many ties
                edges[l].push_back(MatchingEdge{r, cost});
                options[l].emplace_back(r, cost);
            }
        }
        const BruteForce expected = BestPairing(options, static_cast<std::size_t>(rightCount));
        for (const bool settleOrder : {true, false}) {
            // rightOf[l] is the right node matched to left node l, or -1 when l is unmatched.
            const std::vector<std::int32_t> rightOf =
                MinCostMaxMatching(edges, rightCount, settleOrder);
            std::int64_t pairs = 0, cost = 0;
            std::vector<bool> taken(static_cast<std::size_t>(rightCount), false);
            for (std::size_t l = 0; l < leftCount; ++l) {
                if (rightOf[l] < 0) continue;
                // No right node may be used twice.
                ASSERT_FALSE(taken[static_cast<std::size_t>(rightOf[l])]) << round;
                taken[static_cast<std::size_t>(rightOf[l])] = true;
                // The matched pair must be one of the given edges. Its cost is added to the total.
                bool found = false;
                for (const MatchingEdge& e : edges[l]) {
                    if (e.right == rightOf[l]) {
                        cost += e.cost;
                        found = true;
                    }
                }
                ASSERT_TRUE(found) << round;
                ++pairs;
            }
            ASSERT_EQ(pairs, expected.pairs) << round;
            ASSERT_EQ(cost, expected.distance) << round;
            // Only when the order is settled must the solver's pairing equal the brute force's
            // first pairing. Otherwise only the count and the cost are checked.
            if (settleOrder) {
                ASSERT_EQ(std::vector<std::int64_t>(rightOf.begin(), rightOf.end()),
                          expected.annotationOf)
                    << round;
            }
        }
    }
}

}  // namespace
