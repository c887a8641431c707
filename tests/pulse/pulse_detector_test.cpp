// The detector on live audio from the private daemon: a reference hidden in noise is
// played into the null sink and detected from the remap source with the similarity
// the same audio gives offline; and a server that dies under a running capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <random>

#include "capture/pulse/pulse_capture_system.h"
#include "detector/signal_detector.h"
#include "pulse_test_support.h"
#include "support/detector_test_access.h"

namespace {

using namespace pulse_test;

constexpr unsigned kRate = 8000;
constexpr std::uint32_t kDigit = 12;  // N = 4096 samples, 0.512 s
constexpr const char* kMicDescription = "Brimlock Mic";

class Receiver : public IReportReceiver {
public:
    void PostReport(int /*sampleIndex*/, std::unique_ptr<DetectionReport> report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (report) {
            m_reports.push_back(*report);
        }
    }
    std::vector<DetectionReport> Reports() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    double MaxSimilarity() const {
        double best = -1.0;
        for (const DetectionReport& r : Reports()) {
            best = std::max(best, r.maxSimilarity);
        }
        return best;
    }
    bool Detected() const {
        const auto reports = Reports();
        return std::any_of(reports.begin(), reports.end(),
                           [](const DetectionReport& r) { return r.detected == 1; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<DetectionReport> m_reports;
};

// A chirp from 300 to 2500 Hz under a Hann window, one interval long.
std::vector<double> Reference() {
    const std::size_t n = std::size_t{1} << kDigit;
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double span = static_cast<double>(n) / kRate;
        const double phase =
            2.0 * std::numbers::pi * (300.0 * t + (2500.0 - 300.0) * t * t / (2.0 * span));
        const double window =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        values[i] = 0.5 * window * std::sin(phase);
    }
    return values;
}

// Noise of about `rms` for `seconds`, band-limited to below 3 kHz so that a server
// that resamples (its pass band ends short of 4 kHz) would leave it alone too, with the
// reference added at `at` seconds.
std::vector<double> ReferenceInNoise(double seconds, double at, double rms) {
    std::mt19937 rng(1234);
    std::normal_distribution<double> dist(0.0, 1.0);
    const std::size_t count = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> white(count + 64);
    for (double& v : white) {
        v = dist(rng);
    }
    // 65-tap windowed-sinc low-pass at 2800 Hz; its gain on white noise is sqrt(sum h^2).
    constexpr int kTaps = 65;
    std::vector<double> h(kTaps);
    double energy = 0.0;
    for (int i = 0; i < kTaps; ++i) {
        const double m = i - (kTaps - 1) / 2.0;
        const double fc = 2800.0 / kRate;
        const double sinc =
            m == 0.0 ? 2.0 * fc
                     : std::sin(2.0 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
        const double window = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (kTaps - 1));
        h[i] = sinc * window;
        energy += h[i] * h[i];
    }
    const double scale = rms / std::sqrt(energy);
    std::vector<double> values(count);
    for (std::size_t n = 0; n < count; ++n) {
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            sum += h[i] * white[n + static_cast<std::size_t>(i)];
        }
        values[n] = scale * sum;
    }
    const auto reference = Reference();
    const auto from = static_cast<std::size_t>(at * kRate);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        values[from + i] += reference[i];
    }
    return values;
}

// A detector on "Brimlock Mic" (liveInput) or on a recording handed to ProcessBlock,
// with the default parameters and the reference loaded.
bool SetUpDetector(CSignalDetector& detector, const std::string& referencePath, Receiver& receiver,
                   bool liveInput = true) {
    if (liveInput) {
        if (!detector.SelectDevice(kMicDescription)) return false;
    } else {
        detector.SelectRecordingInput();
    }
    if (!detector.SetParameters(kRate, kDigit, 65, 75, 63, 100)) {
        return false;
    }
    Inside(detector).m_lagsPerReport = 1024;
    Inside(detector).m_notifyWindow = &receiver;
    return detector.AddSample(referencePath) > 0;
}

bool WaitUntil(const std::function<bool()>& done, int giveUpMs) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PulseDetectorTest, ReferenceInNoiseIsDetectedLiveAsOffline) {
    CTempDir dir;
    const std::string referencePath = dir.Path() + "/reference.wav";
    const std::string livePath = dir.Path() + "/live.wav";
    const std::vector<double> live = ReferenceInNoise(4.0, 1.5, 0.12);
    ASSERT_TRUE(WriteWav16(referencePath, kRate, Reference()));
    ASSERT_TRUE(WriteWav16(livePath, kRate, live));

    auto system = std::make_shared<CPulseCaptureSystem>();
    Receiver onLine;
    CSignalDetector detector(system);
    ASSERT_TRUE(SetUpDetector(detector, referencePath, onLine));
    ASSERT_TRUE(detector.StartCapture());
    CPlayer player;
    ASSERT_TRUE(player.Start(livePath, "brimlock_sink"));
    EXPECT_TRUE(WaitUntil([&] { return onLine.Detected(); }, 20000)) << "no detection arrived";
    // Let the rest of the reference's neighbourhood through the analysis too.
    const std::size_t seen = onLine.Reports().size();
    EXPECT_TRUE(WaitUntil([&] { return onLine.Reports().size() >= seen + 8; }, 10000));
    detector.StopCapture();
    player.Stop();

    // The same audio straight into the analysis, without capture (so without asking
    // the server for its devices again).
    Receiver offLine;
    CSignalDetector reference(nullptr);
    ASSERT_TRUE(SetUpDetector(reference, referencePath, offLine, false));
    Inside(reference).m_enabledSampleCount = 1;
    const auto bytes = Pcm16(live);
    ASSERT_TRUE(reference.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    ASSERT_TRUE(offLine.Detected());

    // The test daemon's sink runs at 8 kHz, so the live copy is the file's samples after
    // some silence; only the analysis' phase against the stream differs. A lost, torn or
    // reordered period under the reference would pull the live peak far below.
    const double offLinePeak = offLine.MaxSimilarity();
    const double onLinePeak = onLine.MaxSimilarity();
    RecordProperty("offline_peak", std::to_string(offLinePeak));
    RecordProperty("live_peak", std::to_string(onLinePeak));
    EXPECT_GT(offLinePeak, 0.65);
    EXPECT_NEAR(onLinePeak, offLinePeak, 0.01);
}

TEST(PulseDetectorTest, ServerDeathStopsCleanlyAndLaterStartFails) {
    CPrivatePulseServer server;
    ASSERT_TRUE(server.Start());
    CScopedEnv env("PULSE_SERVER", server.ServerString());
    CTempDir dir;
    const std::string referencePath = dir.Path() + "/reference.wav";
    ASSERT_TRUE(WriteWav16(referencePath, kRate, Reference()));

    Receiver receiver;
    CSignalDetector detector(std::make_shared<CPulseCaptureSystem>());
    ASSERT_TRUE(SetUpDetector(detector, referencePath, receiver));
    ASSERT_TRUE(detector.StartCapture());
    // Silence from the remap source still completes intervals and reports.
    ASSERT_TRUE(WaitUntil([&] { return !receiver.Reports().empty(); }, 20000));

    server.Kill();
    detector.StopCapture();
    EXPECT_FALSE(Inside(detector).m_captureThread.joinable());
    EXPECT_EQ(Inside(detector).m_captureBuffer, nullptr);
    const std::size_t reports = receiver.Reports().size();

    EXPECT_FALSE(detector.StartCapture());
    detector.StopCapture();
    EXPECT_EQ(receiver.Reports().size(), reports);

    // The server comes back: the same detector captures again.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(detector.StartCapture());
    EXPECT_TRUE(WaitUntil([&] { return receiver.Reports().size() > reports; }, 20000));
    server.Kill();
}

}  // namespace
