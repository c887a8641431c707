/*
 * Tests the scan output formatters against exact strings, and the folding of per-report results
 * into detection events. Positions, local times, JSON and CSV quoting, and event text and JSON are
 * each compared with fixed text. CDetectionEvents takes reports one at a time through Add and
 * calls back for each closed run of detected reports. Finish closes a run that is still open.
 */
#include "cli/scan_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/detection_events.h"

namespace {

TEST(ScanOutput, PositionIsHoursMinutesSecondsMillis) {
    // Positions are truncated, not rounded: 3.0718749 gives .071 and 3661.2345 gives .234.
    // Negative positions clamp to zero.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "00:00:00.000"},
                 {3.0718749, "00:00:03.071"},
                 {3661.2345, "01:01:01.234"},
                 {-2.0, "00:00:00.000"},
                 {36000.0, "10:00:00.000"}};
    for (const auto& c : cases) EXPECT_EQ(FormatPosition(c.seconds), c.text) << c.seconds;
}

TEST(ScanOutput, LocalTimeBeforeTheEpochKeepsItsMilliseconds) {
    int millis = -1;
    // -500 ms goes to the whole second below the epoch with millis 500, so the mktime results lie
    // exactly one second apart.
    const std::tm before = LocalTimeParts(-500, &millis);  // half a second before 1970
    EXPECT_EQ(millis, 500);
    int zeroMillis = -1;
    std::tm epoch = LocalTimeParts(0, &zeroMillis);
    EXPECT_EQ(zeroMillis, 0);
    std::tm copy = before;
    EXPECT_EQ(std::difftime(std::mktime(&epoch), std::mktime(&copy)), 1.0);
    EXPECT_EQ(FormatLocalTime(1500).substr(FormatLocalTime(1500).size() - 4), ".500");
}

TEST(ScanOutput, JsonAndCsvEscape) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // A field holding a comma or quotes is quoted with its quotes doubled, and fractions print
    // with six decimals.
    EXPECT_EQ(FormatCsvRow("we,ird \"name\".wav", 2, 0.5, 0.25, 0.75, 1, 0),
              "\"we,ird \"\"name\"\".wav\",2,0.500000,0.250000,0.750000,1,0\n");
    DetectionEvent e{3, 2, 3.0718749, 0.987, 0};
    EXPECT_EQ(FormatEventText(e, "", false), "00:00:03.071  similarity 98%  reports 2");
    EXPECT_EQ(FormatEventJson(e, "r.wav", false),
              "{\"file\":\"r.wav\",\"position_seconds\":3.072,\"position\":\"00:00:03.071\","
              "\"peak_similarity\":0.987000,\"percent\":98,\"reports\":2,\"first_report\":3}");
}

TEST(DetectionEvents, ConsecutiveDetectedReportsFormOneEvent) {
    std::vector<DetectionEvent> events;
    CDetectionEvents folder([&](const DetectionEvent& e) { events.push_back(e); });
    const struct {
        bool detected;
        double max;
    } reports[] = {{false, 0.2}, {true, 0.7}, {true, 0.9}, {true, 0.8}, {false, 0.3}, {true, 0.66}};
    // Reports 1 to 3 are detected in a row and form one event; report 5 opens a second event.
    for (std::uint64_t i = 0; i < std::size(reports); ++i) {
        folder.Add(i, reports[i].detected, reports[i].max, i * 0.5,
                   1000 + static_cast<std::int64_t>(i));
    }
    ASSERT_EQ(events.size(), 1u);  // the last event is still open
    EXPECT_EQ(events[0].firstReport, 1u);
    EXPECT_EQ(events[0].reportCount, 3u);
    EXPECT_DOUBLE_EQ(events[0].peakSimilarity, 0.9);
    // The event takes its position and wall-clock time from its first report, index 1: 0.5 s and
    // 1001.
    EXPECT_DOUBLE_EQ(events[0].positionSeconds, 0.5);
    EXPECT_EQ(events[0].wallClockMs, 1001);
    folder.Finish();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].firstReport, 5u);
    EXPECT_EQ(events[1].reportCount, 1u);
    folder.Finish();  // nothing open: nothing more
    EXPECT_EQ(folder.EventCount(), 2u);
}

}  // namespace
