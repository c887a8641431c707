// The sweep rebuilds a run's events at any threshold from the report maxima, as the
// scan folds them, and the recommendations follow their rules on a hand-made case.
#include "scoring/threshold_sweep.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "detector/report_position.h"
#include "scan/detection_events.h"
#include "scoring/tuning_recommendation.h"

namespace {

bool operator==(const DetectionEvent& a, const DetectionEvent& b) {
    return a.firstReport == b.firstReport && a.reportCount == b.reportCount &&
           a.positionSeconds == b.positionSeconds && a.peakSimilarity == b.peakSimilarity;
}

TEST(ThresholdSweep, DetectionLevelIsTheDetectorsStrictComparison) {
    const struct {
        double similarity;
        int level;
    } cases[] = {{-1.0, 0},       {0.0, 0},    {0.01, 0}, {0.0100001, 1},  {0.65, 64},
                 {0.6500001, 65}, {0.999, 99}, {1.0, 99}, {1.0000001, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(DetectionLevel(c.similarity), c.level) << c.similarity;
        for (int t = 1; t <= 100; ++t) {
            EXPECT_EQ(c.similarity > t / 100.0, t <= c.level) << c.similarity << " at " << t;
        }
    }
}

// Random maxima (some reports with nothing evaluated), folded at every threshold by the
// scan's own CDetectionEvents, give exactly the sweep's events.
TEST(ThresholdSweep, EventsEqualThoseTheScanFoldsAtEveryThreshold) {
    TuningRecording r;
    r.lagsPerReport = 1024;
    r.sampleRate = 8000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> similarity(0.0, 1.0);
    for (int i = 0; i < 2000; ++i) r.maxima.push_back(rng() % 10 == 0 ? -1.0 : similarity(rng));
    for (int t = 1; t <= 100; ++t) {
        std::vector<DetectionEvent> folded;
        CDetectionEvents events([&](const DetectionEvent& e) { folded.push_back(e); });
        for (std::uint64_t i = 0; i < r.maxima.size(); ++i) {
            events.Add(i, r.maxima[i] > t / 100.0, r.maxima[i],
                       ReportPositionSeconds(i, r.lagsPerReport, r.sampleRate), 0);
        }
        events.Finish();
        const std::vector<DetectionEvent> swept = EventsAtThreshold(r, t);
        ASSERT_EQ(swept.size(), folded.size()) << t;
        for (std::size_t e = 0; e < swept.size(); ++e) EXPECT_TRUE(swept[e] == folded[e]) << t;
    }
}

// Ten reports of one second each (report i at i + 0.999875 s); annotations hold
// reports 1, 3 and 7; report 5 is a distractor.
class Recommendation : public testing::Test {
protected:
    static TuningRecording Case(double distractor) {
        TuningRecording r;
        r.name = "hand.wav";
        r.lagsPerReport = 8000;
        r.sampleRate = 8000;
        r.hours = 0.5;
        r.maxima = {0.10, 0.90, 0.10, 0.50, 0.10, distractor, 0.10, 0.30, 0.10, 0.10};
        for (const int k : {1, 3, 7}) {
            r.annotations.push_back(Annotation{k + 0.9, k + 1.1, "A" + std::to_string(k)});
        }
        return r;
    }
};

TEST_F(Recommendation, FollowsItsRulesOnAHandMadeCase) {
    const std::vector<TuningRecording> recordings{Case(0.70)};
    const std::vector<SweepRow> sweep = SweepThresholds(recordings, 0.0);
    ASSERT_EQ(sweep.size(), 100u);
    // Up to 9 every report is detected: one event at report 0, matching nothing.
    EXPECT_EQ(sweep[8].total, (TuningScores{0, 1, 3, 0.5}));
    // 10 to 29: four events, the distractor's false.
    EXPECT_EQ(sweep[9].total, (TuningScores{3, 1, 0, 0.5}));
    EXPECT_EQ(sweep[28].total, (TuningScores{3, 1, 0, 0.5}));
    EXPECT_EQ(sweep[29].total, (TuningScores{2, 1, 1, 0.5}));
    EXPECT_EQ(sweep[49].total, (TuningScores{1, 1, 2, 0.5}));
    EXPECT_EQ(sweep[69].total, (TuningScores{1, 0, 2, 0.5}));
    EXPECT_EQ(sweep[89].total, (TuningScores{0, 0, 3, 0.5}));
    EXPECT_DOUBLE_EQ(*FalseAlarmsPerHour(sweep[9].total), 2.0);

    const TuningRecommendation rec = RecommendThreshold(sweep, recordings, 0.0);
    EXPECT_EQ(rec.bestF1, 20);  // F1 6/7 from 10 to 29: its middle, 19.5 rounded up
    EXPECT_EQ(rec.bestF1From, 10);
    EXPECT_EQ(rec.bestF1To, 29);
    EXPECT_EQ(rec.lowestWithoutFalsePositives, 70);
    EXPECT_EQ(rec.highestFindingAll, 29);
    ASSERT_TRUE(rec.weakestTrueHit);
    EXPECT_EQ(rec.weakestTrueHit->similarity, 0.30);
    EXPECT_EQ(rec.weakestTrueHit->label, "A7");
    EXPECT_EQ(rec.weakestTrueHit->positionSeconds, ReportPositionSeconds(7, 8000, 8000));
    ASSERT_TRUE(rec.strongestOutside);
    EXPECT_EQ(rec.strongestOutside->similarity, 0.70);
    EXPECT_EQ(rec.strongestOutside->positionSeconds, ReportPositionSeconds(5, 8000, 8000));
    EXPECT_GT(rec.clearFrom, rec.clearTo);  // the distractor outscores a true hit
    // At 20 the distractor (0.70) is detected and the weakest hit (0.30) is 0.10 above.
    EXPECT_DOUBLE_EQ(*rec.marginDown, 0.20 - 0.70);
    EXPECT_DOUBLE_EQ(*rec.marginUp, 0.30 - 0.20);

    // Without the distractor every threshold from 10 to 29 is clear.
    const std::vector<TuningRecording> quiet{Case(0.10)};
    const TuningRecommendation clear = RecommendThreshold(SweepThresholds(quiet, 0.0), quiet, 0.0);
    EXPECT_EQ(clear.bestF1, 20);
    EXPECT_EQ(clear.lowestWithoutFalsePositives, 10);
    EXPECT_EQ(clear.strongestOutside->similarity, 0.10);
    EXPECT_EQ(clear.clearFrom, 10);
    EXPECT_EQ(clear.clearTo, 29);
    EXPECT_DOUBLE_EQ(*clear.marginDown, 0.20 - 0.10);
    EXPECT_DOUBLE_EQ(*clear.marginUp, 0.30 - 0.20);
}

// The recommended threshold is the middle of the widest run of thresholds at the best
// F1. Each case gives runs of thresholds at F1 levels 1/2, 4/5 and 1 (2k / (k + 3) for k
// of 3 annotations found, nothing false); the rest of the thresholds find none.
TEST(RecommendationRun, MiddleOfTheWidestRunAtTheBestF1) {
    struct Run {
        int from, to;
        std::uint64_t found;  // of 3
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
        std::optional<int> middle;
        int from, to;
    } cases[] = {
        {"even width: the .5 middle rounded up", {{1, 100, 1}, {34, 61, 3}}, 48, 34, 61},
        {"odd width", {{10, 20, 3}}, 15, 10, 20},
        {"one threshold", {{7, 7, 3}}, 7, 7, 7},
        {"the widest of two", {{5, 10, 3}, {20, 40, 3}}, 30, 20, 40},
        {"the highest of two as wide", {{5, 9, 3}, {50, 54, 3}}, 52, 50, 54},
        {"a wider run at a lower F1 does not count", {{1, 60, 2}, {70, 72, 3}}, 71, 70, 72},
        {"up to the top", {{90, 100, 3}}, 95, 90, 100},
        {"from the bottom", {{1, 2, 3}}, 2, 1, 2},
        {"nothing found", {}, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<SweepRow> sweep;
        for (int t = kLowestThreshold; t <= kHighestThreshold; ++t) {
            std::uint64_t found = 0;
            for (const Run& r : c.runs) {
                if (t >= r.from && t <= r.to) found = r.found;
            }
            sweep.push_back(SweepRow{t, TuningScores{found, 0, 3 - found, 1.0}});
        }
        const TuningRecommendation rec = RecommendThreshold(sweep, {}, 0.5);
        EXPECT_EQ(rec.bestF1, c.middle) << c.name;
        if (!c.middle) continue;
        EXPECT_EQ(rec.bestF1From, c.from) << c.name;
        EXPECT_EQ(rec.bestF1To, c.to) << c.name;
        EXPECT_GE(*rec.bestF1 - rec.bestF1From, rec.bestF1To - *rec.bestF1) << c.name;
        EXPECT_LE(*rec.bestF1 - rec.bestF1From, rec.bestF1To - *rec.bestF1 + 1) << c.name;
        // Nothing outside annotations and no recordings to find hits in: no margins.
        EXPECT_FALSE(rec.marginDown) << c.name;
        EXPECT_FALSE(rec.marginUp) << c.name;
    }
}

TEST_F(Recommendation, NoneWhereNothingQualifies) {
    TuningRecording r = Case(0.70);
    r.annotations.clear();  // nothing to find: no F1 to rank
    const std::vector<TuningRecording> recordings{r};
    const TuningRecommendation rec =
        RecommendThreshold(SweepThresholds(recordings, 0.0), recordings, 0.0);
    EXPECT_FALSE(rec.bestF1);
    EXPECT_FALSE(rec.highestFindingAll);
    EXPECT_FALSE(rec.weakestTrueHit);
    EXPECT_EQ(rec.lowestWithoutFalsePositives, 90);
    EXPECT_EQ(rec.strongestOutside->similarity, 0.90);
}

}  // namespace
