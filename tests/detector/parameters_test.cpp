// Construction, parameters, device choice and the sample list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "capture/sim/simulated_capture_system.h"
#include "detector/detector_parameters.h"
#include "detector/signal_detector.h"
#include "detector_test_support.h"
#include "support/detector_test_access.h"

namespace {

std::shared_ptr<CSimulatedCaptureSystem> System(std::vector<SimulatedDevice> devices) {
    return std::make_shared<CSimulatedCaptureSystem>(std::move(devices));
}

// Checks that the constructor keeps the devices exactly as the system reports them, including
// duplicate names and an empty identifier, and the state it starts in before any device or
// parameter is chosen.
TEST(DetectorConstructionTest, ListsDevicesInReportedOrder) {
    CSignalDetector detector(
        System({{"", "Default In"}, {"alsa.in.2", "Line In 2"}, {"usb.7", "Line In 2"}}));
    EXPECT_EQ(Inside(detector).m_deviceIds, (std::vector<std::string>{"", "alsa.in.2", "usb.7"}));
    EXPECT_EQ(Inside(detector).m_deviceNames,
              (std::vector<std::string>{"Default In", "Line In 2", "Line In 2"}));
    // -1 means no device is selected until SelectDevice finds a match.
    EXPECT_EQ(Inside(detector).m_deviceIndex, -1);
    EXPECT_EQ(Inside(detector).m_lagsPerReport, 2);
    // -1.0 for both similarities is the state in which nothing has been evaluated yet.
    EXPECT_EQ(Inside(detector).m_minSimilarity, -1.0);
    EXPECT_EQ(Inside(detector).m_maxSimilarity, -1.0);
    EXPECT_TRUE(Inside(detector).m_stopEvent.IsSet());
    EXPECT_FALSE(Inside(detector).m_notifyEvent.IsSet());
}

// With no capture system the device list is empty, so every lookup fails, and StartCapture throws
// instead of returning a failure.
TEST(DetectorConstructionTest, NoSystemMeansNoDevices) {
    CSignalDetector detector(nullptr);
    EXPECT_TRUE(Inside(detector).m_deviceNames.empty());
    EXPECT_FALSE(detector.SelectDevice(""));
    EXPECT_THROW(detector.StartCapture(), std::invalid_argument);
}

// The fields follow SetParameters' argument order, and accepted is the return value expected from
// that call.
struct ParameterCase {
    const char* name;
    std::uint32_t sampleRate, digit, threshold, lowFrequency, filterSize, recalc;
    bool accepted;
};

class SetParametersTest : public ::testing::TestWithParam<ParameterCase> {};

// Runs each case on a detector whose analysis state has been set to nonzero values first, so the
// checks can tell a reset from untouched defaults.
TEST_P(SetParametersTest, AppliesTheRules) {
    const ParameterCase& c = GetParam();
    CSignalDetector detector(System({}));
    // One sample and nonzero fill, phase, boundary and filter state, all of which SetParameters
    // must clear.
    Inside(detector).m_samples.push_back(dettest::MakeSample({1.0}, 1));
    Inside(detector).m_windowFill = 3;
    Inside(detector).m_powerRecalcPhase = 2;
    Inside(detector).m_prevBoundarySquare = 0.5;
    Inside(detector).m_highPassState.y1 = 0.25;

    EXPECT_EQ(detector.SetParameters(c.sampleRate, c.digit, c.threshold, c.lowFrequency,
                                     c.filterSize, c.recalc),
              c.accepted);
    // Samples go and the analysis restarts whatever the outcome.
    EXPECT_TRUE(Inside(detector).m_samples.empty());
    EXPECT_EQ(Inside(detector).m_windowFill, 0u);
    EXPECT_EQ(Inside(detector).m_powerRecalcPhase, 0u);
    EXPECT_EQ(Inside(detector).m_prevBoundarySquare, 0.0);
    // The digit and recalc rate are checked before the early return for refused cases, so they are
    // stored even when SetParameters returns false.
    EXPECT_EQ(Inside(detector).m_analysisDigit, c.digit);
    EXPECT_EQ(Inside(detector).m_powerRecalcRate, c.recalc);
    // A refused call leaves the analysis buffers unallocated.
    if (!c.accepted) {
        EXPECT_FALSE(Inside(detector).m_window);
        return;
    }
    // The interval is 2 to the power digit: digit 12 gives 4096 and digit 1 gives 2.
    const std::uint32_t n = 1u << c.digit;
    EXPECT_EQ(Inside(detector).m_intervalSize, n);
    // The percentage becomes a fraction: a threshold of 65 gives 0.65.
    EXPECT_EQ(Inside(detector).m_thresholdFraction, c.threshold / 100.0);
    EXPECT_EQ(Inside(detector).m_captureFormat.nSamplesPerSec, c.sampleRate);
    // Two bytes per frame: at 8000 per second the capture averages 16000 bytes per second.
    EXPECT_EQ(Inside(detector).m_captureFormat.nAvgBytesPerSec, 2 * c.sampleRate);
    EXPECT_EQ(Inside(detector).m_highPassState.y1, 0.0);
    // The high-pass is designed from the corner as a fraction of the rate, for example 75 / 8000 =
    // 0.009375, with 1.0 as the second argument. Only b0 and a2 are compared against the design.
    const BiquadCoefficients expected = DesignHighPass(
        static_cast<double>(c.lowFrequency) / static_cast<double>(c.sampleRate), 1.0);
    EXPECT_EQ(Inside(detector).m_highPass.b0, expected.b0);
    EXPECT_EQ(Inside(detector).m_highPass.a2, expected.a2);
    ASSERT_TRUE(Inside(detector).m_window && Inside(detector).m_windowPower &&
                Inside(detector).m_correlation);
    // The window holds 2N values and the power and correlation buffers N each; a zero at each last
    // index shows they are allocated to that size and cleared.
    EXPECT_EQ(Inside(detector).m_window[2 * n - 1], 0.0);
    EXPECT_EQ(Inside(detector).m_windowPower[n - 1], 0.0);
    EXPECT_EQ(Inside(detector).m_correlation[n - 1], 0.0);
}

// The corner may reach half the rate (4000 at 8000) but not exceed it. The threshold must lie in 1
// to 100. The digit must be at least 1. A recalc rate of 0 is accepted. Digits of 24 and up, 2^27
// or more taps, and a corner of 0x80000001 are refused, while 1000000 taps are accepted.
INSTANTIATE_TEST_SUITE_P(
    Rules, SetParametersTest,
    ::testing::Values(ParameterCase{"defaults", 8000, 12, 65, 75, 63, 100, true},
                      ParameterCase{"cornerAtHalfRate", 8000, 12, 65, 4000, 63, 100, true},
                      ParameterCase{"cornerAboveHalfRate", 8000, 12, 65, 4001, 63, 100, false},
                      ParameterCase{"cornerZero", 8000, 12, 65, 0, 63, 100, true},
                      ParameterCase{"threshold100", 8000, 12, 100, 75, 63, 100, true},
                      ParameterCase{"threshold101", 8000, 12, 101, 75, 63, 100, false},
                      ParameterCase{"threshold0", 8000, 12, 0, 75, 63, 100, false},
                      ParameterCase{"rate0", 0, 12, 65, 0, 63, 100, false},
                      ParameterCase{"digit0", 8000, 0, 65, 75, 63, 100, false},
                      ParameterCase{"digit1", 8000, 1, 65, 75, 63, 100, true},
                      ParameterCase{"filterSize0", 8000, 12, 65, 75, 0, 100, false},
                      ParameterCase{"recalc0", 8000, 12, 65, 75, 63, 0, true},
                      // Beyond what a run may take (1 GiB at most), refused before anything
                      // is allocated.
                      ParameterCase{"digit24", 8000, 24, 65, 75, 63, 100, false},
                      ParameterCase{"digit25", 8000, 25, 65, 75, 63, 100, false},
                      ParameterCase{"digit26", 8000, 26, 65, 75, 63, 100, false},
                      ParameterCase{"digit27", 8000, 27, 65, 75, 63, 100, false},
                      ParameterCase{"digit28", 8000, 28, 65, 75, 63, 100, false},
                      ParameterCase{"digit29", 8000, 29, 65, 75, 63, 100, false},
                      ParameterCase{"digit30", 8000, 30, 65, 75, 63, 100, false},
                      ParameterCase{"digit31", 8000, 31, 65, 75, 63, 100, false},
                      ParameterCase{"filter2e27", 8000, 12, 65, 75, 1u << 27, 100, false},
                      ParameterCase{"filterMax", 8000, 12, 65, 75, 0xFFFFFFFFu, 100, false},
                      ParameterCase{"filter1e6", 8000, 12, 65, 75, 1000000, 100, true},
                      ParameterCase{"digit32", 8000, 32, 65, 75, 63, 100, false},
                      ParameterCase{"digit40", 8000, 40, 65, 75, 63, 100, false},
                      ParameterCase{"hugeCorner", 8000, 12, 65, 0x80000001u, 63, 100, false}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) {
        // Each case's name becomes its test name, so a failure names the rule it broke.
        return std::string(info.param.name);
    });

// SelectDevice compares the whole description byte for byte. It is case-sensitive and matches
// neither a prefix nor a longer string. Among duplicates the first one wins, and a failed lookup
// keeps the previous selection. The last device's name holds UTF-8 bytes, which match only when
// given exactly.
TEST(SelectDeviceTest, MatchesWholeDescriptionExactly) {
    CSignalDetector detector(
        System({{"a", "Line In"}, {"b", "USB Mic"}, {"c", "USB Mic"}, {"d", "Mic\xC3\xA9"}}));
    struct Case {
        const char* description;
        bool found;
        std::int32_t index;  // selection afterwards
    };
    const Case cases[] = {
        {"USB Mic", true, 1},    // duplicates: the first one
        {"usb mic", false, 1},   // letter case differs: previous selection stays
        {"USB", false, 1},       // a prefix
        {"USB Mic ", false, 1},  // longer
        {"Line In", true, 0},   {"Mic\xC3\xA9", true, 3}, {"", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(detector.SelectDevice(c.description), c.found);
        EXPECT_EQ(Inside(detector).m_deviceIndex, c.index);
    }
}

// Sample list tests load real WAVE files through the sample preparation.
class SampleListTest : public ::testing::Test {
protected:
    // Each test gets its own directory, named from the random seed and the test name, so tests
    // never share or overwrite files.
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() /
            ("brimlock-det-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_loud = (m_dir / "loud.wav").string();
        m_quiet = (m_dir / "quiet.wav").string();
        // The loud file holds 2000 noise values of amplitude 0.8 at 8000 per second; the quiet one
        // holds 2000 zeros.
        dettest::WriteWave16(m_loud, 8000, 1, dettest::Noise(2000, 0.8, 60));
        dettest::WriteWave16(m_quiet, 8000, 1, std::vector<double>(2000, 0.0));
    }
    // Deletes the directory and both WAVE files, along with anything a test added.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    std::string m_loud;
    std::string m_quiet;
    // The single device has an empty identifier and is found by the description "Default In".
    CSignalDetector m_detector{System({{"", "Default In"}})};
};

// Without a selected device AddSample returns -1, RemoveSample fails, and no identifier is used
// up, so m_lastSampleId stays 0.
TEST_F(SampleListTest, NeedsASelectedDevice) {
    ASSERT_TRUE(m_detector.SetParameters(8000, 10, 65, 75, 63, 100));
    EXPECT_EQ(m_detector.AddSample(m_loud), -1);
    EXPECT_FALSE(m_detector.RemoveSample(1));
    EXPECT_EQ(Inside(m_detector).m_lastSampleId, 0);
}

// Once a device is selected, every AddSample attempt takes the next identifier, even one that
// fails. Two successes get 1 and 2, the quiet and missing files use up 3 and 4, and the next
// success gets 5.
TEST_F(SampleListTest, IdentifiersCountUpAndFailedLoadsUseOneUp) {
    ASSERT_TRUE(m_detector.SelectDevice("Default In"));
    ASSERT_TRUE(m_detector.SetParameters(8000, 10, 65, 75, 63, 100));
    EXPECT_EQ(m_detector.AddSample(m_loud), 1);
    EXPECT_EQ(m_detector.AddSample(m_loud), 2);
    EXPECT_EQ(m_detector.AddSample(m_quiet), -1);  // too weak to detect
    EXPECT_EQ(m_detector.AddSample((m_dir / "missing.wav").string()), -1);
    EXPECT_EQ(m_detector.AddSample(m_loud), 5);
    ASSERT_EQ(Inside(m_detector).m_samples.size(), 3u);
    EXPECT_EQ(Inside(m_detector).m_samples[2]->m_id, 5);
    EXPECT_EQ(Inside(m_detector).m_samples[0]->m_path, m_loud);
    // The prepared length equals the interval 2^10 = 1024, although the file holds 2000 values.
    EXPECT_EQ(Inside(m_detector).m_samples[0]->m_length, 1024u);
    EXPECT_NE(Inside(m_detector).m_samples[0]->m_spectrum, nullptr);
    // New parameters delete the samples but never reuse an identifier.
    ASSERT_TRUE(m_detector.SetParameters(8000, 10, 65, 75, 63, 100));
    EXPECT_TRUE(Inside(m_detector).m_samples.empty());
    // Identifiers continue from 5 after the clear, so the next one is 6.
    EXPECT_EQ(m_detector.AddSample(m_loud), 6);
}

// RemoveSample takes an identifier, not a position. An unknown or already removed identifier
// returns false and changes nothing, and the remaining samples keep their order.
TEST_F(SampleListTest, RemoveSampleKeepsTheOthersInOrder) {
    ASSERT_TRUE(m_detector.SelectDevice("Default In"));
    ASSERT_TRUE(m_detector.SetParameters(8000, 10, 65, 75, 63, 100));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_detector.AddSample(m_loud), i + 1);
    }
    EXPECT_FALSE(m_detector.RemoveSample(7));
    EXPECT_EQ(Inside(m_detector).m_samples.size(), 3u);
    EXPECT_TRUE(m_detector.RemoveSample(1));
    ASSERT_EQ(Inside(m_detector).m_samples.size(), 2u);
    EXPECT_EQ(Inside(m_detector).m_samples[0]->m_id, 2);
    EXPECT_EQ(Inside(m_detector).m_samples[1]->m_id, 3);
    EXPECT_FALSE(m_detector.RemoveSample(1));
    EXPECT_TRUE(m_detector.RemoveSample(3));
    ASSERT_EQ(Inside(m_detector).m_samples.size(), 1u);
    EXPECT_EQ(Inside(m_detector).m_samples[0]->m_id, 2);
}

// ClearSamples frees the window, power and correlation buffers as well as emptying the list.
TEST_F(SampleListTest, ClearSamplesReleasesBuffers) {
    ASSERT_TRUE(m_detector.SelectDevice("Default In"));
    ASSERT_TRUE(m_detector.SetParameters(8000, 10, 65, 75, 63, 100));
    ASSERT_EQ(m_detector.AddSample(m_loud), 1);
    m_detector.ClearSamples();
    EXPECT_TRUE(Inside(m_detector).m_samples.empty());
    EXPECT_FALSE(Inside(m_detector).m_window);
    EXPECT_FALSE(Inside(m_detector).m_windowPower);
    EXPECT_FALSE(Inside(m_detector).m_correlation);
}

}  // namespace

namespace {

// The record's numbers as the detector takes them: a negative one is refused where its
// own rule is, before any other rule is looked at.
// What a run may take, and what the interval and pre-filter would take.
TEST(DetectorRules, MemoryBudgetAndNeeds) {
    // The budget is positive and at most 1 GiB.
    EXPECT_LE(DetectorMemoryBudget(), std::uint64_t{1} << 30);
    EXPECT_GT(DetectorMemoryBudget(), 0u);
    // The need is 216 bytes per interval value plus 16 per tap: 4096 * 216 + 63 * 16 = 885744.
    EXPECT_EQ(DetectorMemoryBytes(12, 63), 4096u * 216 + 63 * 16);
    EXPECT_EQ(DetectorMemoryBytes(20, 1), (std::uint64_t{1} << 20) * 216 + 16);
    // 2^60 * 216 does not fit in 64 bits, so the result is clamped to the maximum.
    EXPECT_EQ(DetectorMemoryBytes(60, 63), UINT64_MAX);  // saturates, never wraps
    // Each further reference adds a spectrum of its own: 2N complex values.
    EXPECT_EQ(DetectorMemoryBytes(12, 63, 3), 4096u * (216 + 2 * 32) + 63 * 16);
    EXPECT_EQ(DetectorMemoryBytes(12, 63, 0), DetectorMemoryBytes(12, 63, 1));
    EXPECT_EQ(DetectorMemoryBytes(47, 63, UINT32_MAX), UINT64_MAX);
}

// FirstBrokenDetectorRule returns nothing when every rule holds, otherwise the identifier of the
// first rule that fails. The last case breaks two rules, and the sample rate is the one reported.
TEST(DetectorRules, NameTheFirstBrokenRule) {
    const struct {
        const char* name;
        void (*change)(DetectorParameters&);
        std::optional<ParameterId> broken;
    } cases[] = {
        {"defaults", [](DetectorParameters&) {}, std::nullopt},
        {"rate 0", [](DetectorParameters& p) { p.sampleRate = 0; }, ParameterId::SampleRate},
        {"digit 0", [](DetectorParameters& p) { p.analysisDigit = 0; }, ParameterId::AnalysisDigit},
        {"threshold 0", [](DetectorParameters& p) { p.threshold = 0; }, ParameterId::Threshold},
        {"threshold 101", [](DetectorParameters& p) { p.threshold = 101; }, ParameterId::Threshold},
        {"corner above Nyquist", [](DetectorParameters& p) { p.lowFrequency = 4001; },
         ParameterId::LowFrequency},
        {"corner at Nyquist", [](DetectorParameters& p) { p.lowFrequency = 4000; }, std::nullopt},
        {"no taps", [](DetectorParameters& p) { p.lowPassFilterSize = 0; },
         ParameterId::LowPassFilterSize},
        {"recalc 0 acts as 1", [](DetectorParameters& p) { p.powerRecalcRate = 0; }, std::nullopt},
        {"interval beyond the memory budget", [](DetectorParameters& p) { p.analysisDigit = 27; },
         ParameterId::AnalysisDigit},
        {"pre-filter beyond the memory budget",
         [](DetectorParameters& p) { p.lowPassFilterSize = 1 << 30; },
         ParameterId::LowPassFilterSize},
        {"negative corner", [](DetectorParameters& p) { p.lowFrequency = -1; },
         ParameterId::LowFrequency},
        {"negative recalc", [](DetectorParameters& p) { p.powerRecalcRate = -1; },
         ParameterId::PowerRecalcRate},
        {"negative rate before a bad threshold",
         [](DetectorParameters& p) {
             p.sampleRate = -8000;
             p.threshold = 0;
         },
         ParameterId::SampleRate},
    };
    // Every case starts from default parameters, which pass every rule, and changes only what its
    // lambda sets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorParameters p;
        c.change(p);
        EXPECT_EQ(FirstBrokenDetectorRule(p), c.broken);
    }
}

}  // namespace
