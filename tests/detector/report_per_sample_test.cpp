// Report accumulators of their own per sample (SetReportPerSample): each sample gets,
// in one pass over the input, exactly the reports it gets alone.
#include <gtest/gtest.h>

#include <map>

#include "detector/signal_detector.h"
#include "detector_test_support.h"

using dettest::CollectingReceiver;
using dettest::MakeSample;
using dettest::Pcm16;
using dettest::ReportEntry;

namespace {

constexpr std::uint32_t kDigit = 5;
constexpr std::uint32_t kN = 1u << kDigit;
constexpr std::uint32_t kLowFrequency = 75;

struct Shape {
    std::int32_t lagsPerReport;
    std::uint32_t recalcRate;
    std::size_t framesPerBlock;
};

// Analyses the values through a recording detector with these samples (values of each, and
// whether it is enabled) and returns the reports in posting order.
std::vector<ReportEntry> Analyse(const Shape& shape, bool perSample,
                                 const std::vector<std::pair<std::vector<double>, bool>>& samples,
                                 const std::vector<std::uint8_t>& bytes,
                                 bool removeSecond = false) {
    CollectingReceiver receiver;
    CSignalDetector detector(nullptr);
    EXPECT_TRUE(detector.SetParameters(8000, kDigit, 65, kLowFrequency, 63, shape.recalcRate));
    detector.SelectRecordingInput();
    detector.SetReportReceiver(&receiver);
    detector.SetLagsPerReport(shape.lagsPerReport);
    detector.SetReportPerSample(perSample);
    std::vector<std::int32_t> ids;
    for (const auto& [values, enabled] : samples) {
        ids.push_back(detector.AddPreparedSample(
            MakeSample(dettest::HighPassed(values, kLowFrequency, 8000), kDigit)));
        detector.SetSampleActive(detector.SampleCount() - 1, enabled);
    }
    if (removeSecond) {
        EXPECT_TRUE(detector.RemoveSample(ids.at(1)));
    }
    detector.BeginRecordingRun();
    const std::size_t blockBytes = shape.framesPerBlock * 2;
    for (std::size_t at = 0; at < bytes.size(); at += blockBytes) {
        const std::size_t len = std::min(blockBytes, bytes.size() - at);
        EXPECT_TRUE(detector.ProcessBlock(bytes.data() + at, static_cast<std::int32_t>(len)));
    }
    return receiver.Entries();
}

// Every field of every report, the posting index included.
void ExpectSameReports(const std::vector<ReportEntry>& got, const std::vector<ReportEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].sampleIndex, want[i].sampleIndex);
        EXPECT_EQ(got[i].report.minSimilarity, want[i].report.minSimilarity);
        EXPECT_EQ(got[i].report.maxSimilarity, want[i].report.maxSimilarity);
        EXPECT_EQ(got[i].report.detected, want[i].report.detected);
        EXPECT_EQ(got[i].report.weak, want[i].report.weak);
        EXPECT_EQ(got[i].report.inputPeak, want[i].report.inputPeak);
        EXPECT_EQ(got[i].report.peakLag, want[i].report.peakLag);
    }
}

// The reports of one sample index, renumbered as index 0 (as if it were alone).
std::vector<ReportEntry> OfSample(const std::vector<ReportEntry>& all, int index) {
    std::vector<ReportEntry> picked;
    for (ReportEntry e : all) {
        if (e.sampleIndex != index) continue;
        e.sampleIndex = 0;
        picked.push_back(e);
    }
    return picked;
}

// Two references hidden in noise at different places, a third disabled between them
// and a fourth removed before the run: each enabled one gets what it gets alone (every
// field, bit for bit), the disabled one nothing, at report sizes within an interval,
// of one lag and across intervals, and whatever the block size. With one sample the
// per-sample accumulators give the shared ones' reports.
TEST(ReportPerSampleTest, EachSampleGetsTheReportsItGetsAlone) {
    const auto a = dettest::Noise(kN, 0.8, 60);
    const auto b = dettest::Noise(kN, 0.8, 61);
    const auto c = dettest::Noise(kN, 0.8, 62);
    auto stream = dettest::Noise(11 * kN + 9, 0.1, 63);
    for (std::uint32_t i = 0; i < kN; ++i) {
        stream[2 * kN + 5 + i] += 0.6 * a[i];
        stream[6 * kN + 17 + i] += 0.6 * b[i];
    }
    const auto bytes = Pcm16(stream);

    for (const Shape shape : {Shape{5, 3, 1000}, Shape{1, 0, 7}, Shape{48, 100, 33}}) {
        SCOPED_TRACE(testing::Message() << "lags per report " << shape.lagsPerReport);
        const auto aloneA = Analyse(shape, false, {{a, true}}, bytes);
        const auto aloneB = Analyse(shape, false, {{b, true}}, bytes);
        ASSERT_FALSE(aloneA.empty());

        const auto together =
            Analyse(shape, true, {{a, true}, {c, true}, {c, false}, {b, true}}, bytes, true);
        std::map<int, std::size_t> perIndex;
        for (const ReportEntry& e : together) perIndex[e.sampleIndex] += 1;
        EXPECT_EQ(perIndex.count(1), 0u) << "the disabled sample reported";
        ExpectSameReports(OfSample(together, 0), aloneA);
        ExpectSameReports(OfSample(together, 2), aloneB);

        ExpectSameReports(Analyse(shape, true, {{a, true}}, bytes), aloneA);
    }
}

// Each sample detects where its own reference lies and nowhere else.
TEST(ReportPerSampleTest, DetectionsNameTheirSample) {
    const auto a = dettest::Noise(kN, 0.8, 70);
    const auto b = dettest::Noise(kN, 0.8, 71);
    auto stream = dettest::Noise(10 * kN, 0.05, 72);
    const std::int64_t atA = 2 * kN + 3;
    const std::int64_t atB = 6 * kN + 20;
    for (std::uint32_t i = 0; i < kN; ++i) {
        stream[static_cast<std::size_t>(atA) + i] += 0.6 * a[i];
        stream[static_cast<std::size_t>(atB) + i] += 0.6 * b[i];
    }
    const auto reports = Analyse(Shape{8, 1, 4096}, true, {{a, true}, {b, true}}, Pcm16(stream));
    int hits[2] = {0, 0};
    for (const ReportEntry& e : reports) {
        if (e.report.detected == 0) continue;
        ASSERT_TRUE(e.sampleIndex == 0 || e.sampleIndex == 1);
        hits[e.sampleIndex] += 1;
        EXPECT_EQ(e.report.peakLag, e.sampleIndex == 0 ? atA : atB);
    }
    EXPECT_GT(hits[0], 0);
    EXPECT_GT(hits[1], 0);
}

}  // namespace
