// The report shows the held-out scores, their spread and the warning, in text and JSON.
#include "tuning/tuning_report.h"

#include <gtest/gtest.h>

namespace {

TEST(TuningReport, ShowsHeldOutScoresAndTheirWarning) {
    TuningSummary s;
    s.threshold = 30;
    // Scores are true positives, false positives and false negatives: 3, 0, 0 is an F1 of 1.000,
    // and 0, 0, 3 is 0.000.
    s.heldOut.recordings = {{"a.wav", 60, {3, 0, 0, 0.01}},
                            {"weak.wav", 61, {0, 0, 3, 0.01}},
                            {"none.wav", std::nullopt, {}}};
    s.heldOut.inSampleF1 = 0.9;
    s.heldOut.minF1 = 0.0;
    s.heldOut.medianF1 = 0.5;
    s.heldOut.maxF1 = 1.0;
    s.heldOut.meanF1 = 0.5;
    // Only the warning line and falls_short should change with the flag; every other line must be
    // the same both ways.
    for (const bool short_ : {false, true}) {
        s.heldOut.fallsShort = short_;
        const std::string text = FormatTuningText(s);
        EXPECT_NE(text.find("       60       3      0      0   1.000  a.wav\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("       61       0      0      3   0.000  weak.wav\n"),
                  std::string::npos);
        // A recording with no threshold shows "none" and a dash in place of F1.
        EXPECT_NE(text.find("     none       0      0      0       -  none.wav\n"),
                  std::string::npos);
        EXPECT_NE(text.find("held-out F1: min 0.000, median 0.500, max 1.000 (mean 0.500; "
                            "in-sample 0.900)\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("warning: the mean held-out F1") != std::string::npos, short_);
        const std::string json = FormatTuningJson(s);
        EXPECT_NE(json.find("\"held_out\":{\"recordings\":[{\"file\":\"a.wav\",\"threshold\":60,"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("\"f1_median\":0.500000"), std::string::npos);
        EXPECT_NE(json.find(std::string("\"falls_short\":") + (short_ ? "true" : "false")),
                  std::string::npos);
    }
    // One recording: nothing held out, nothing shown.
    s.heldOut = {};
    EXPECT_EQ(FormatTuningText(s).find("Held out"), std::string::npos);
    EXPECT_EQ(FormatTuningJson(s).find("held_out"), std::string::npos);
}

}  // namespace
