// Live onsets on the audio's own clock: a capture stream whose first data arrives late
// (as a sound server's does, by a second or two) still places each event's onset at
// the local time its sound was captured.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "scan/recording_end.h"
#include "scan/scan_live.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct EventSink : IScanSink {
    void OnEvent(const DetectionEvent& e) override { events.push_back(e); }
    std::vector<DetectionEvent> events;
};

TEST(LiveOnset, FollowsTheCapturedAudioNotTheScansStart) {
    constexpr int kRate = 8000;
    constexpr double kFirstDataSeconds = 1.5;  // the stream's silence before its first data
    constexpr double kSoundAt = 1.0;           // s into the captured audio
    CLcgNoise noise(11);
    std::vector<std::int16_t> reference(2400);
    int previous = 0;
    for (auto& s : reference) {
        previous = (previous + noise.Next16()) / 2;
        s = static_cast<std::int16_t>(previous);
    }
    std::vector<std::int16_t> audio(3 * kRate);
    for (auto& s : audio) s = static_cast<std::int16_t>(noise.Next16() / 64);
    const auto at = static_cast<std::size_t>(kSoundAt * kRate);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        audio[at + i] = static_cast<std::int16_t>(audio[at + i] + reference[i] / 2);
    }

    const wavtest::TempDir dir("brimlock-live-onset-");
    const std::string refPath = dir.Write("ref.wav", wavtest::Pcm16Wav(kRate, 1, reference));
    auto system = std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}});
    system->SetSource(wavtest::Pcm16(audio), 1.0, 160, kFirstDataSeconds);

    DetectorParameters p;
    p.deviceName = "Sim Mic";
    p.samplePath = refPath;
    p.analysisDigit = 12;
    CScanReferences references;
    std::string error;
    ASSERT_TRUE(references.Prepare({refPath}, &error)) << error;
    CSignalDetector detector(system);
    ASSERT_TRUE(references.Load(detector, p, RunInput::CaptureDevice, &error)) << error;
    EventSink sink;
    CScanSession session({&sink});

    LiveScan scan;
    scan.parameters = p;
    scan.durationSeconds = kFirstDataSeconds + 3.4;
    scan.stopRequested = [] { return false; };
    CaptureLoss loss;
    const std::int64_t startedMs = NowMs();
    const int status = ScanLive(
        scan, references, detector, session,
        [](const std::string& message) { ADD_FAILURE() << message; }, &loss);
    ASSERT_EQ(status, kExitDetected);
    ASSERT_EQ(sink.events.size(), 1u);
    // The sound was captured kFirstDataSeconds + kSoundAt after the start; the scan's own
    // start would put it kFirstDataSeconds early. The bound allows for a slow machine.
    const std::int64_t expected =
        startedMs + static_cast<std::int64_t>((kFirstDataSeconds + kSoundAt) * 1000.0);
    EXPECT_NEAR(static_cast<double>(sink.events[0].onsetWallClockMs), static_cast<double>(expected),
                300.0);
}

}  // namespace
