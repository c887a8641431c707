// The simulated capture system: devices, faults, what a test sees of a buffer's ring
// and its reader through CSimulatedRing, the paced source and its WAVE reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/capture_ring.h"
#include "capture/sim/simulated_capture_system.h"
#include "capture/sim/simulated_paced_source.h"
#include "capture/sim/simulated_ring.h"

namespace {

// Byte i is the low eight bits of i * 7 + 3, so 0, 1 and 40 give 3, 10 and 27; neighbouring bytes
// always differ, so a shifted or swapped byte shows. Because 7 is odd, the pattern repeats only
// every 256 bytes.
std::vector<std::uint8_t> Ramp(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// Three simulated devices, listed in this order; the first has the empty identifier. Each test
// gets a fresh system, so the counters and fault flags start clear.
class SimulatedSystemTest : public ::testing::Test {
protected:
    std::shared_ptr<CSimulatedCaptureSystem> m_system = std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"", "Default"}, {"b", "Second"}, {"c", "Third"}});
    // Mono 16-bit PCM at 8000 Hz: the block align is 2 bytes and the byte rate is 8000 * 2 =
    // 16000.
    WAVEFORMATEX m_format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

    // Opens device "b" and makes a buffer of the given size in the fixture's format. It uses
    // EXPECT rather than ASSERT because ASSERT cannot return a value; after a failure the result
    // may be null.
    std::unique_ptr<ICaptureBuffer> MakeBuffer(std::uint32_t bytes) {
        std::unique_ptr<ICaptureDevice> device;
        EXPECT_EQ(m_system->OpenDevice("b", &device), S_OK);
        std::unique_ptr<ICaptureBuffer> buffer;
        CaptureBufferDesc desc;
        desc.bufferBytes = bytes;
        desc.format = &m_format;
        EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), S_OK);
        return buffer;
    }
};

// The callback returns false once two devices have been seen, so "c" is never reported. The empty
// identifier prints as "=Default".
TEST_F(SimulatedSystemTest, ListsDevicesInOrderAndStopsWhenAsked) {
    std::vector<std::string> seen;
    ASSERT_EQ(
        m_system->EnumerateDevices([&](const std::string& id, const std::string& description) {
            seen.push_back(id + "=" + description);
            return seen.size() < 2;
        }),
        S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"=Default", "b=Second"}));
}

TEST_F(SimulatedSystemTest, OpeningFailsForUnknownDeviceOrOnRequest) {
    std::unique_ptr<ICaptureDevice> device;
    // An identifier that names no device fails like a forced failure, with E_FAIL.
    EXPECT_EQ(m_system->OpenDevice("zz", &device), E_FAIL);
    m_system->SetOpenFails(true);
    EXPECT_EQ(m_system->OpenDevice("b", &device), E_FAIL);
    m_system->SetOpenFails(false);
    EXPECT_EQ(m_system->OpenDevice("", &device), S_OK);
    // The default device's empty identifier is recorded as given.
    EXPECT_EQ(m_system->LastOpenedIdentifier(), "");
    // A null out pointer is checked before the identifier, giving E_POINTER rather than E_FAIL.
    EXPECT_EQ(m_system->OpenDevice("c", nullptr), E_POINTER);
}

// The buffer and device are made before the server goes, so the test shows that objects opened
// earlier fail too. Clearing the flag makes the same buffer work again.
TEST_F(SimulatedSystemTest, GoneServerFailsEveryCall) {
    auto buffer = MakeBuffer(64);
    ASSERT_EQ(buffer->Start(true), S_OK);
    std::unique_ptr<ICaptureDevice> opened;
    ASSERT_EQ(m_system->OpenDevice("b", &opened), S_OK);
    m_system->SetServerGone(true);
    std::uint32_t capture = 0;
    std::uint32_t read = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t b1 = 0;
    std::uint32_t b2 = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&capture, &read), E_FAIL);
    EXPECT_EQ(buffer->Lock(0, 2, &p1, &b1, &p2, &b2), E_FAIL);
    EXPECT_EQ(buffer->Start(true), E_FAIL);
    EXPECT_EQ(buffer->Stop(), E_FAIL);
    std::unique_ptr<ICaptureBuffer> second;
    EXPECT_EQ(opened->CreateCaptureBuffer({64, &m_format}, &second), E_FAIL);
    // The failed creation leaves the out pointer empty and is not counted in BuffersCreated.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(m_system->BuffersCreated(), 1);
    std::unique_ptr<ICaptureDevice> device;
    EXPECT_EQ(m_system->OpenDevice("b", &device), E_FAIL);
    EXPECT_EQ(
        m_system->EnumerateDevices([](const std::string&, const std::string&) { return true; }),
        E_FAIL);
    m_system->SetServerGone(false);
    EXPECT_EQ(buffer->GetCurrentPosition(&capture, &read), S_OK);
}

// The test keeps its own handle on the ring, so it can look at the ring after the buffer is
// destroyed.
TEST_F(SimulatedSystemTest, BufferReportsWritePositionAndReleasesItsRing) {
    auto buffer = MakeBuffer(64);
    auto ring = m_system->LastRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(m_system->BuffersCreated(), 1);
    ASSERT_EQ(buffer->Start(true), S_OK);
    ring->SetWritePosition(40);
    std::uint32_t capture = 0;
    std::uint32_t read = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&capture, &read), S_OK);
    // The position set on the ring comes back as the second output, the read position.
    EXPECT_EQ(read, 40u);
    EXPECT_EQ(buffer->TotalBytesCaptured(), 40u);
    // Destroying the buffer marks its ring as released.
    buffer.reset();
    EXPECT_TRUE(ring->Released());
}

// The ring keeps the table the buffer was given and counts what the reader did:
// successful locks, those in two parts, and position queries, failed ones too.
TEST_F(SimulatedSystemTest, RingCountsWhatTheReaderDid) {
    // With 16 bytes, valid notification offsets run from 0 to 15.
    auto buffer = MakeBuffer(16);
    auto ring = m_system->LastRing();
    CEvent event(true, false);
    const PositionNotify positions[] = {{4, &event}, {9, &event}, {15, &event}};
    ASSERT_EQ(buffer->SetNotificationPositions(3, positions), S_OK);
    EXPECT_EQ(ring->NotificationOffsets(), (std::vector<std::uint32_t>{4, 9, 15}));
    const PositionNotify outside[] = {{16, &event}};
    // Offset 16 lies outside the ring, so the call fails with E_INVALIDARG and leaves the earlier
    // table unchanged.
    EXPECT_EQ(buffer->SetNotificationPositions(1, outside), E_INVALIDARG);
    EXPECT_EQ(ring->NotificationOffsets(), (std::vector<std::uint32_t>{4, 9, 15}));

    ASSERT_EQ(buffer->Start(true), S_OK);
    const auto data = Ramp(22);
    ring->Write(data.data(), 12);
    ring->Write(data.data() + 12, 10);  // wraps: ring[12..15] then ring[0..5]
    // 12 + 10 = 22 bytes written, and 22 mod 16 = 6 is the new write position.
    EXPECT_EQ(ring->WritePosition(), 6u);
    EXPECT_EQ(ring->TotalBytesCaptured(), 22u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t b1 = 0;
    std::uint32_t b2 = 0;
    // Ten bytes from offset 12 cross the end: 4 bytes at 12..15 and 6 bytes at 0..5, so this lock
    // comes back in two parts.
    ASSERT_EQ(buffer->Lock(12, 10, &p1, &b1, &p2, &b2), S_OK);
    EXPECT_EQ(ring->TwoPartLockCount(), 1u);
    ASSERT_EQ(buffer->Lock(0, 6, &p1, &b1, &p2, &b2), S_OK);
    // A zero-length lock is refused and does not count, so LockCount stays at the two successful
    // locks.
    EXPECT_EQ(buffer->Lock(0, 0, &p1, &b1, &p2, &b2), E_INVALIDARG);
    EXPECT_EQ(ring->LockCount(), 2u);
    EXPECT_EQ(ring->TwoPartLockCount(), 1u);

    std::uint32_t read = 0;
    // A null capture pointer is accepted when only the read position is wanted.
    ASSERT_EQ(buffer->GetCurrentPosition(nullptr, &read), S_OK);
    m_system->SetServerGone(true);
    EXPECT_EQ(buffer->GetCurrentPosition(nullptr, &read), E_FAIL);
    // The query made while the server was gone counts as well.
    EXPECT_EQ(ring->PositionQueries(), 2u);
}

// A released buffer's ring takes no more data and signals nothing.
TEST_F(SimulatedSystemTest, ReleasedRingSignalsNothing) {
    auto buffer = MakeBuffer(8);
    auto ring = m_system->LastRing();
    CEvent event(true, false);
    // Offset 0 is reached by the first byte written, so any signal after the release would set the
    // event.
    const PositionNotify positions[] = {{0, &event}};
    ASSERT_EQ(buffer->SetNotificationPositions(1, positions), S_OK);
    ASSERT_EQ(buffer->Start(true), S_OK);
    buffer.reset();
    EXPECT_TRUE(ring->Released());
    EXPECT_FALSE(ring->Started());
    EXPECT_TRUE(ring->NotificationOffsets().empty());
    const auto data = Ramp(8);
    // Eight bytes would reach offset 0, but the released ring keeps none of them.
    ring->Write(data.data(), 8);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(ring->TotalBytesCaptured(), 0u);
}

TEST_F(SimulatedSystemTest, StartedBufferPlaysTheSource) {
    const auto pcm = Ramp(3000);
    // The source's 3000 bytes fit in the 4000-byte buffer, so nothing wraps and one lock from
    // offset 0 covers them all.
    m_system->SetSource(pcm, 50.0, 100);
    auto buffer = MakeBuffer(4000);
    auto ring = m_system->LastRing();
    // Setting a source does not start playing; only Start does.
    EXPECT_EQ(ring->TotalBytesCaptured(), 0u);  // nothing before Start
    ASSERT_EQ(buffer->Start(true), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop polls every 2 ms until all bytes are in or 20 s pass; the ASSERT after it then
    // reports the count that was reached.
    while (ring->TotalBytesCaptured() < pcm.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ring->TotalBytesCaptured(), pcm.size());
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t b1 = 0;
    std::uint32_t b2 = 0;
    // No wrap, so the whole clip sits in the first part and p1/b1 alone are compared.
    ASSERT_EQ(buffer->Lock(0, 3000, &p1, &b1, &p2, &b2), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(p1),
                                        static_cast<std::uint8_t*>(p1) + b1),
              pcm);
}

// A looping ring of bytes, begun, for a source to play into.
std::shared_ptr<CCaptureRing> BegunRing(std::uint32_t bytes) {
    auto ring = std::make_shared<CCaptureRing>();
    // EXPECT, because a helper that returns a value cannot use ASSERT.
    EXPECT_EQ(ring->Allocate(bytes), S_OK);
    // The ring is begun before any source plays into it.
    ring->Begin(true);
    return ring;
}

TEST(SimulatedPacedSourceTest, StopEndsPlayingEarly) {
    auto ring = BegunRing(1000);
    // One second of audio at real time: stopped long before the end.
    CSimulatedPacedSource source(ring, Ramp(16000), 16000, 1.0, 160);
    ASSERT_TRUE(source.Start());
    // A second Start while the source is playing returns false.
    EXPECT_FALSE(source.Start());
    source.Stop();
    // It was stopped before the last byte, so the source does not count as finished.
    EXPECT_FALSE(source.Finished());
    EXPECT_LT(ring->TotalBytes(), 16000u);
    // A second Stop on a source that has already stopped is called as well.
    source.Stop();
}

TEST(SimulatedPacedSourceTest, FinishesAfterTheLastByte) {
    auto ring = BegunRing(1000);
    // 500 bytes at a factor of 100 finish quickly, and the 1000-byte ring holds them without
    // wrapping.
    CSimulatedPacedSource source(ring, Ramp(500), 16000, 100.0, 64);
    ASSERT_TRUE(source.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!source.Finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(source.Finished());
    // Exactly 500 bytes: every byte is written once, with none lost or repeated.
    EXPECT_EQ(ring->TotalBytes(), 500u);
}

class WaveReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name make the path unique, so parallel runs and tests do
        // not share a file.
        m_path =
            (std::filesystem::temp_directory_path() /
             ("brimlock-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav"))
                .string();
    }
    // The file may be missing, as in the case that reads a ".missing" path.
    void TearDown() override { std::filesystem::remove(m_path); }

    // A WAVE file with an extra chunk of odd length before the data, as editors write.
    void Write(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
               const std::vector<std::uint8_t>& data, std::uint32_t declaredDataSize) {
        std::vector<std::uint8_t> out;
        // All multi-byte fields are written little-endian, as RIFF requires.
        auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        auto u16 = [&out](std::uint16_t v) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        auto tagOf = [&out](const char* t) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
        };
        tagOf("RIFF");
        // The RIFF size is left at 0, so the reader must not depend on it.
        u32(0);
        tagOf("WAVE");
        tagOf("fmt ");
        // A 16-byte format record with no extension size.
        u32(16);
        u16(tag);
        u16(channels);
        u32(11025);
        // Byte rate and block align come from the same channel and bit counts, so a refused layout
        // is refused for its tag, channel count or bit depth, not for a mismatched field.
        u32(11025u * channels * bits / 8);
        u16(static_cast<std::uint16_t>(channels * bits / 8));
        u16(bits);
        tagOf("LIST");
        // The LIST chunk says it is 3 bytes long, but 4 bytes follow: the fourth is the pad byte
        // that brings an odd-length chunk to an even boundary. A reader that skips only 3 bytes
        // misses the "data" tag.
        u32(3);
        out.insert(out.end(), {'a', 'b', 'c', 0});
        tagOf("data");
        // The declared size can differ from what follows, which is how a truncated file is made.
        u32(declaredDataSize);
        out.insert(out.end(), data.begin(), data.end());
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size()));
    }

    std::string m_path;
};

TEST_F(WaveReaderTest, ReadsSixteenBitMonoData) {
    const auto data = Ramp(40);
    // 40 bytes are 20 mono 16-bit frames, and the declared size matches.
    Write(1, 1, 16, data, 40);
    std::vector<std::uint8_t> pcm;
    std::uint32_t rate = 0;
    ASSERT_TRUE(CSimulatedPacedSource::ReadWavePcm16Mono(m_path, &pcm, &rate));
    EXPECT_EQ(rate, 11025u);
    EXPECT_EQ(pcm, data);
}

TEST_F(WaveReaderTest, TruncatedDataKeepsWholeFrames) {
    const auto data = Ramp(41);
    // 1000 bytes are declared but 41 are present. The reader keeps 40 of them, 20 whole frames,
    // and drops the odd last byte.
    Write(1, 1, 16, data, 1000);
    std::vector<std::uint8_t> pcm;
    std::uint32_t rate = 0;
    ASSERT_TRUE(CSimulatedPacedSource::ReadWavePcm16Mono(m_path, &pcm, &rate));
    EXPECT_EQ(pcm, std::vector<std::uint8_t>(data.begin(), data.begin() + 40));
}

TEST_F(WaveReaderTest, RefusesOtherLayouts) {
    struct Case {
        std::uint16_t tag, channels, bits;
    };
    // Stereo, 8-bit, tag 3 at 32 bits, and tag 0xFFFE: each breaks the 16-bit mono PCM rule in one
    // way.
    for (const Case c : {Case{1, 2, 16}, Case{1, 1, 8}, Case{3, 1, 32}, Case{0xFFFE, 1, 16}}) {
        // The trace packs the case into one number; tag 1 with 2 channels at 16 bits reads 1216.
        SCOPED_TRACE(c.tag * 1000 + c.channels * 100 + c.bits);
        Write(c.tag, c.channels, c.bits, Ramp(40), 40);
        // Outputs that were filled beforehand show that a refused file leaves them untouched.
        std::vector<std::uint8_t> pcm{1, 2};
        std::uint32_t rate = 7;
        EXPECT_FALSE(CSimulatedPacedSource::ReadWavePcm16Mono(m_path, &pcm, &rate));
        EXPECT_EQ(pcm.size(), 2u);
        EXPECT_EQ(rate, 7u);
    }
    std::vector<std::uint8_t> pcm;
    std::uint32_t rate = 0;
    // A path that does not exist is refused as well.
    EXPECT_FALSE(CSimulatedPacedSource::ReadWavePcm16Mono(m_path + ".missing", &pcm, &rate));
}

}  // namespace
