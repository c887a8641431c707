// Leave-one-recording-out: the threshold recommended on the others, scored on the one
// held out, and the warning when that falls well short of the in-sample F1.
#include "scoring/held_out_scores.h"

#include <gtest/gtest.h>

#include "scoring/tuning_recommendation.h"

namespace {

// Twenty reports of one second each (report i ends at i + 0.999875 s) over a
// background of 0.1: true sounds of similarity `hit` at reports 3, 9 and 15 (each
// annotated), and a distractor of similarity `distractor` at report 6 when above 0.
TuningRecording Case(const std::string& name, double hit, double distractor) {
    TuningRecording r;
    r.name = name;
    r.lagsPerReport = 8000;
    r.sampleRate = 8000;
    r.hours = 20.0 / 3600.0;
    r.maxima.assign(20, 0.1);
    for (const int k : {3, 9, 15}) {
        r.maxima[static_cast<std::size_t>(k)] = hit;
        r.annotations.push_back(Annotation{k + 0.9, k + 1.1, "hit"});
    }
    if (distractor > 0.0) r.maxima[6] = distractor;
    return r;
}

// The held-out recording's F1 as the sweep of it alone gives it at that threshold.
std::optional<double> AloneAt(const TuningRecording& r, int threshold) {
    return F1(SweepThresholds({r}, 0.0)[static_cast<std::size_t>(threshold - 1)].total);
}

TEST(HeldOutScores, AnUnlikeRecordingScoresLowHeldOutAndIsWarnedOf) {
    const struct {
        const char* what;
        double weakHit;  // the third recording's true sounds
        bool fallsShort;
    } cases[] = {
        {"the third alike", 0.8, false},
        {"the third much weaker", 0.3, true},
    };
    for (const auto& c : cases) {
        const std::vector<TuningRecording> recordings{
            Case("a.wav", 0.8, 0.4), Case("b.wav", 0.8, 0.4), Case("c.wav", c.weakHit, 0.0)};
        const HeldOutScores held = LeaveOneRecordingOut(recordings, 0.0);
        ASSERT_EQ(held.recordings.size(), 3u) << c.what;
        const std::vector<SweepRow> all = SweepThresholds(recordings, 0.0);
        const std::optional<BestF1Run> run = WidestBestF1Run(all);
        ASSERT_TRUE(run) << c.what;
        EXPECT_EQ(held.inSampleF1, F1(all[static_cast<std::size_t>(run->threshold - 1)].total));
        std::vector<double> f1s;
        for (std::size_t i = 0; i < 3; ++i) {
            const HeldOutRecording& h = held.recordings[i];
            EXPECT_EQ(h.recording, recordings[i].name);
            // The threshold is the others' own recommendation.
            std::vector<TuningRecording> others = recordings;
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
            const std::optional<BestF1Run> theirs = WidestBestF1Run(SweepThresholds(others, 0.0));
            ASSERT_TRUE(theirs && h.threshold) << c.what << " " << h.recording;
            EXPECT_EQ(*h.threshold, theirs->threshold) << c.what << " " << h.recording;
            EXPECT_EQ(F1(h.scores), AloneAt(recordings[i], *h.threshold)) << h.recording;
            f1s.push_back(F1(h.scores).value_or(-1.0));
        }
        EXPECT_EQ(held.minF1, *std::min_element(f1s.begin(), f1s.end())) << c.what;
        EXPECT_EQ(held.maxF1, *std::max_element(f1s.begin(), f1s.end())) << c.what;
        EXPECT_EQ(held.fallsShort, c.fallsShort) << c.what;
        if (c.fallsShort) {
            // Chosen on the two strong recordings, the threshold misses every weak sound.
            EXPECT_EQ(held.recordings[2].scores.truePositives, 0u);
            EXPECT_EQ(held.minF1, 0.0);
            EXPECT_LT(*held.meanF1, *held.inSampleF1 - kHeldOutShortfall);
        } else {
            EXPECT_EQ(held.minF1, 1.0);
            EXPECT_EQ(held.medianF1, 1.0);
        }
    }
}

TEST(HeldOutScores, OneRecordingHoldsNothingOutAndItsReferencesGoTogether) {
    // Two entries of one recording (two references) are one recording.
    const HeldOutScores one =
        LeaveOneRecordingOut({Case("a.wav", 0.8, 0.4), Case("a.wav", 0.6, 0.0)}, 0.0);
    EXPECT_TRUE(one.recordings.empty());
    EXPECT_FALSE(one.meanF1);
    const HeldOutScores two = LeaveOneRecordingOut(
        {Case("a.wav", 0.8, 0.4), Case("b.wav", 0.8, 0.0), Case("a.wav", 0.6, 0.0)}, 0.0);
    ASSERT_EQ(two.recordings.size(), 2u);
    EXPECT_EQ(two.recordings[0].recording, "a.wav");
    EXPECT_EQ(two.recordings[0].scores.truePositives + two.recordings[0].scores.falseNegatives, 6u);
}

}  // namespace
