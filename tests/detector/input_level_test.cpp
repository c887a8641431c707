// The input level that every report carries: the largest |input value| before the
// high-pass, over the new input of the intervals from the one in which the previous
// report ended to the one in which this report ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture/sim/simulated_capture_system.h"
#include "detector/signal_detector.h"
#include "detector_test_support.h"
#include "support/detector_test_access.h"

namespace {

constexpr std::uint32_t kDigit = 3;
constexpr std::uint32_t kN = 1u << kDigit;

// Four intervals of N = 8: the first takes values 0 .. 15, each later one 8 more. One
// loud value in each interval's new input, quiet noise around it; -1.0 is the 16-bit
// -32768, which reads as full scale.
std::vector<double> Stream() {
    auto values = dettest::Noise(5 * kN, 0.01, 60);
    values[3] = 0.25;            // interval 0 (values 0 .. 15)
    values[2 * kN + 5] = -0.5;   // interval 1 (16 .. 23)
    values[3 * kN + 1] = -1.0;   // interval 2 (24 .. 31)
    values[4 * kN + 7] = 0.125;  // interval 3 (32 .. 39)
    return values;
}

// The level the report ending at lag `last` (counted over the run) must carry, when the
// previous report ended at lag `previous` (-1: none).
double ExpectedLevel(const std::vector<double>& decoded, long previous, long last) {
    const long from = previous < 0 ? 0 : previous / static_cast<long>(kN);
    const long to = last / static_cast<long>(kN);
    double peak = 0.0;
    for (long interval = from; interval <= to; ++interval) {
        // Interval i's new input: values (i + 1) N .. (i + 2) N - 1; all of 0 .. 2N - 1
        // for the first.
        const long begin = interval == 0 ? 0 : (interval + 1) * static_cast<long>(kN);
        const long end = (interval + 2) * static_cast<long>(kN);
        for (long v = begin; v < end; ++v) {
            peak = std::max(peak, std::abs(decoded[static_cast<std::size_t>(v)]));
        }
    }
    return peak;
}

class InputLevel : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(InputLevel, FollowsTheIntervalsOfEachReport) {
    const std::int32_t lagsPerReport = GetParam();
    const auto bytes = dettest::Pcm16(Stream());
    const auto decoded = dettest::Decode16(bytes);
    dettest::CollectingReceiver receiver;
    CSignalDetector detector(
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{}));
    ASSERT_TRUE(detector.SetParameters(8000, kDigit, 65, 75, 63, 100));
    detector.SetReportReceiver(&receiver);
    detector.SetLagsPerReport(lagsPerReport);
    Inside(detector).m_samples.push_back(dettest::MakeSample(dettest::Noise(kN, 0.5, 61), kDigit));
    detector.SelectRecordingInput();
    detector.BeginRecordingRun();
    // Fed in odd pieces: the level does not depend on how the input is cut.
    for (std::size_t at = 0; at < bytes.size(); at += 6) {
        const std::size_t length = std::min<std::size_t>(6, bytes.size() - at);
        ASSERT_TRUE(detector.ProcessBlock(bytes.data() + at, static_cast<std::int32_t>(length)));
    }

    const auto reports = receiver.Entries();
    ASSERT_EQ(reports.size(), 4 * kN / static_cast<std::size_t>(lagsPerReport));
    long previous = -1;
    for (std::size_t r = 0; r < reports.size(); ++r) {
        const long last = static_cast<long>((r + 1) * static_cast<std::size_t>(lagsPerReport)) - 1;
        EXPECT_EQ(reports[r].report.inputPeak, ExpectedLevel(decoded, previous, last))
            << "report " << r;
        previous = last;
    }
    // The full-scale value reaches the reports that cover interval 2.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const dettest::ReportEntry& e) {
        return e.report.inputPeak == 1.0;
    }));
}

// Within an interval (4), exactly one interval (8), across intervals (16) and
// boundaries that fall anywhere (3, 5).
INSTANTIATE_TEST_SUITE_P(LagsPerReport, InputLevel, ::testing::Values(1, 3, 4, 5, 8, 16));

}  // namespace
