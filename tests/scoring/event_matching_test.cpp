// Matching events with annotations: tolerance edges, one annotation per event and one
// event per annotation, nearest candidate first, time order.
#include "scoring/event_matching.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* name;
    std::vector<Annotation> annotations;  // by start
    double tolerance;
    std::vector<double> events;          // positions, s, in time order
    std::vector<std::int64_t> expected;  // annotation of each event, -1 none
};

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
        {"inside both: the nearer start, then the other for the next event",
         {{10, 14, "long"}, {12, 13, "inner"}},
         0.0,
         {12.5, 13.5},
         {1, 0}},
        {"taken annotations are not offered again",
         {{10, 11, "a"}, {10.5, 11.5, "b"}},
         0.5,
         {10.7, 10.8, 10.9},
         {1, 0, -1}},
        {"no annotations", {}, 0.5, {1, 2}, {-1, -1}},
        {"no events", {{1, 2, "a"}, {3, 4, "b"}}, 0.5, {}, {}},
    };
    for (const MatchCase& c : cases) {
        const EventMatch m = MatchEvents(c.events, c.annotations, c.tolerance);
        EXPECT_EQ(m.annotationOf, c.expected) << c.name;
        std::uint64_t matched = 0;
        for (const std::int64_t a : c.expected) matched += a >= 0 ? 1 : 0;
        EXPECT_EQ(m.scores.truePositives, matched) << c.name;
        EXPECT_EQ(m.scores.falsePositives, c.events.size() - matched) << c.name;
        EXPECT_EQ(m.scores.falseNegatives, c.annotations.size() - matched) << c.name;
        // A run's events match by their positions alone.
        std::vector<DetectionEvent> events;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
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
    s = TuningScores{3, 1, 2, 0.5};
    EXPECT_DOUBLE_EQ(*Precision(s), 0.75);
    EXPECT_DOUBLE_EQ(*Recall(s), 0.6);
    EXPECT_DOUBLE_EQ(*F1(s), 6.0 / 9.0);
    EXPECT_DOUBLE_EQ(*FalseAlarmsPerHour(s), 2.0);
}

}  // namespace
