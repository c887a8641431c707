// The ring of live input kept for clips: positions found again across the wrap, the
// oldest values given up first, and appends on one thread while another copies.
#include "scan/live_audio.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Little-endian 16-bit bytes of the values first, first + 1, ... (mod 2^16).
std::vector<std::uint8_t> Counting(std::uint64_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(first + i);
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

// *out holds the values of positions [from, from + size) of the counting input.
bool HoldsPositions(const std::vector<std::int16_t>& out, std::uint64_t from) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != static_cast<std::int16_t>(static_cast<std::uint16_t>(from + i))) return false;
    }
    return true;
}

TEST(LiveAudio, CopiesWhatIsStillHeld) {
    CLiveAudio ring(10);
    ASSERT_TRUE(ring.Ready());
    std::vector<std::int16_t> out;
    // Blocks of 4, 4 and 5 values: the third wraps; positions 0 .. 2 are given up.
    std::uint64_t appended = 0;
    for (const std::size_t block : {4u, 4u, 5u}) {
        const auto bytes = Counting(appended, block);
        ring.Append(bytes.data(), bytes.size());
        appended += block;
    }
    EXPECT_EQ(ring.Total(), 13u);
    const struct {
        std::uint64_t first, count, from;
        std::size_t size;
    } cases[] = {
        {5, 6, 5, 6},     // across the wrap
        {0, 13, 3, 10},   // the start is gone: from the oldest held
        {11, 10, 11, 2},  // the end is not there yet: up to the newest
        {0, 3, 3, 0},     // all gone
        {13, 4, 13, 0},   // not there yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        EXPECT_EQ(ring.Copy(c.first, c.count, &out), c.from);
        EXPECT_EQ(out.size(), c.size);
        EXPECT_TRUE(HoldsPositions(out, c.from));
    }

    // A block longer than the ring keeps its newest values; an odd last byte is dropped.
    auto bytes = Counting(13, 25);
    bytes.push_back(0x7F);
    ring.Append(bytes.data(), bytes.size());
    EXPECT_EQ(ring.Total(), 38u);
    EXPECT_EQ(ring.Copy(0, 100, &out), 28u);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_TRUE(HoldsPositions(out, 28));
}

// The capture thread appends periods while the main thread copies the newest stretch:
// every copy is a run of consecutive positions.
TEST(LiveAudio, AppendAndCopyOnTwoThreads) {
    CLiveAudio ring(3000);
    constexpr std::size_t kPeriod = 512;
    constexpr int kPeriods = 400;
    std::thread capture([&] {
        for (int p = 0; p < kPeriods; ++p) {
            const auto bytes = Counting(static_cast<std::uint64_t>(p) * kPeriod, kPeriod);
            ring.Append(bytes.data(), bytes.size());
        }
    });
    std::vector<std::int16_t> out;
    int copies = 0;
    while (ring.Total() < kPeriod * kPeriods) {
        const std::uint64_t total = ring.Total();
        const std::uint64_t first = total > 2000 ? total - 2000 : 0;
        const std::uint64_t from = ring.Copy(first, 2000, &out);
        ASSERT_TRUE(HoldsPositions(out, from)) << "copy " << copies;
        ++copies;
    }
    capture.join();
    EXPECT_EQ(ring.Copy(kPeriod * kPeriods - 3000, 3000, &out), kPeriod * kPeriods - 3000);
    EXPECT_TRUE(HoldsPositions(out, kPeriod * kPeriods - 3000));
    EXPECT_EQ(out.size(), 3000u);
}

TEST(LiveAudio, NoCapacityHoldsNothing) {
    CLiveAudio ring(0);
    EXPECT_FALSE(ring.Ready());
    const auto bytes = Counting(0, 4);
    ring.Append(bytes.data(), bytes.size());
    std::vector<std::int16_t> out{1, 2};
    ring.Copy(0, 4, &out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
