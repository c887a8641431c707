// Capture through the simulated capture system: ring reads, the capture thread,
// failures of the backend and lost periods. These run the capture thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>

#include "capture/sim/simulated_capture_system.h"
#include "detector/signal_detector.h"
#include "detector_test_support.h"
#include "support/detector_test_access.h"

using dettest::WaitUntil;

namespace {

constexpr std::uint32_t kPeriod = 4096;  // bytes per notification period
constexpr std::uint32_t kRing = 5 * kPeriod;

// A started capture with analysis of 2^13 values, so that eight periods fit in the
// window before any interval runs; LowFrequency 0 passes the input unchanged, so the
// window shows exactly which bytes were read.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_system = std::make_shared<CSimulatedCaptureSystem>(
            std::vector<SimulatedDevice>{{"", "Default In"}, {"usb.1", "USB Mic"}});
        m_detector = std::make_unique<CSignalDetector>(m_system);
        ASSERT_TRUE(m_detector->SelectDevice("USB Mic"));
        ASSERT_TRUE(m_detector->SetParameters(8000, 13, 65, 0, 63, 100));
        Inside(*m_detector)
            .m_samples.push_back(dettest::MakeSample(dettest::Noise(8192, 0.5, 70), 13));
        m_stream = dettest::Pcm16(dettest::Noise(12 * kPeriod / 2, 0.9, 71));
    }

    void Start() {
        ASSERT_TRUE(m_detector->StartCapture());
        m_ring = m_system->LastRing();
        ASSERT_NE(m_ring, nullptr);
    }

    // Writes stream bytes [from, from + bytes) into the ring in one step.
    void Write(std::uint32_t from, std::uint32_t bytes) {
        m_ring->Write(m_stream.data() + from, bytes);
    }

    bool WaitHanded(std::uint64_t bytes) {
        return WaitUntil([&] { return m_detector->BytesHanded() >= bytes; });
    }

    template <typename F>
    auto UnderCaptureLock(F f) {
        std::lock_guard<std::mutex> lock(Inside(*m_detector).m_captureLock);
        return f();
    }

    // The window holds the decoded stream bytes [from, from + bytes), in order.
    void ExpectWindowHolds(std::uint32_t from, std::uint32_t bytes) {
        UnderCaptureLock([&] {
            ASSERT_EQ(Inside(*m_detector).m_windowFill, bytes / 2);
            const auto expected = dettest::Decode16(std::vector<std::uint8_t>(
                m_stream.begin() + from, m_stream.begin() + from + bytes));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(Inside(*m_detector).m_window[i], expected[i]) << i;
            }
        });
    }

    std::shared_ptr<CSimulatedCaptureSystem> m_system;
    std::unique_ptr<CSignalDetector> m_detector;
    std::shared_ptr<CSimulatedRing> m_ring;
    std::vector<std::uint8_t> m_stream;
};

TEST_F(CaptureTest, StartOpensTheSelectedDeviceWithFivePeriodRing) {
    Start();
    EXPECT_EQ(m_system->LastOpenedIdentifier(), "usb.1");
    EXPECT_EQ(m_ring->Size(), kRing);
    EXPECT_TRUE(m_ring->Started());
    EXPECT_TRUE(m_ring->Looping());
    EXPECT_EQ(m_ring->NotificationOffsets(),
              (std::vector<std::uint32_t>{4095, 8191, 12287, 16383, 20479}));
    EXPECT_EQ(Inside(*m_detector).m_enabledSampleCount, 1);
    EXPECT_TRUE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_FALSE(Inside(*m_detector).m_stopEvent.IsSet());
}

TEST_F(CaptureTest, LessThanOnePeriodIsLeftForLater) {
    Start();
    Write(0, kPeriod - 2);
    EXPECT_EQ(Inside(*m_detector).ReadCapturedData(), 1);
    EXPECT_EQ(UnderCaptureLock([&] { return Inside(*m_detector).m_readCursor; }), 0u);
    EXPECT_EQ(UnderCaptureLock([&] { return Inside(*m_detector).m_windowFill; }), 0u);
    // Completing the period makes it readable.
    Write(kPeriod - 2, 2);
    ASSERT_TRUE(WaitHanded(kPeriod));
    ExpectWindowHolds(0, kPeriod);
}

TEST_F(CaptureTest, ThreeAndAHalfPeriodsReadThreeWholePeriods) {
    Start();
    Write(0, 3 * kPeriod + kPeriod / 2);
    ASSERT_TRUE(WaitHanded(3 * kPeriod));
    EXPECT_EQ(Inside(*m_detector).ReadCapturedData(), 1);  // the half period waits
    EXPECT_EQ(UnderCaptureLock([&] { return Inside(*m_detector).m_readCursor; }), 3 * kPeriod);
    ExpectWindowHolds(0, 3 * kPeriod);
    EXPECT_EQ(m_detector->BytesHanded(), 3u * kPeriod);
}

// The receiver is shown every byte handed to the analysis, in order, across the wrap.
TEST_F(CaptureTest, WrappedRegionIsReadInTwoPartsInOrder) {
    dettest::CollectingReceiver receiver;
    m_detector->SetReportReceiver(&receiver);
    Start();
    Write(0, 4 * kPeriod);
    ASSERT_TRUE(WaitHanded(4 * kPeriod));
    EXPECT_EQ(m_ring->TwoPartLockCount(), 0u);
    Write(4 * kPeriod, 2 * kPeriod);  // the last period of the ring and the first
    ASSERT_TRUE(WaitHanded(6 * kPeriod));
    EXPECT_EQ(m_ring->TwoPartLockCount(), 1u);
    EXPECT_EQ(UnderCaptureLock([&] { return Inside(*m_detector).m_readCursor; }), kPeriod);
    ExpectWindowHolds(0, 6 * kPeriod);
    EXPECT_EQ(m_detector->LostPeriods(), 0u);
    m_detector->StopCapture();
    EXPECT_TRUE(receiver.Audio() ==
                std::vector<std::uint8_t>(m_stream.begin(), m_stream.begin() + 6 * kPeriod));
}

TEST_F(CaptureTest, StartingTwiceRecreatesBufferButNotThread) {
    Start();
    const auto firstRing = m_ring;
    const std::thread::id thread = Inside(*m_detector).m_captureThreadId;
    Start();
    EXPECT_EQ(Inside(*m_detector).m_captureThreadId, thread);
    EXPECT_EQ(m_system->DevicesOpened(), 2);
    EXPECT_EQ(m_system->BuffersCreated(), 2);
    EXPECT_TRUE(firstRing->Released());
    EXPECT_NE(m_ring, firstRing);
    EXPECT_TRUE(m_ring->Started());
    // The running thread reads the new buffer.
    Write(0, kPeriod);
    ASSERT_TRUE(WaitHanded(kPeriod));
    ExpectWindowHolds(0, kPeriod);
}

TEST_F(CaptureTest, StopJoinsThreadAndReleasesBuffer) {
    Start();
    Write(0, kPeriod);
    ASSERT_TRUE(WaitHanded(kPeriod));
    m_detector->StopCapture();
    EXPECT_FALSE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_TRUE(m_ring->Released());
    EXPECT_TRUE(Inside(*m_detector).m_stopEvent.IsSet());
    EXPECT_EQ(Inside(*m_detector).m_captureBuffer, nullptr);
    // A read step that comes after the release finds no buffer and leaves.
    EXPECT_EQ(Inside(*m_detector).ReadCapturedData(), 1);
    // Stopping again is harmless; the window keeps what it holds.
    m_detector->StopCapture();
    ExpectWindowHolds(0, kPeriod);
}

TEST_F(CaptureTest, FailedOpenOrBufferFailsStartCleanly) {
    m_system->SetOpenFails(true);
    EXPECT_FALSE(m_detector->StartCapture());
    EXPECT_FALSE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_EQ(Inside(*m_detector).m_captureDevice, nullptr);
    m_system->SetOpenFails(false);
    Start();
}

// A buffer that will not start leaves capture half started: the thread runs until
// StopCapture ends it.
TEST_F(CaptureTest, FailedBufferStartLeavesThreadForStop) {
    m_system->SetStartFails(true);
    EXPECT_FALSE(m_detector->StartCapture());
    EXPECT_TRUE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_FALSE(Inside(*m_detector).m_stopEvent.IsSet());
    m_detector->StopCapture();
    EXPECT_FALSE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_TRUE(m_system->LastRing()->Released());
    m_system->SetStartFails(false);
    Start();
}

TEST_F(CaptureTest, StartWithoutSelectionThrows) {
    CSignalDetector detector(m_system);
    EXPECT_THROW(detector.StartCapture(), std::invalid_argument);
    EXPECT_FALSE(Inside(detector).m_captureThread.joinable());
}

TEST_F(CaptureTest, NoEnabledSampleDropsAudio) {
    Inside(*m_detector).m_samples[0]->m_active = 0;
    Start();
    EXPECT_EQ(Inside(*m_detector).m_enabledSampleCount, 0);
    Write(0, 2 * kPeriod);
    ASSERT_TRUE(WaitHanded(2 * kPeriod));
    EXPECT_EQ(UnderCaptureLock([&] { return Inside(*m_detector).m_windowFill; }), 0u);
}

// The server vanishes mid-run: the failed read is told to the receiver once, after
// the reports of what was read, and the thread reads nothing more; Stop still returns,
// a new Start fails until the server is back, and then runs a new reading thread.
TEST_F(CaptureTest, VanishedServerIsReportedOnceAndEndsReading) {
    dettest::CollectingReceiver receiver;
    m_detector->SetReportReceiver(&receiver);
    m_detector->SetLagsPerReport(4096);
    Start();
    for (std::uint32_t half = 0; half < 2; ++half) {  // 2N values: one interval, two reports
        Write(half * 4 * kPeriod, 4 * kPeriod);
        ASSERT_TRUE(WaitHanded((half + 1) * 4 * kPeriod));
    }
    m_system->SetServerGone(true);
    ASSERT_TRUE(WaitUntil([&] { return !receiver.Failures().empty(); }));
    const std::uint32_t queries = m_ring->PositionQueries();
    m_system->SetServerGone(false);
    Write(8 * kPeriod, kPeriod);  // would be read by a thread still in its loop
    EXPECT_EQ(Inside(*m_detector).ReadCapturedData(), 0);  // the step itself works again
    m_detector->StopCapture();
    EXPECT_EQ(receiver.Failures(), std::vector<HRESULT>{E_FAIL});
    EXPECT_EQ(receiver.Entries().size(), 2u);
    EXPECT_EQ(m_ring->PositionQueries(), queries + 1);  // only the direct call above
    EXPECT_FALSE(Inside(*m_detector).m_captureThread.joinable());
    EXPECT_TRUE(m_ring->Released());

    m_system->SetServerGone(true);
    EXPECT_FALSE(m_detector->StartCapture());
    m_detector->StopCapture();
    m_system->SetServerGone(false);
    Start();
    Write(0, kPeriod);
    ASSERT_TRUE(WaitHanded(kPeriod));
    EXPECT_EQ(receiver.Failures().size(), 1u);
}

// A run whose thread ended on a failure can be started again without Stop: the ended
// thread makes way for a new one, which reads the new buffer.
TEST_F(CaptureTest, StartAfterAFailureWithoutStopReadsAgain) {
    dettest::CollectingReceiver receiver;
    m_detector->SetReportReceiver(&receiver);
    Start();
    m_system->SetServerGone(true);
    ASSERT_TRUE(WaitUntil([&] { return !receiver.Failures().empty(); }));
    m_system->SetServerGone(false);
    Start();
    Write(0, kPeriod);
    ASSERT_TRUE(WaitHanded(kPeriod));
    m_detector->StopCapture();
    EXPECT_EQ(receiver.Failures().size(), 1u);
}

// A reader held back (here by holding the capture lock) finds the capture one or more
// whole rings ahead: the ring distance alone cannot show it, the running byte count can.
TEST_F(CaptureTest, LostPeriodsAreCounted) {
    struct Case {
        std::uint32_t written;  // bytes written while the reader was held
        std::uint64_t lostPeriods;
        std::uint32_t readFrom;  // stream offset of the bytes that reach the window
        std::uint32_t readBytes;
    };
    const Case cases[] = {
        {5 * kPeriod, 5, 0, 0},  // exactly one ring: reads as nothing pending
        {6 * kPeriod + kPeriod / 2, 5, 5 * kPeriod, kPeriod},  // one ring and 1.5 periods
        {11 * kPeriod, 10, 10 * kPeriod, kPeriod},             // two rings and one period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Start();
        EXPECT_EQ(m_detector->LostPeriods(), 0u);
        {
            std::lock_guard<std::mutex> hold(Inside(*m_detector).m_captureLock);
            Write(0, c.written);
        }
        ASSERT_TRUE(WaitUntil([&] { return m_detector->LostPeriods() >= c.lostPeriods; }));
        ASSERT_TRUE(WaitHanded(c.lostPeriods * kPeriod + c.readBytes));
        EXPECT_EQ(Inside(*m_detector).ReadCapturedData(), 1);
        EXPECT_EQ(m_detector->LostPeriods(), c.lostPeriods);
        EXPECT_EQ(m_detector->BytesHanded(), c.lostPeriods * kPeriod + c.readBytes);
        m_detector->StopCapture();
        ExpectWindowHolds(c.readFrom, c.readBytes);
        // Fresh analysis state for the next case.
        ASSERT_TRUE(m_detector->SetParameters(8000, 13, 65, 0, 63, 100));
        Inside(*m_detector)
            .m_samples.push_back(dettest::MakeSample(dettest::Noise(8192, 0.5, 70), 13));
    }
}

// Holds the capture thread inside its first report until released.
class BlockingReceiver : public IReportReceiver {
public:
    void PostReport(int, std::unique_ptr<DetectionReport>) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_reports;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool WaitBlocked() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_reports > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reports = 0;
    bool m_released = false;
};

// A capture thread stuck past StopCapture's 10-second wait is neither detached nor
// left to a destroyed object: Stop goes on once the analysis lets go of the capture
// lock, the buffer is released, a later read finds no buffer, and the destructor
// joins the thread.
TEST(CaptureStopTest, ThreadOutlivingTheStopWaitIsJoinedLater) {
    auto system =
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{{"", "Default In"}});
    BlockingReceiver receiver;
    std::thread releaser;
    {
        CSignalDetector detector(system);
        ASSERT_TRUE(detector.SelectDevice("Default In"));
        ASSERT_TRUE(detector.SetParameters(8000, 10, 65, 75, 63, 100));
        Inside(detector).m_samples.push_back(
            dettest::MakeSample(dettest::Noise(1024, 0.5, 95), 10));
        Inside(detector).m_notifyWindow = &receiver;
        Inside(detector).m_lagsPerReport = 1;
        ASSERT_TRUE(detector.StartCapture());
        const auto bytes = dettest::Pcm16(dettest::Noise(2048, 0.5, 96));
        system->LastRing()->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ASSERT_TRUE(receiver.WaitBlocked());
        // Released well after the 10-second wait has run out.
        releaser = std::thread([&] {
            WaitUntil([&] { return Inside(detector).m_stopEvent.IsSet(); });
            std::this_thread::sleep_for(std::chrono::seconds(11));
            receiver.Release();
        });
        detector.StopCapture();
        EXPECT_FALSE(Inside(detector).m_captureThread.joinable());
        EXPECT_EQ(Inside(detector).m_captureBuffer, nullptr);
        EXPECT_TRUE(system->LastRing()->Released());
        EXPECT_EQ(Inside(detector).ReadCapturedData(), 1);
    }
    releaser.join();
}

// A paced source plays a recording through StartCapture/StopCapture; the reports equal
// those of the same bytes analysed offline in one block.
TEST(CaptureEndToEndTest, PacedRecordingMatchesOfflineAnalysis) {
    const std::uint32_t digit = 10;
    const std::uint32_t n = 1u << digit;
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("brimlock-det-e2e-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string referencePath = (dir / "reference.wav").string();
    // A chirp from 300 Hz to 2500 Hz: inside the band that preparation keeps.
    std::vector<double> reference(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        const double sweep = 300.0 + (2200.0 / (2.0 * n / 8000.0)) * t;
        reference[i] = 0.8 * std::sin(2.0 * 3.141592653589793 * sweep * t);
    }
    dettest::WriteWave16(referencePath, 8000, 1, reference);

    auto live = dettest::Noise(12 * kPeriod / 2, 0.02, 81);
    for (std::uint32_t i = 0; i < n; ++i) {
        live[5000 + i] += 0.4 * reference[i];
    }
    const auto bytes = dettest::Pcm16(live);

    auto system =
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{{"", "Default In"}});
    system->SetSource(bytes, 2.0);
    dettest::CollectingReceiver online;
    {
        CSignalDetector detector(system);
        ASSERT_TRUE(detector.SelectDevice("Default In"));
        ASSERT_TRUE(detector.SetParameters(8000, digit, 65, 75, 63, 100));
        ASSERT_EQ(detector.AddSample(referencePath), 1);
        Inside(detector).m_notifyWindow = &online;
        Inside(detector).m_lagsPerReport = 256;
        ASSERT_TRUE(detector.StartCapture());
        ASSERT_TRUE(WaitUntil([&] { return detector.BytesHanded() >= bytes.size(); }, 60.0));
        detector.StopCapture();
        EXPECT_EQ(detector.LostPeriods(), 0u);
        EXPECT_EQ(detector.BytesHanded(), bytes.size());
    }

    dettest::CollectingReceiver offline;
    CSignalDetector detector(std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"", "Default In"}}));
    ASSERT_TRUE(detector.SelectDevice("Default In"));
    ASSERT_TRUE(detector.SetParameters(8000, digit, 65, 75, 63, 100));
    ASSERT_EQ(detector.AddSample(referencePath), 1);
    Inside(detector).m_notifyWindow = &offline;
    Inside(detector).m_lagsPerReport = 256;
    Inside(detector).m_enabledSampleCount = 1;
    ASSERT_TRUE(detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size())));

    const auto reports = online.Entries();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(dettest::SameReports(reports, offline.Entries()));
    int detections = 0;
    for (const auto& r : reports) {
        detections += r.report.detected;
    }
    double best = 0.0;
    for (const auto& r : reports) best = std::max(best, r.report.maxSimilarity);
    EXPECT_GE(detections, 1) << best;
    std::filesystem::remove_all(dir);
}

}  // namespace
