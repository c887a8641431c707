// A live scan with reconnection outlives the sound server going away: the gap is
// declared, capture is tried again until the server is back, and the run carries on
// with its references and counters, its onsets on the new stream's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "simulated_live_run.h"

namespace {

struct Seen : IScanSink {
    void OnEvent(const DetectionEvent& e) override { events.push_back(e); }
    void OnGap(const ScanGap& gap) override { gaps.push_back(gap); }
    std::vector<DetectionEvent> events;
    std::vector<ScanGap> gaps;
};

TEST(LiveReconnect, AGapIsDeclaredAndTheRunCarriesOn) {
    CLcgNoise noise(5);
    const std::vector<std::int16_t> reference = live_test::SmoothedReference(noise);
    Seen seen;
    live_test::CSimulatedLiveRun run(reference, &seen);
    ASSERT_TRUE(run.SetUp());
    // Every capture plays this from its start: the reference 0.5 s in.
    run.System().SetSource(wavtest::Pcm16(live_test::QuietNoiseWith(noise, 4, reference, 0.5)),
                           1.0);

    // The server goes 1.5 s into the run and is back 1 s later.
    std::thread outage([&run] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        run.System().SetServerGone(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run.System().SetServerGone(false);
    });
    LiveScan scan = run.Scan(6.0);
    scan.reconnect = true;
    CaptureLoss loss;
    const int status = run.Run(scan, &loss);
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
    Seen seen;
    live_test::CSimulatedLiveRun run(live_test::SmoothedReference(noise), &seen);
    ASSERT_TRUE(run.SetUp());
    run.System().SetSource(std::vector<std::uint8_t>(live_test::kRate * 2 * 3, 0), 1.0);
    std::thread outage([&run] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.System().SetServerGone(true);
    });
    CaptureLoss loss;
    EXPECT_EQ(run.Run(run.Scan(5.0), &loss, true), kExitError);
    outage.join();
    EXPECT_TRUE(loss.lost);
    EXPECT_TRUE(seen.gaps.empty());
}

}  // namespace
