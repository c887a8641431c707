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

// The bytes of a locked region, the first part then the second (may be null).
std::vector<std::uint8_t> Joined(void* part1, std::uint32_t bytes1, void* part2,
                                 std::uint32_t bytes2) {
    const auto* first = static_cast<const std::uint8_t*>(part1);
    std::vector<std::uint8_t> bytes(first, first + bytes1);
    if (part2 != nullptr) {
        const auto* second = static_cast<const std::uint8_t*>(part2);
        bytes.insert(bytes.end(), second, second + bytes2);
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

// Offsets that are not evenly spaced, in a small ring: each fires once the write
// position has passed its byte, and never before.
TEST(RingNotificationOffsetsTest, FireOnceTheirByteIsWritten) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(20), S_OK);
    CEvent e0(true, false);
    CEvent e1(true, false);
    CEvent e2(true, false);
    const PositionNotify positions[] = {{4, &e0}, {9, &e1}, {19, &e2}};
    ASSERT_EQ(ring.SetNotificationPositions(3, positions), S_OK);
    ring.Begin(true);
    struct Step {
        const char* what;
        std::uint32_t bytes;
        std::vector<bool> signalled;
        std::uint64_t total;
    };
    const Step steps[] = {
        {"bytes 0..3", 4, {false, false, false}, 4},
        {"byte 4", 1, {true, false, false}, 5},
        {"bytes 5..19, then 0..2: passes 9 and 19, not 4", 18, {false, true, true}, 23},
        {"a whole lap passes every offset", 20, {true, true, true}, 43},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ring.Write(nullptr, step.bytes);
        EXPECT_EQ((std::vector<bool>{e0.IsSet(), e1.IsSet(), e2.IsSet()}), step.signalled);
        EXPECT_EQ(ring.TotalBytes(), step.total);
        e0.Reset();
        e1.Reset();
        e2.Reset();
    }
}

struct WrapCase {
    const char* name;
    std::uint32_t size;
    std::uint32_t firstWrite;   // bytes of the stream written first
    std::uint32_t secondWrite;  // then these, wrapping
    std::uint32_t position;     // where the writes leave the write position
    std::uint32_t from;         // a region that wraps: its offset and length
    std::uint32_t bytes;
    std::uint32_t flatBytes;  // a region from offset 0 that does not wrap
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class RingWrapTest : public ::testing::TestWithParam<WrapCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RingWrapTest,
    ::testing::Values(
        // Four and a half periods, then two more: the write position wraps to 1.5
        // periods; the region is the last three periods written, from period 4 to 1.
        WrapCase{"Periods", kRing, 4 * kPeriod + kPeriod / 2, 2 * kPeriod, kPeriod + kPeriod / 2,
                 3 * kPeriod + kPeriod / 2, 3 * kPeriod, kPeriod},
        // Twelve bytes, then ten: ring bytes 12..15, then 0..5.
        WrapCase{"Bytes", 16, 12, 10, 6, 12, 10, 6}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

TEST_P(RingWrapTest, WrappedRegionComesBackInTwoPartsInStreamOrder) {
    const WrapCase& c = GetParam();
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(c.size), S_OK);
    ring.Begin(true);
    const auto first = Numbered(0, c.firstWrite);
    const auto second = Numbered(first.size(), c.secondWrite);
    ring.Write(first.data(), first.size());
    ring.Write(second.data(), second.size());
    EXPECT_EQ(ring.TotalBytes(), c.firstWrite + c.secondWrite);

    std::uint32_t read = 0;
    ASSERT_EQ(ring.GetCurrentPosition(nullptr, &read), S_OK);
    ASSERT_EQ(read, c.position);

    // The region holds stream bytes from.., as they were written before the wrap.
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    ASSERT_EQ(ring.Lock(c.from, c.bytes, &p1, &n1, &p2, &n2), S_OK);
    ASSERT_EQ(n1, c.size - c.from);
    ASSERT_EQ(n2, c.bytes - n1);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(Joined(p1, n1, p2, n2), Numbered(c.from, c.bytes));
    EXPECT_EQ(ring.Unlock(p1, n1, p2, n2), S_OK);

    // A region that does not wrap has no second part.
    ASSERT_EQ(ring.Lock(0, c.flatBytes, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(n1, c.flatBytes);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(Joined(p1, n1, p2, n2), Numbered(c.size, c.flatBytes));
}

// Only the last ring's worth of a write longer than the ring survives.
TEST(RingContentTest, WriteLongerThanTheRingKeepsTheNewestBytes) {
    CCaptureRing ring;
    ASSERT_EQ(ring.Allocate(8), S_OK);
    ring.Begin(true);
    const auto data = Numbered(0, 19);
    ring.Write(data.data(), data.size());
    std::uint32_t read = 0;
    ASSERT_EQ(ring.GetCurrentPosition(nullptr, &read), S_OK);
    EXPECT_EQ(read, 3u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    ASSERT_EQ(ring.Lock(3, 8, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(Joined(p1, n1, p2, n2), Numbered(11, 8));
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
    EXPECT_EQ(Joined(p1, n1, nullptr, 0), Numbered(kPeriod, 2 * kPeriod));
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
