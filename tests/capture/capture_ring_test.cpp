// The capture ring on its own: notifications, wrapping, holes, locks and failure, with
// a backend's fragments replaced by direct writes.
#include "capture/capture_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace {

constexpr std::uint32_t kPeriod = 4096;
constexpr std::uint32_t kPeriods = 5;
constexpr std::uint32_t kRing = kPeriod * kPeriods;

// Bytes numbered by their position in the whole stream, so any misplaced copy shows.
std::vector<std::uint8_t> Numbered(std::uint64_t from, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + (from + i) / 251);
    }
    return bytes;
}

// A ring with a manual-reset event at the last byte of every period, so each test can
// see exactly which offsets a write passed.
struct NotifyingRing {
    CCaptureRing ring;
    std::vector<std::unique_ptr<CEvent>> events;

    NotifyingRing() {
        EXPECT_EQ(ring.Allocate(kRing), S_OK);
        std::vector<PositionNotify> positions;
        for (std::uint32_t i = 0; i < kPeriods; ++i) {
            events.push_back(std::make_unique<CEvent>(true, false));
            positions.push_back({(i + 1) * kPeriod - 1, events.back().get()});
        }
        EXPECT_EQ(ring.SetNotificationPositions(kPeriods, positions.data()), S_OK);
    }

    std::vector<bool> TakeSignalled() {
        std::vector<bool> set;
        for (auto& event : events) {
            set.push_back(event->IsSet());
            event->Reset();
        }
        return set;
    }
};

class RingNotificationTest : public ::testing::TestWithParam<std::uint32_t> {};

// Fragment sizes: the server's 20 ms at 8 kHz, odd sizes that straddle offsets, exactly
// one period, and more than the whole ring in one write.
INSTANTIATE_TEST_SUITE_P(FragmentSizes, RingNotificationTest,
                         ::testing::Values(320u, 2u, 1000u, 4095u, kPeriod, 4097u, kRing + 6u));

TEST_P(RingNotificationTest, SignalsExactlyTheOffsetsEachWritePasses) {
    const std::uint32_t fragment = GetParam();
    NotifyingRing fixture;
    fixture.ring.Begin(true);
    std::uint64_t written = 0;
    // Three times round the ring, checked after every write.
    while (written < 3ull * kRing) {
        const auto bytes = Numbered(written, fragment);
        fixture.ring.Write(bytes.data(), bytes.size());
        // Plain reference: byte b of the stream lands at b mod size; an offset is passed
        // when one of this write's bytes lands on it.
        std::vector<bool> expected(kPeriods, false);
        for (std::uint64_t b = written; b < written + fragment; ++b) {
            const std::uint32_t at = static_cast<std::uint32_t>(b % kRing);
            if ((at + 1) % kPeriod == 0) {
                expected[at / kPeriod] = true;
            }
        }
        written += fragment;
        ASSERT_EQ(fixture.TakeSignalled(), expected) << "after " << written << " bytes";
        std::uint32_t capture = 0;
        std::uint32_t read = 0;
        ASSERT_EQ(fixture.ring.GetCurrentPosition(&capture, &read), S_OK);
        EXPECT_EQ(read, written % kRing);
        EXPECT_EQ(capture, read);
        EXPECT_EQ(fixture.ring.TotalBytes(), written);
    }
}

TEST(RingContentTest, WrappedRegionComesBackInTwoPartsInStreamOrder) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    ring.Begin(true);
    // Four and a half periods, then two more: the write position wraps to 1.5 periods.
    const auto first = Numbered(0, 4 * kPeriod + kPeriod / 2);
    const auto second = Numbered(first.size(), 2 * kPeriod);
    ring.Write(first.data(), first.size());
    ring.Write(second.data(), second.size());

    std::uint32_t read = 0;
    ASSERT_EQ(ring.GetCurrentPosition(nullptr, &read), S_OK);
    ASSERT_EQ(read, kPeriod + kPeriod / 2);

    // The last three periods written: from period 4 (stream bytes 4..7 periods) to 1.
    const std::uint32_t from = 3 * kPeriod + kPeriod / 2;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    ASSERT_EQ(ring.Lock(from, 3 * kPeriod, &p1, &n1, &p2, &n2), S_OK);
    ASSERT_EQ(n1, kRing - from);
    ASSERT_EQ(n2, 3 * kPeriod - n1);
    ASSERT_NE(p2, nullptr);
    std::vector<std::uint8_t> got(static_cast<std::uint8_t*>(p1),
                                  static_cast<std::uint8_t*>(p1) + n1);
    got.insert(got.end(), static_cast<std::uint8_t*>(p2), static_cast<std::uint8_t*>(p2) + n2);
    EXPECT_EQ(got, Numbered(from, 3 * kPeriod));
    EXPECT_EQ(ring.Unlock(p1, n1, p2, n2), S_OK);

    // A region that does not wrap has no second part.
    ASSERT_EQ(ring.Lock(0, kPeriod, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(n1, kPeriod);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(p1),
                                        static_cast<std::uint8_t*>(p1) + n1),
              Numbered(kRing, kPeriod));
}

// A reader a whole ring behind keeps analysing what it locked while the server's
// thread writes over the same offsets.
TEST(RingContentTest, LockedBytesStayWhileTheWriterLapsTheRing) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    ring.Begin(true);
    const auto first = Numbered(0, kRing);
    ring.Write(first.data(), first.size());
    void* p1 = nullptr;
    std::uint32_t n1 = 0;
    ASSERT_EQ(ring.Lock(kPeriod, 2 * kPeriod, &p1, &n1, nullptr, nullptr), S_OK);
    const auto lap = Numbered(7, kRing);
    ring.Write(lap.data(), lap.size());
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + n1), Numbered(kPeriod, 2 * kPeriod));
    EXPECT_EQ(ring.Unlock(p1, n1, nullptr, 0), S_OK);
}

TEST(RingContentTest, HoleIsWrittenAsSilenceAndCounted) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    ring.Begin(true);
    const auto full = Numbered(1, kRing);  // no zero bytes at the start
    ring.Write(full.data(), full.size());
    ring.Write(nullptr, 640);  // overwrites the start of the ring
    EXPECT_EQ(ring.TotalBytes(), kRing + 640u);
    void* p1 = nullptr;
    std::uint32_t n1 = 0;
    ASSERT_EQ(ring.Lock(0, 641, &p1, &n1, nullptr, nullptr), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 640), std::vector<std::uint8_t>(640, 0));
    EXPECT_EQ(bytes[640], full[640]);
}

TEST(RingLifecycleTest, WritesOutsideARunAreDroppedAndBeginRestartsAtZero) {
    NotifyingRing fixture;
    const auto data = Numbered(0, 2 * kPeriod);
    fixture.ring.Write(data.data(), data.size());  // before Begin
    EXPECT_EQ(fixture.ring.TotalBytes(), 0u);
    EXPECT_EQ(fixture.TakeSignalled(), std::vector<bool>(kPeriods, false));

    fixture.ring.Begin(true);
    fixture.ring.Write(data.data(), 3 * kPeriod / 2);
    fixture.ring.End();
    fixture.ring.Write(data.data(), kPeriod);
    EXPECT_EQ(fixture.ring.TotalBytes(), 3u * kPeriod / 2);

    fixture.ring.Begin(true);
    std::uint32_t read = 1;
    ASSERT_EQ(fixture.ring.GetCurrentPosition(nullptr, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(fixture.ring.TotalBytes(), 0u);
}

TEST(RingLifecycleTest, OneShotRingStopsWhenFull) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    ring.Begin(false);
    const auto data = Numbered(0, kRing - 100);
    ring.Write(data.data(), data.size());
    ring.Write(data.data(), 300);  // only 100 of these fit
    EXPECT_EQ(ring.TotalBytes(), kRing);
    EXPECT_FALSE(ring.IsRunning());
    ring.Write(data.data(), 300);
    EXPECT_EQ(ring.TotalBytes(), kRing);
    void* p1 = nullptr;
    std::uint32_t n1 = 0;
    ASSERT_EQ(ring.Lock(0, 10, &p1, &n1, nullptr, nullptr), S_OK);
    EXPECT_EQ(static_cast<std::uint8_t*>(p1)[0], data[0]);  // not overwritten by the wrap
}

TEST(RingFailureTest, EveryReaderCallFailsOnceTheStreamIsGone) {
    NotifyingRing fixture;
    fixture.ring.Begin(true);
    const auto data = Numbered(0, kPeriod);
    fixture.ring.Write(data.data(), data.size());
    void* p1 = nullptr;
    std::uint32_t n1 = 0;
    ASSERT_EQ(fixture.ring.Lock(0, 16, &p1, &n1, nullptr, nullptr), S_OK);

    fixture.ring.MarkFailed();
    EXPECT_TRUE(fixture.ring.HasFailed());
    EXPECT_FALSE(fixture.ring.IsRunning());
    std::uint32_t read = 0;
    EXPECT_EQ(fixture.ring.GetCurrentPosition(nullptr, &read), E_FAIL);
    EXPECT_EQ(fixture.ring.Lock(0, 16, &p1, &n1, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(fixture.ring.Unlock(p1, n1, nullptr, 0), E_FAIL);
    fixture.ring.Write(data.data(), data.size());
    EXPECT_EQ(fixture.ring.TotalBytes(), kPeriod);
}

struct LockCase {
    const char* name;
    std::uint32_t offset;
    std::uint32_t bytes;
    bool withSecondPart;
    HRESULT expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class RingLockArgumentsTest : public ::testing::TestWithParam<LockCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RingLockArgumentsTest,
    ::testing::Values(LockCase{"WholeRing", 0, kRing, true, S_OK},
                      LockCase{"LastByte", kRing - 1, 1, false, S_OK},
                      LockCase{"OffsetAtEnd", kRing, 1, true, E_INVALIDARG},
                      LockCase{"ZeroBytes", 0, 0, true, E_INVALIDARG},
                      LockCase{"MoreThanRing", 0, kRing + 2, true, E_INVALIDARG},
                      LockCase{"WrapWithoutSecondPart", kRing - 2, 4, false, E_INVALIDARG},
                      LockCase{"WrapWithSecondPart", kRing - 2, 4, true, S_OK}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST_P(RingLockArgumentsTest, ChecksRegionAgainstRing) {
    const LockCase& c = GetParam();
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    const HRESULT hr = c.withSecondPart ? ring.Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2)
                                        : ring.Lock(c.offset, c.bytes, &p1, &n1, nullptr, nullptr);
    ASSERT_EQ(hr, c.expected);
    if (Succeeded(hr)) {
        EXPECT_EQ(n1 + n2, c.bytes);
        EXPECT_EQ(ring.Unlock(p1, n1, p2, n2), S_OK);
    }
}

TEST(RingArgumentsTest, RejectsMissingPointersAndForeignRegions) {
    CCaptureRing ring;
    EXPECT_EQ(ring.Allocate(0), E_INVALIDARG);
    ASSERT_EQ(ring.Allocate(kRing), S_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    EXPECT_EQ(ring.Lock(0, 4, nullptr, &n1, &p2, &n2), E_POINTER);
    EXPECT_EQ(ring.Lock(0, 4, &p1, nullptr, &p2, &n2), E_POINTER);
    EXPECT_EQ(ring.Lock(0, 4, &p1, &n1, &p2, nullptr), E_POINTER);
    EXPECT_EQ(ring.GetCurrentPosition(nullptr, nullptr), E_POINTER);

    ASSERT_EQ(ring.Lock(kRing - 8, 16, &p1, &n1, &p2, &n2), S_OK);
    std::uint8_t foreign[16] = {};
    EXPECT_EQ(ring.Unlock(foreign, 16, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(ring.Unlock(p1, n1 + 1, p2, n2), E_INVALIDARG);  // runs past the end
    EXPECT_EQ(ring.Unlock(p1, n1, foreign, n2), E_INVALIDARG);
    EXPECT_EQ(ring.Unlock(p1, n1, p2, kRing), E_INVALIDARG);  // overlaps the first part
    EXPECT_EQ(ring.Unlock(p1, n1, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(ring.Unlock(p1, n1, p2, n2), S_OK);

    CEvent event(false, false);
    const PositionNotify outside{kRing, &event};
    const PositionNotify noEvent{0, nullptr};
    EXPECT_EQ(ring.SetNotificationPositions(1, &outside), E_INVALIDARG);
    EXPECT_EQ(ring.SetNotificationPositions(1, &noEvent), E_INVALIDARG);
    EXPECT_EQ(ring.SetNotificationPositions(1, nullptr), E_POINTER);
    EXPECT_EQ(ring.SetNotificationPositions(0, nullptr), S_OK);
}

}  // namespace
