// Live onsets on the audio's own clock: a capture stream whose first data arrives late
// (as a sound server's does, by a second or two) still places each event's onset at
// the local time its sound was captured.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "simulated_live_run.h"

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
    constexpr double kFirstDataSeconds = 1.5;  // the stream's silence before its first data
    constexpr double kSoundAt = 1.0;           // s into the captured audio
    CLcgNoise noise(11);
    const std::vector<std::int16_t> reference = live_test::SmoothedReference(noise);
    const std::vector<std::int16_t> audio =
        live_test::QuietNoiseWith(noise, 3, reference, kSoundAt);
    EventSink sink;
    live_test::CSimulatedLiveRun run(reference, &sink);
    ASSERT_TRUE(run.SetUp());
    run.System().SetSource(wavtest::Pcm16(audio), 1.0, 160, kFirstDataSeconds);

    CaptureLoss loss;
    const std::int64_t startedMs = NowMs();
    const int status = run.Run(run.Scan(kFirstDataSeconds + 3.4), &loss);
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
