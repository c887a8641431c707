// A live scan with reconnection outlives the sound server going away: the gap is
// declared, capture is tried again until the server is back, and the run carries on
// with its references and counters, its onsets on the new stream's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "scan/recording_end.h"
#include "scan/scan_live.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"

namespace {

struct Seen : IScanSink {
    void OnEvent(const DetectionEvent& e) override { events.push_back(e); }
    void OnGap(const ScanGap& gap) override { gaps.push_back(gap); }
    std::vector<DetectionEvent> events;
    std::vector<ScanGap> gaps;
};

TEST(LiveReconnect, AGapIsDeclaredAndTheRunCarriesOn) {
    constexpr int kRate = 8000;
    CLcgNoise noise(5);
    std::vector<std::int16_t> reference(2400);
    int previous = 0;
    for (auto& s : reference) {
        previous = (previous + noise.Next16()) / 2;
        s = static_cast<std::int16_t>(previous);
    }
    // Every capture plays this from its start: the reference 0.5 s in.
    std::vector<std::int16_t> audio(4 * kRate);
    for (auto& s : audio) s = static_cast<std::int16_t>(noise.Next16() / 64);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        audio[kRate / 2 + i] = static_cast<std::int16_t>(audio[kRate / 2 + i] + reference[i] / 2);
    }
    const wavtest::TempDir dir("brimlock-reconnect-");
    const std::string refPath = dir.Write("ref.wav", wavtest::Pcm16Wav(kRate, 1, reference));
    auto system = std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}});
    system->SetSource(wavtest::Pcm16(audio), 1.0);

    DetectorParameters p;
    p.deviceName = "Sim Mic";
    p.samplePath = refPath;
    p.analysisDigit = 12;
    CScanReferences references;
    std::string error;
    ASSERT_TRUE(references.Prepare({refPath}, &error)) << error;
    CSignalDetector detector(system);
    ASSERT_TRUE(references.Load(detector, p, RunInput::CaptureDevice, &error)) << error;
    Seen seen;
    CScanSession session({&seen});

    // The server goes 1.5 s into the run and is back 1 s later.
    std::thread outage([&system] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        system->SetServerGone(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        system->SetServerGone(false);
    });
    LiveScan scan;
    scan.parameters = p;
    scan.durationSeconds = 6.0;
    scan.stopRequested = [] { return false; };
    scan.reconnect = true;
    CaptureLoss loss;
    const int status = ScanLive(
        scan, references, detector, session,
        [](const std::string& message) { ADD_FAILURE() << message; }, &loss);
    outage.join();
    EXPECT_EQ(status, kExitDetected);
    EXPECT_FALSE(loss.lost);
    ASSERT_EQ(seen.gaps.size(), 1u);
    const ScanGap& gap = seen.gaps[0];
    EXPECT_TRUE(gap.ended);
    EXPECT_GE(gap.endMs - gap.startMs, 900);
    // The sound before the gap, and again on the stream after it, 0.5 s into each.
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_LT(seen.events[0].onsetWallClockMs, gap.startMs);
    EXPECT_NEAR(static_cast<double>(seen.events[1].onsetWallClockMs),
                static_cast<double>(gap.endMs + 500), 300.0);
    EXPECT_GT(seen.events[1].onsetLag, seen.events[0].onsetLag);  // lags count on
}

// Without reconnection the same outage ends the run as an error, as it always did.
TEST(LiveReconnect, WithoutItALostServerEndsTheRun) {
    CLcgNoise noise(6);
    std::vector<std::int16_t> reference(2400);
    for (auto& s : reference) s = static_cast<std::int16_t>(noise.Next16() / 2);
    const wavtest::TempDir dir("brimlock-reconnect-");
    const std::string refPath = dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, reference));
    auto system = std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}});
    system->SetSource(std::vector<std::uint8_t>(8000 * 2 * 3, 0), 1.0);
    DetectorParameters p;
    p.deviceName = "Sim Mic";
    p.samplePath = refPath;
    CScanReferences references;
    std::string error;
    ASSERT_TRUE(references.Prepare({refPath}, &error)) << error;
    CSignalDetector detector(system);
    ASSERT_TRUE(references.Load(detector, p, RunInput::CaptureDevice, &error)) << error;
    Seen seen;
    CScanSession session({&seen});
    std::thread outage([&system] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        system->SetServerGone(true);
    });
    LiveScan scan;
    scan.parameters = p;
    scan.durationSeconds = 5.0;
    scan.stopRequested = [] { return false; };
    CaptureLoss loss;
    EXPECT_EQ(ScanLive(
                  scan, references, detector, session, [](const std::string&) {}, &loss),
              kExitError);
    outage.join();
    EXPECT_TRUE(loss.lost);
    EXPECT_TRUE(seen.gaps.empty());
}

}  // namespace
