// The interval analysis driven straight through ProcessBlock, without capture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/sim/simulated_capture_system.h"
#include "detector/signal_detector.h"
#include "detector_test_support.h"
#include "support/detector_test_access.h"

using dettest::CollectingReceiver;
using dettest::MakeSample;
using dettest::Pcm16;
using dettest::ReportEntry;

namespace {

// A detector with no capture devices, configured and given one enabled sample.
class AnalysisTest : public ::testing::Test {
protected:
    AnalysisTest()
        : m_detector(std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{})) {}

    void Configure(std::uint32_t digit, std::uint32_t threshold, std::uint32_t lowFrequency,
                   std::uint32_t recalcRate, std::int32_t lagsPerReport) {
        ASSERT_TRUE(m_detector.SetParameters(8000, digit, threshold, lowFrequency, 63, recalcRate));
        Inside(m_detector).m_notifyWindow = &m_receiver;
        Inside(m_detector).m_lagsPerReport = lagsPerReport;
    }

    void AddReference(const std::vector<double>& values, std::uint32_t digit) {
        auto sample = MakeSample(
            values, digit, static_cast<std::int32_t>(Inside(m_detector).m_samples.size() + 1));
        ASSERT_NE(sample, nullptr);
        Inside(m_detector).m_samples.push_back(std::move(sample));
        Inside(m_detector).m_enabledSampleCount =
            static_cast<std::int32_t>(Inside(m_detector).m_samples.size());
    }

    bool Feed(const std::vector<std::uint8_t>& bytes) {
        return m_detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    CollectingReceiver m_receiver;
    CSignalDetector m_detector;
};

TEST_F(AnalysisTest, WorkedExampleGivesOneExactReport) {
    Configure(1, 70, 0, 100, 2);
    AddReference({1.0}, 1);
    ASSERT_TRUE(Feed(Pcm16({0.5, 0.0, 0.0, 0.0})));

    const auto reports = m_receiver.Entries();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sampleIndex, 0);
    ASSERT_TRUE(reports[0].present);
    EXPECT_EQ(reports[0].report.minSimilarity, 1.0);
    EXPECT_EQ(reports[0].report.maxSimilarity, 1.0);
    EXPECT_EQ(reports[0].report.detected, 1);
    EXPECT_EQ(reports[0].report.weak, 1);
    EXPECT_EQ(Inside(m_detector).m_windowFill, 2u);
    EXPECT_EQ(Inside(m_detector).m_windowPower[0], 0.25);
    EXPECT_EQ(Inside(m_detector).m_windowPower[1], 0.0);
}

// Threshold is a strict bound: an exact match (similarity 1.0) needs a threshold
// below 100 percent to count as a detection.
TEST_F(AnalysisTest, DetectionNeedsSimilarityStrictlyAboveThreshold) {
    struct Case {
        std::uint32_t threshold;
        std::int32_t detected;
    };
    for (const Case c : {Case{100, 0}, Case{99, 1}}) {
        SCOPED_TRACE(c.threshold);
        CollectingReceiver receiver;
        Configure(1, c.threshold, 0, 100, 2);
        Inside(m_detector).m_notifyWindow = &receiver;
        AddReference({1.0}, 1);
        ASSERT_TRUE(Feed(Pcm16({0.5, 0.0, 0.0, 0.0})));
        const auto reports = receiver.Entries();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].report.maxSimilarity, 1.0);
        EXPECT_EQ(reports[0].report.detected, c.detected);
    }
}

TEST_F(AnalysisTest, LagsPerReportOfOneOrLessReportsEveryLag) {
    for (const std::int32_t lags : {1, 0, -3}) {
        SCOPED_TRACE(lags);
        CollectingReceiver receiver;
        Configure(1, 70, 0, 100, lags);
        Inside(m_detector).m_notifyWindow = &receiver;
        AddReference({1.0}, 1);
        ASSERT_TRUE(Feed(Pcm16({0.5, 0.0, 0.0, 0.0})));
        const auto reports = receiver.Entries();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].report.maxSimilarity, 1.0);
        EXPECT_EQ(reports[0].report.weak, 0);
        // Lag 1 spans only zeros: weak, nothing evaluated.
        EXPECT_EQ(reports[1].report.minSimilarity, -1.0);
        EXPECT_EQ(reports[1].report.maxSimilarity, -1.0);
        EXPECT_EQ(reports[1].report.detected, 0);
        EXPECT_EQ(reports[1].report.weak, 1);
    }
}

TEST_F(AnalysisTest, ShortBlockIsStoredWithoutAnInterval) {
    Configure(3, 65, 75, 100, 1);
    AddReference(dettest::Noise(8, 0.5, 1), 3);
    const auto values = dettest::Noise(15, 0.5, 2);  // 2N - 1 samples
    ASSERT_TRUE(Feed(Pcm16(values)));
    EXPECT_TRUE(m_receiver.Entries().empty());
    EXPECT_EQ(Inside(m_detector).m_windowFill, 15u);
    // Stored high-passed, from zero state.
    const auto expected = dettest::HighPassed(dettest::Decode16(Pcm16(values)), 75, 8000);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Inside(m_detector).m_window[i], expected[i]) << i;
    }
}

TEST_F(AnalysisTest, FiveIntervalsOfInputRunFourIntervals) {
    const std::uint32_t n = 8;
    Configure(3, 65, 75, 100, 1);
    AddReference(dettest::Noise(n, 0.5, 3), 3);
    ASSERT_TRUE(Feed(Pcm16(dettest::Noise(5 * n, 0.5, 4))));
    EXPECT_EQ(m_receiver.Entries().size(), 4u * n);
    EXPECT_EQ(Inside(m_detector).m_windowFill, n);
}

TEST_F(AnalysisTest, TrailingOddByteIsIgnored) {
    const std::uint32_t n = 8;
    Configure(3, 65, 75, 100, 1);
    AddReference(dettest::Noise(n, 0.5, 5), 3);
    auto bytes = Pcm16(dettest::Noise(2 * n + 3, 0.5, 6));
    bytes.push_back(0x7F);
    ASSERT_TRUE(Feed(bytes));
    EXPECT_EQ(m_receiver.Entries().size(), n);
    EXPECT_EQ(Inside(m_detector).m_windowFill, n + 3);
}

TEST_F(AnalysisTest, SilenceGivesOnlyWeakReports) {
    Configure(4, 65, 75, 100, 4);
    AddReference(dettest::Noise(16, 0.5, 7), 4);
    ASSERT_TRUE(Feed(std::vector<std::uint8_t>(2 * 16 * 3, 0)));
    const auto reports = m_receiver.Entries();
    ASSERT_EQ(reports.size(), 8u);  // two intervals of 16 lags, 4 lags per report
    for (const ReportEntry& r : reports) {
        EXPECT_EQ(r.report.minSimilarity, -1.0);
        EXPECT_EQ(r.report.maxSimilarity, -1.0);
        EXPECT_EQ(r.report.detected, 0);
        EXPECT_EQ(r.report.weak, 1);
    }
}

TEST_F(AnalysisTest, RefusesBlocksItCannotTakeIn) {
    const auto bytes = Pcm16(dettest::Noise(40, 0.5, 8));
    // No samples yet.
    Configure(3, 65, 75, 100, 1);
    EXPECT_FALSE(Feed(bytes));
    AddReference(dettest::Noise(8, 0.5, 9), 3);
    EXPECT_FALSE(m_detector.ProcessBlock(nullptr, 8));
    EXPECT_FALSE(m_detector.ProcessBlock(bytes.data(), 0));
    EXPECT_FALSE(m_detector.ProcessBlock(bytes.data(), -2));
    // Samples present but none enabled at capture start.
    Inside(m_detector).m_enabledSampleCount = 0;
    EXPECT_FALSE(Feed(bytes));
    EXPECT_EQ(Inside(m_detector).m_windowFill, 0u);
    // A failed SetParameters leaves no buffers: audio must not be taken in.
    EXPECT_FALSE(m_detector.SetParameters(8000, 3, 0, 75, 63, 100));
    AddReference(dettest::Noise(8, 0.5, 10), 3);
    EXPECT_FALSE(Feed(bytes));
    EXPECT_TRUE(m_receiver.Entries().empty());
}

TEST_F(AnalysisTest, UnsupportedCaptureFormatFailsDecoding) {
    Configure(3, 65, 75, 100, 1);
    AddReference(dettest::Noise(8, 0.5, 11), 3);
    Inside(m_detector).m_captureFormat.wBitsPerSample = 24;
    const auto bytes = Pcm16(dettest::Noise(40, 0.5, 12));
    EXPECT_FALSE(Feed(bytes));
    EXPECT_EQ(Inside(m_detector).m_windowFill, 0u);
}

// The same stream cut into blocks of whole frames in different ways gives bit-equal
// reports, because the filter state and the window carry across blocks.
TEST(AnalysisSplitTest, BlockBoundariesDoNotChangeReports) {
    const std::uint32_t digit = 5;
    const std::uint32_t n = 1u << digit;
    const auto reference = dettest::Noise(n, 0.8, 20);
    auto stream = dettest::Noise(9 * n + 5, 0.2, 21);
    for (std::uint32_t i = 0; i < n; ++i) {
        stream[3 * n + 7 + i] += 0.6 * reference[i];
    }
    const auto bytes = Pcm16(stream);

    auto run = [&](std::size_t framesPerBlock) {
        CollectingReceiver receiver;
        CSignalDetector detector(
            std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
        EXPECT_TRUE(detector.SetParameters(8000, digit, 65, 75, 63, 3));
        Inside(detector).m_notifyWindow = &receiver;
        Inside(detector).m_lagsPerReport = 5;
        Inside(detector).m_samples.push_back(
            MakeSample(dettest::HighPassed(reference, 75, 8000), digit));
        Inside(detector).m_enabledSampleCount = 1;
        const std::size_t blockBytes = framesPerBlock * 2;
        for (std::size_t at = 0; at < bytes.size(); at += blockBytes) {
            const std::size_t len = std::min(blockBytes, bytes.size() - at);
            EXPECT_TRUE(detector.ProcessBlock(bytes.data() + at, static_cast<std::int32_t>(len)));
        }
        return receiver.Entries();
    };

    const auto whole = run(bytes.size() / 2);
    ASSERT_EQ(whole.size(), 8u * n / 5);
    for (const std::size_t frames : {1u, 3u, 31u, 32u, 33u, 64u, 100u}) {
        SCOPED_TRACE(frames);
        EXPECT_TRUE(dettest::SameReports(whole, run(frames)));
    }
}

// Sliding power sums against full sums of the filtered input, interval by interval,
// for a full sum every interval (rates 0 and 1) and every hundredth (100).
TEST(AnalysisPowerTest, SlidingPowerMatchesFullSums) {
    const std::uint32_t digit = 6;
    const std::uint32_t n = 1u << digit;
    const std::uint32_t intervals = 40;
    const auto stream = Pcm16(dettest::Noise((intervals + 1) * n, 0.9, 30));
    const auto filtered = dettest::HighPassed(dettest::Decode16(stream), 75, 8000);
    for (const std::uint32_t rate : {0u, 1u, 100u}) {
        SCOPED_TRACE(rate);
        CSignalDetector detector(
            std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
        ASSERT_TRUE(detector.SetParameters(8000, digit, 65, 75, 63, rate));
        Inside(detector).m_samples.push_back(MakeSample(dettest::Noise(n, 0.5, 31), digit));
        Inside(detector).m_enabledSampleCount = 1;
        std::size_t at = 0;
        for (std::uint32_t interval = 0; interval < intervals; ++interval) {
            // The first interval needs 2N values, every later one N more.
            const std::size_t len = (interval == 0 ? 2 * n : n) * 2;
            ASSERT_TRUE(detector.ProcessBlock(stream.data() + at, static_cast<std::int32_t>(len)));
            at += len;
            const std::uint32_t expectedPhase = rate <= 1 ? 0 : (interval + 1) % rate;
            EXPECT_EQ(Inside(detector).m_powerRecalcPhase, expectedPhase);
            // Span k of interval i covers filtered[i N + k .. i N + k + N - 1].
            for (std::uint32_t k = 0; k < n; ++k) {
                double full = 0.0;
                for (std::uint32_t t = 0; t < n; ++t) {
                    const double v = filtered[interval * n + k + t];
                    full += v * v;
                }
                // A full sum is made in index order from 0.0, so it is exact.
                if (k == 0 && (rate <= 1 || interval == 0)) {
                    EXPECT_EQ(Inside(detector).m_windowPower[0], full) << "interval " << interval;
                }
                ASSERT_NEAR(Inside(detector).m_windowPower[k], full, 1e-9 * (1.0 + full))
                    << "interval " << interval << " lag " << k;
            }
        }
    }
}

// A reference hidden in quiet noise at a known input position, at 0.3 of its level:
// the report that covers that position carries a similarity near 1 and a detection,
// and reports away from it do not.
TEST(AnalysisSearchTest, FindsHiddenReferenceAtItsPosition) {
    const std::uint32_t digit = 10;
    const std::uint32_t n = 1u << digit;
    const std::int32_t lagsPerReport = 64;
    const std::size_t position = 3 * n + 100;
    const auto reference = dettest::Noise(n, 0.9, 40);
    auto stream = dettest::Noise(8 * n, 0.01, 41);
    for (std::uint32_t i = 0; i < n; ++i) {
        stream[position + i] += 0.3 * reference[i];
    }

    CollectingReceiver receiver;
    CSignalDetector detector(
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
    ASSERT_TRUE(detector.SetParameters(8000, digit, 65, 75, 63, 100));
    Inside(detector).m_notifyWindow = &receiver;
    Inside(detector).m_lagsPerReport = lagsPerReport;
    Inside(detector).m_samples.push_back(
        MakeSample(dettest::HighPassed(reference, 75, 8000), digit));
    Inside(detector).m_enabledSampleCount = 1;
    const auto bytes = Pcm16(stream);
    ASSERT_TRUE(detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size())));

    const auto reports = receiver.Entries();
    ASSERT_EQ(reports.size(), 7u * n / lagsPerReport);
    const std::size_t hit = position / lagsPerReport;
    EXPECT_GT(reports[hit].report.maxSimilarity, 0.95);
    EXPECT_LE(reports[hit].report.maxSimilarity, 1.0 + 1e-12);
    EXPECT_EQ(reports[hit].report.detected, 1);
    for (std::size_t r = 0; r < reports.size(); ++r) {
        if (r + 2 < hit || r > hit + 2) {
            EXPECT_EQ(reports[r].report.detected, 0) << r;
            EXPECT_LT(reports[r].report.maxSimilarity, 0.5) << r;
        }
    }
}

// A sample whose power sits exactly on the floor is never evaluated, though its lags
// still count towards reports; one just above the floor is evaluated.
TEST(AnalysisFloorTest, SampleAtThePowerFloorIsNeverEvaluated) {
    const std::uint32_t digit = 3;
    const std::uint32_t n = 1u << digit;
    const double floor = 0.0025 * static_cast<double>(n);
    const auto bytes = Pcm16(dettest::Noise(3 * n, 0.8, 50));
    struct Case {
        double power;
        bool evaluated;
    };
    for (const Case c : {Case{floor, false}, Case{std::nextafter(floor, 1.0), true}}) {
        SCOPED_TRACE(c.power);
        CollectingReceiver receiver;
        CSignalDetector detector(
            std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
        ASSERT_TRUE(detector.SetParameters(8000, digit, 1, 0, 63, 100));
        Inside(detector).m_notifyWindow = &receiver;
        Inside(detector).m_lagsPerReport = 4;
        auto sample = MakeSample(dettest::Noise(n, 0.05, 51), digit);
        sample->m_power = c.power;
        Inside(detector).m_samples.push_back(std::move(sample));
        Inside(detector).m_enabledSampleCount = 1;
        ASSERT_TRUE(detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size())));
        const auto reports = receiver.Entries();
        ASSERT_EQ(reports.size(), 2u * n / 4);
        for (const ReportEntry& r : reports) {
            EXPECT_EQ(r.report.maxSimilarity >= 0.0, c.evaluated);
            EXPECT_EQ(r.report.minSimilarity >= 0.0, c.evaluated);
            if (!c.evaluated) {
                EXPECT_EQ(r.report.detected, 0);
            }
        }
    }
}

// With several enabled samples their lags count towards one running report, sample
// after sample in list order within each interval; an inactive sample is skipped
// and the index is that of the sample whose lag completed the report.
TEST_F(AnalysisTest, SeveralSamplesShareTheReportCounter) {
    Configure(1, 70, 0, 100, 3);
    AddReference({1.0}, 1);
    AddReference({0.5, 0.25}, 1);
    AddReference({-1.0}, 1);
    Inside(m_detector).m_samples[1]->m_active = 0;
    Inside(m_detector).m_enabledSampleCount = 2;
    // Two intervals: lags s0k0 s0k1 s2k0 | s2k1 s0k0 s0k1 | s2k0 s2k1 (pending).
    ASSERT_TRUE(Feed(Pcm16({0.5, 0.0, 0.0, 0.25, 0.0, 0.0})));
    const auto reports = m_receiver.Entries();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].sampleIndex, 2);
    EXPECT_EQ(reports[1].sampleIndex, 0);
    EXPECT_EQ(Inside(m_detector).m_lagsSinceReport, 2);
}

// Without a receiver nothing is sent, but the report state still restarts at every
// boundary.
TEST_F(AnalysisTest, NoReceiverStillResetsAtBoundaries) {
    Configure(1, 70, 0, 100, 2);
    Inside(m_detector).m_notifyWindow = nullptr;
    AddReference({1.0}, 1);
    ASSERT_TRUE(Feed(Pcm16({0.5, 0.0, 0.0, 0.0})));
    EXPECT_EQ(Inside(m_detector).m_lagsSinceReport, 0);
    EXPECT_EQ(Inside(m_detector).m_minSimilarity, -1.0);
    EXPECT_EQ(Inside(m_detector).m_maxSimilarity, -1.0);
    EXPECT_EQ(Inside(m_detector).m_detected, 0);
    EXPECT_EQ(Inside(m_detector).m_weak, 0);
}

// Every similarity, bit for bit, against the plain loops: window from the offline
// filtered stream, correlation from a separate correlator, sliding power sums and
// sqrt(c^2 / (E * power * 4N^2)) in that order. One lag per report shows each value.
TEST(AnalysisExactTest, SimilaritiesEqualThePlainLoops) {
    const std::uint32_t digit = 4;
    const std::uint32_t n = 1u << digit;
    const std::uint32_t intervals = 6;
    const auto reference = dettest::HighPassed(dettest::Noise(n, 0.7, 90), 75, 8000);
    const auto bytes = Pcm16(dettest::Noise((intervals + 1) * n, 0.6, 91));
    const auto filtered = dettest::HighPassed(dettest::Decode16(bytes), 75, 8000);

    CollectingReceiver receiver;
    CSignalDetector detector(
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
    ASSERT_TRUE(detector.SetParameters(8000, digit, 50, 75, 63, 1));
    Inside(detector).m_notifyWindow = &receiver;
    Inside(detector).m_lagsPerReport = 1;
    auto sample = MakeSample(reference, digit);
    const CSoundSample* prepared = sample.get();
    Inside(detector).m_samples.push_back(std::move(sample));
    Inside(detector).m_enabledSampleCount = 1;
    ASSERT_TRUE(detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    const auto reports = receiver.Entries();
    ASSERT_EQ(reports.size(), intervals * n);

    CFftCorrelator correlator;
    const double floor = 0.0025 * n;
    for (std::uint32_t i = 0; i < intervals; ++i) {
        const std::vector<double> window(filtered.begin() + i * n,
                                         filtered.begin() + i * n + 2 * n);
        std::vector<double> c(n);
        ASSERT_TRUE(correlator.Correlate(window.data(), static_cast<int>(digit) + 1,
                                         prepared->m_spectrum.get(), c.data(), n));
        std::vector<double> power(n);
        power[0] = 0.0;
        for (std::uint32_t t = 0; t < n; ++t) power[0] += window[t] * window[t];
        for (std::uint32_t k = 1; k < n; ++k) {
            power[k] = window[n + k - 1] * window[n + k - 1] + power[k - 1] -
                       window[k - 1] * window[k - 1];
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            const DetectionReport& r = reports[i * n + k].report;
            if (power[k] <= floor) {
                EXPECT_EQ(r.weak, 1);
                EXPECT_EQ(r.maxSimilarity, -1.0);
                continue;
            }
            const double expected =
                std::sqrt(c[k] * c[k] / (prepared->m_power * power[k] * (4.0 * n * n)));
            EXPECT_EQ(r.minSimilarity, expected) << "interval " << i << " lag " << k;
            EXPECT_EQ(r.maxSimilarity, expected);
            EXPECT_EQ(r.detected, expected > 0.5 ? 1 : 0);
            EXPECT_EQ(r.weak, 0);
        }
    }
}

}  // namespace
