/*
 * Checks the text helpers of scan output with literal expected strings: positions, local times
 * with milliseconds, JSON and CSV escaping, event lines as text and JSON, the conversion of a peak
 * lag into a sample of the recording, and gap lines of a live run. It also checks how
 * CDetectionEvents folds runs of detected reports into events, passing each finished event to its
 * callback and the last open one only on Finish.
 */
#include "outputs/scan_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "scan/detection_events.h"

namespace {

// The cases show truncation, not rounding: 3.0718749 gives .071 and 3661.2345 gives .234; negative
// seconds clamp to zero and hours go past 9.
TEST(ScanOutput, PositionIsHoursMinutesSecondsMillis) {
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
    // -500 ms splits as one whole second back plus 500 ms, so `millis` is 500 and the broken-down
    // time lies one second before the epoch's, as the difftime below confirms.
    const std::tm before = LocalTimeParts(-500, &millis);  // half a second before 1970
    EXPECT_EQ(millis, 500);
    int zeroMillis = -1;
    std::tm epoch = LocalTimeParts(0, &zeroMillis);
    EXPECT_EQ(zeroMillis, 0);
    // `before` is const and mktime takes a pointer it may normalise through, hence the copy.
    std::tm copy = before;
    EXPECT_EQ(std::difftime(std::mktime(&epoch), std::mktime(&copy)), 1.0);
    EXPECT_EQ(FormatLocalTime(1500).substr(FormatLocalTime(1500).size() - 4), ".500");
}

TEST(ScanOutput, JsonAndCsvEscape) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // A field holding a comma or quote is quoted with inner quotes doubled; numbers get six
    // decimals, and with no lag the two onset columns stay empty.
    EXPECT_EQ(FormatCsvRow("we,ird \"name\".wav", 2, 0.5, 0.25, 0.75, 1, 0),
              "\"we,ird \"\"name\"\".wav\",2,0.500000,0.250000,0.750000,1,0,,\n");
    DetectionEvent e{3, 2, 3.0718749, 0.987, 0};
    // The percent is 98 from 0.987, so it is truncated, while the JSON's position_seconds shows
    // 3.072, rounded to three decimals.
    EXPECT_EQ(FormatEventText(e, "", false), "00:00:03.071  similarity 98%  reports 2");
    EXPECT_EQ(FormatEventJson(e, "r.wav", false),
              "{\"file\":\"r.wav\",\"position_seconds\":3.072,\"position\":\"00:00:03.071\","
              "\"peak_similarity\":0.987000,\"percent\":98,\"reports\":2,\"first_report\":3}");
    // The reference of the event or report, when several are looked for, escaped too.
    const std::string reference = "door \"2\",b.wav";
    EXPECT_EQ(FormatEventText(e, "", false, {}, reference),
              "00:00:03.071  similarity 98%  reports 2  reference door \"2\",b.wav");
    // rfind from position 0 returning 0 means the object starts with this prefix: the reference
    // key follows the file key.
    EXPECT_EQ(
        FormatEventJson(e, "r.wav", false, {}, reference)
            .rfind(
                "{\"file\":\"r.wav\",\"reference\":\"door \\\"2\\\",b.wav\",\"position_seconds\"",
                0),
        0u);
    // The header with references equals the plain header with ",reference" appended before the
    // newline.
    EXPECT_EQ(CsvHeader(true).substr(CsvHeader(false).size() - 1), ",reference\n");
    // A lag of -1 leaves both onset columns empty before the quoted reference.
    EXPECT_EQ(FormatCsvRow("r.wav", 2, 0.5, 0.25, 0.75, 1, 0, -1, {}, &reference),
              "r.wav,2,0.500000,0.250000,0.750000,1,0,,,\"door \"\"2\"\",b.wav\"\n");
}

// A peak lag on the recording's clock: the reference's own shift, the recording's
// conversion origin, rounding to the recording's samples and the decimals per rate.
TEST(ScanOutput, OnsetIsTheNearestSampleOfTheRecording) {
    // Traced: lag 1000 from 8000 to 44100 Hz is 1000 × 5.5125 = 5512.5, which rounds to 5513; with
    // a -0.5 shift it is 999.5 × 5.5125 ≈ 5509.74, plus 29.525 ≈ 5539.26, giving 5539. Decimals
    // are 4 at 8000, 5 at 22050 or 44100 and 3 at 1000.
    const struct {
        std::int64_t lag;
        OnsetRates rates;
        std::int64_t sample;
        int decimals;
        double detectionSamples;
    } cases[] = {
        {8800, {8000, 0, 0.0, -0.5}, 8800, 4, 8799.5},        // at the detection rate
        {8800, {8000, 8000, 0.0, 0.0}, 8800, 4, 8800.0},      // same rate, no conversion
        {1000, {8000, 44100, 0.0, 0.0}, 5513, 5, 1000.0},     // 5512.5 rounds up
        {1000, {8000, 44100, 29.525, -0.5}, 5539, 5, 999.5},  // 5509.74 + 29.525
        {1000, {16000, 22050, 0.0, 0.0}, 1378, 5, 1000.0},    // 1378.125
        {3, {8000, 1000, 0.0, 0.0}, 0, 3, 3.0},               // 0.375 rounds down
        {0, {8000, 0, 0.0, -0.5}, 0, 4, -0.5},                // never before the start
        {std::int64_t{1} << 36,
         {8000, 48000, 0.0, 0.0},
         std::int64_t{6} << 36,
         5,
         static_cast<double>(std::int64_t{1} << 36)},  // days of audio, exact
    };
    for (const auto& c : cases) {
        const Onset onset = OnsetOf(c.lag, c.rates);
        // A source rate of 0 means no conversion, so seconds are counted at the 8000 Hz detection
        // rate.
        const std::uint32_t rate = c.rates.source > 0 ? c.rates.source : 8000u;
        EXPECT_EQ(onset.sourceSample, c.sample) << c.lag << " at " << rate;
        EXPECT_EQ(onset.decimals, c.decimals) << rate;
        EXPECT_EQ(onset.detectionSamples, c.detectionSamples);
        EXPECT_EQ(onset.seconds, static_cast<double>(c.sample) / rate);
    }
    // Lag 24575 at 44100 Hz gives 24575 × 5.5125 = 135469.6875, so sample 135470, and 135470 /
    // 44100 ≈ 3.071882, printed with five decimals as 3.07188.
    DetectionEvent e{3, 2, 3.0718749, 0.987, 0, 24575, 0};
    const OnsetRates at44k{8000, 44100, 0.0, 0.0};
    EXPECT_EQ(FormatEventText(e, "", false, at44k),
              "00:00:03.071  similarity 98%  reports 2  onset 3.07188 s");
    EXPECT_EQ(FormatEventJson(e, "r.wav", false, at44k),
              "{\"file\":\"r.wav\",\"position_seconds\":3.072,\"position\":\"00:00:03.071\","
              "\"peak_similarity\":0.987000,\"percent\":98,\"reports\":2,\"first_report\":3,"
              "\"onset_seconds\":3.07188,\"onset_sample\":135470}");
    EXPECT_EQ(FormatCsvRow("r.wav", 2, 0.5, 0.25, 0.75, 1, 0, 24575, at44k),
              "r.wav,2,0.500000,0.250000,0.750000,1,0,3.07188,135470\n");
    // A live event's text ends with the onset's wall-clock time, so 1250 ms ends in ".250".
    e.wallClockMs = 1500;
    e.onsetWallClockMs = 1250;
    const std::string live = FormatEventText(e, "", true);
    EXPECT_EQ(live.substr(live.size() - 4), ".250") << live;
    EXPECT_NE(FormatEventJson(e, "", true).find("\"onset_time\":"), std::string::npos);
}

// Reports 1 to 3 form one event, emitted when report 4 is not detected; report 5 stays open until
// Finish. The event's position and wall clock come from its first report (0.5 s, 1001), its lag
// from the highest one, i = 2, giving 100 + 20 = 120.
TEST(DetectionEvents, ConsecutiveDetectedReportsFormOneEvent) {
    std::vector<DetectionEvent> events;
    CDetectionEvents folder([&](const DetectionEvent& e) { events.push_back(e); });
    const struct {
        bool detected;
        double max;
    } reports[] = {{false, 0.2}, {true, 0.7}, {true, 0.9}, {true, 0.8}, {false, 0.3}, {true, 0.66}};
    for (std::uint64_t i = 0; i < std::size(reports); ++i) {
        folder.Add(i, reports[i].detected, reports[i].max, i * 0.5,
                   1000 + static_cast<std::int64_t>(i), 100 + 10 * static_cast<std::int64_t>(i));
    }
    ASSERT_EQ(events.size(), 1u);  // the last event is still open
    EXPECT_EQ(events[0].firstReport, 1u);
    EXPECT_EQ(events[0].reportCount, 3u);
    EXPECT_DOUBLE_EQ(events[0].peakSimilarity, 0.9);
    EXPECT_DOUBLE_EQ(events[0].positionSeconds, 0.5);
    EXPECT_EQ(events[0].wallClockMs, 1001);
    EXPECT_EQ(events[0].onsetLag, 120);  // the lag of the highest report, not the first
    folder.Finish();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].firstReport, 5u);
    EXPECT_EQ(events[1].reportCount, 1u);
    EXPECT_EQ(events[1].onsetLag, 150);
    // A second Finish with nothing open emits nothing and the count stays at 2.
    folder.Finish();  // nothing open: nothing more
    EXPECT_EQ(folder.EventCount(), 2u);
}

}  // namespace

namespace {

// A live run's gap: one line of text or one JSON object, its length to the millisecond
// and whether capture came back.
TEST(ScanOutput, GapsAsTextAndJson) {
    // Lengths are end minus start: 4456 - 123 = 4333 ms gives 4.333 s, and 1000 - 123 = 877 ms
    // gives 0.877 s; a gap whose capture never came back reads "until the end at" instead of "to".
    const ScanGap back{1700000000123, 1700000004456, true};
    const ScanGap never{1700000000123, 1700000001000, false};
    const std::string from = FormatLocalTime(back.startMs);
    EXPECT_EQ(FormatGapText(back, "USB\nMic"),
              "gap USB\\nMic from " + from + " to " + FormatLocalTime(back.endMs) +
                  " (4.333 s): the sound server or the device was gone");
    EXPECT_EQ(FormatGapText(never, "Mic"),
              "gap Mic from " + from + " until the end at " + FormatLocalTime(never.endMs) +
                  " (0.877 s): the sound server or the device was gone");
    EXPECT_EQ(FormatGapJson(back, "Mic"), "{\"gap\":{\"device\":\"Mic\",\"start\":\"" + from +
                                              "\",\"end\":\"" + FormatLocalTime(back.endMs) +
                                              "\",\"seconds\":4.333,\"ended\":true}}");
}

}  // namespace
