// The parts of the status line without a dialog: the report maxima behind the
// threshold what-if, the figures of a run and their formats, and the pacing of the
// refreshes (with a clock the test moves).
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <cmath>
#include <limits>

#include "ui/report_maxima.h"
#include "ui/run_figures.h"
#include "ui/run_status.h"
#include "ui/status_line.h"

namespace {

// Tests the status-line parts without a dialog. CReportMaxima keeps the best similarity of each of
// the newest reports and counts those above a threshold percent; it is checked against the plain
// comparison at every threshold. The level and duration formats are checked on their own.
// CRunFigures builds the run's text from reports and time points it is handed. CRunStatus paces
// refreshes of a CStatusLine by a clock the test replaces, so only the test moves time.
struct ThresholdCase {
    double similarity;
    int threshold;
    bool detects;  // similarity > threshold / 100.0, as the analysis compares
};

// Each case uses a fresh maxima holding one report, so every count is 1 or 0. The inner loop then
// checks all 101 thresholds.
TEST(ReportMaxima, CountsAsTheAnalysisComparesAtEveryThreshold) {
    const ThresholdCase cases[] = {
        {0.65, 65, false},  // equal is not above
        {std::nextafter(0.65, 1.0), 65, true},
        {0.659, 65, true},
        {0.6499, 65, false},
        {1.0, 100, false},
        {1.0000001, 100, true},
        {1.0, 99, true},
        {0.0, 0, false},
        {0.001, 0, true},
        {-1.0, 0, false},  // nothing evaluated
        {std::numeric_limits<double>::quiet_NaN(), 0, false},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.similarity << " at " << c.threshold);
        CReportMaxima maxima;
        maxima.Reset(4);
        maxima.Add(c.similarity);
        EXPECT_EQ(maxima.CountDetecting(c.threshold), c.detects ? 1u : 0u);
        // Every threshold agrees with the plain comparison.
        for (int t = 0; t <= 100; ++t) {
            // For 0.65 at 65, 65 / 100.0 is the same double as 0.65, so it is not above and does
            // not detect. A NaN compares false at every threshold.
            const bool plain = c.similarity > static_cast<double>(t) / 100.0;
            ASSERT_EQ(maxima.CountDetecting(t), plain ? 1u : 0u) << t;
        }
    }
}

TEST(ReportMaxima, KeepsOnlyTheNewestReportsUpToItsCapacity) {
    CReportMaxima maxima;
    maxima.Reset(3);
    // With room for three, the five adds leave 0.1, 0.7 and 0.2, while Added still counts all
    // five.
    for (const double s : {0.9, 0.8, 0.1, 0.7, 0.2}) maxima.Add(s);
    EXPECT_EQ(maxima.Count(), 3u);
    EXPECT_EQ(maxima.Added(), 5u);
    EXPECT_EQ(maxima.CountDetecting(50), 1u);  // 0.1, 0.7, 0.2 kept
    EXPECT_EQ(maxima.CountDetecting(0), 3u);
    // Clamping 150 to 100 compares with 1.0, which none of the kept values exceed.
    EXPECT_EQ(maxima.CountDetecting(150), 0u);  // clamped to 100
    // With capacity 0 one value is still kept. After 0.9 then 0.3, only 0.3 remains, which is
    // below 0.5.
    maxima.Reset(0);                            // at least one is kept
    maxima.Add(0.9);
    maxima.Add(0.3);
    EXPECT_EQ(maxima.Count(), 1u);
    EXPECT_EQ(maxima.CountDetecting(50), 0u);
}

// 0.5 is 20·log10(0.5) ≈ -6.02, shown as "-6.0 dBFS". A peak of 32767/32768 is marked CLIP while
// 32766/32768 is not, and a negative peak shows a dash. 3723 s is 1 h 2 min 3 s, and a negative
// duration shows 0:00.
TEST(StatusFormats, InputLevelAndDuration) {
    const struct {
        double peak;
        const char* text;
    } levels[] = {
        {-1.0, "\u2014"},
        {0.0, "silent"},
        {0.5, "-6.0 dBFS"},
        {0.001, "-60.0 dBFS"},
        {32766.0 / 32768.0, "0.0 dBFS"},
        {32767.0 / 32768.0, "0.0 dBFS CLIP"},
        {1.0, "0.0 dBFS CLIP"},
    };
    for (const auto& c : levels) EXPECT_EQ(FormatInputLevel(c.peak), c.text) << c.peak;
    const struct {
        long long seconds;
        const char* text;
    } durations[] = {{0, "0:00"}, {7, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {-5, "0:00"}};
    for (const auto& c : durations)
        EXPECT_EQ(FormatDuration(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

// A best similarity below zero also sets the least to -1.0, otherwise the least is 0.0.
DetectionReport Report(double maxSimilarity, int detected, double inputPeak) {
    DetectionReport report;
    report.minSimilarity = maxSimilarity < 0.0 ? -1.0 : 0.0;
    report.maxSimilarity = maxSimilarity;
    report.detected = detected;
    report.inputPeak = inputPeak;
    return report;
}

// Time points are passed in from a zero epoch, so elapsed time is exact: t0 + 75s reads "1:15".
TEST(RunFigures, TellTheRunFromItsReports) {
    using namespace std::chrono_literals;
    const CRunFigures::Clock::time_point t0{};
    CRunFigures figures;
    EXPECT_EQ(figures.TakeText(t0), "Stopped");
    figures.Begin("Sim Mic", t0);
    EXPECT_EQ(figures.TakeText(t0 + 2s),
              "Detecting for 0:02 on Sim Mic \u00B7 input \u2014 \u00B7 similarity \u2014, best "
              "\u2014 \u00B7 0 of 0 reports detected \u00B7 0 periods lost");
    figures.Add(Report(0.97, 1, 0.5), LocalTimestamp{1, 2, 2026, 9, 7, 2, 45});
    figures.Add(Report(-1.0, 0, 0.25), LocalTimestamp{});
    figures.SetLostPeriods(1);
    // The level shown is -6.0 dBFS from the 0.5 peak, not -12 dBFS from the later 0.25 one. The
    // -1.0 report counts among the 2 but shows its similarity as a dash.
    EXPECT_EQ(figures.TakeText(t0 + 75s),
              "Detecting for 1:15 on Sim Mic \u00B7 input -6.0 dBFS \u00B7 similarity \u2014, best "
              "0.97 \u00B7 1 of 2 reports detected, last at 9:07:02 \u00B7 1 period lost");
    // No report since: the level shown stays; then a quieter one replaces it.
    EXPECT_NE(figures.TakeText(t0 + 76s).find("input -6.0 dBFS"), std::string::npos);
    figures.Add(Report(0.12, 0, 0.001), LocalTimestamp{});
    // After End at 80 s the duration stays at 1:20, even when read at 500 s.
    figures.End(t0 + 80s);
    EXPECT_EQ(figures.TakeText(t0 + 500s),
              "Stopped after 1:20 on Sim Mic \u00B7 input -60.0 dBFS \u00B7 similarity 0.12, best "
              "0.97 \u00B7 1 of 3 reports detected, last at 9:07:02 \u00B7 1 period lost");
    EXPECT_EQ(figures.Reports(), 3u);
    EXPECT_EQ(figures.Detected(), 1u);
}

// Reports arriving faster than kMinInterval are shown together once it has passed.
TEST(RunStatus, RefreshesAtMostEveryMinInterval) {
    using namespace std::chrono_literals;
    QWidget parent;
    parent.resize(600, 100);
    auto* line = new CStatusLine(&parent, 4, 4);
    std::uint64_t lost = 0;
    // The lost-period count is read through the lambda, so changing `lost` shows up at the next
    // refresh.
    CRunStatus status(
        line, [&lost] { return lost; }, nullptr);
    CRunStatus::Clock::time_point now{};
    status.SetClock([&now] { return now; });
    status.BeginRun("Sim Mic", 8000, 1024, 65);
    const auto shows = [&](const char* part) {
        return line->Figures().toStdString().find(part) != std::string::npos;
    };
    EXPECT_TRUE(shows("0 of 0 reports detected"));

    // Both reports come within 40 ms of the refresh made by BeginRun, so the line still shows the
    // old counts. QTRY_VERIFY runs the event loop until the pending refresh is done.
    now += 10ms;
    status.AddReport(Report(0.2, 0, 0.1), LocalTimestamp{});
    now += 30ms;
    lost = 5;
    status.AddReport(Report(0.8, 1, 0.1), LocalTimestamp{});
    EXPECT_TRUE(status.RefreshPending());
    EXPECT_TRUE(shows("0 of 0 reports detected"));  // not yet
    QTRY_VERIFY(!status.RefreshPending());
    EXPECT_TRUE(shows("1 of 2 reports detected"));
    EXPECT_TRUE(shows("5 periods lost"));

    // A full kMinInterval since the last refresh lets this report show without waiting.
    now += CRunStatus::kMinInterval;  // long enough since that refresh: shown at once
    status.AddReport(Report(0.3, 0, 0.1), LocalTimestamp{});
    EXPECT_FALSE(status.RefreshPending());
    EXPECT_TRUE(shows("1 of 3 reports detected"));

    now += 1ms;  // the end is shown at once, whatever the pace
    lost = 6;
    status.EndRun();
    // The fake clock has moved less than a second in total, so the run reads 0:00.
    EXPECT_TRUE(shows("Stopped after 0:00 on Sim Mic"));
    EXPECT_TRUE(shows("6 periods lost"));
    EXPECT_FALSE(status.Running());
}

TEST(RunStatus, WhatIfIsToldOnlyAfterARunWithReports) {
    QWidget parent;
    auto* line = new CStatusLine(&parent, 4, 4);
    CRunStatus status(line, nullptr, nullptr);
    status.ShowWhatIf(50);
    EXPECT_TRUE(line->Message().isEmpty());  // no run yet
    status.BeginRun("Sim Mic", 8000, 1024, 65);
    // The detected flag is s > 0.65, giving 2 detections. The -1.0 report still counts among the
    // 4.
    for (const double s : {0.9, 0.7, 0.6, -1.0}) status.AddReport(Report(s, s > 0.65, 0.1), {});
    status.ShowWhatIf(50);
    EXPECT_TRUE(line->Message().isEmpty());  // not while it runs
    status.EndRun();
    status.ShowWhatIf(50);
    // At 50 %, 0.9, 0.7 and 0.6 are above 0.5, giving 3. At 80 % only 0.9 is above, giving 1.
    EXPECT_EQ(line->Message(),
              "At 50 %: 3 of the 4 reports of the last run would have detected (2 at its 65 %).");
    status.ShowWhatIf(80);
    EXPECT_EQ(line->Message(),
              "At 80 %: 1 of the 4 reports of the last run would have detected (2 at its 65 %).");
}

}  // namespace
