// Fixed-order integer reads: byte significance, no sign extension, any alignment.
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct OrderCase {
    std::uint8_t bytes[9];  // read from bytes + 1, so every read is unaligned
    std::uint16_t le16, be16;
    std::uint32_t le32, be32;
    std::uint64_t le64, be64;
};

TEST(ByteOrder, ReadsEachWidthInBothOrders) {
    const OrderCase cases[] = {
        {{0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         0x0201,
         0x0102,
         0x04030201u,
         0x01020304u,
         0x0807060504030201ull,
         0x0102030405060708ull},
        // Bytes with the top bit set must not spread into the higher bits.
        {{0xEE, 0xFF, 0x80, 0x7F, 0x81, 0x00, 0xFE, 0x01, 0x90},
         0x80FF,
         0xFF80,
         0x817F80FFu,
         0xFF807F81u,
         0x9001FE00817F80FFull,
         0xFF807F8100FE0190ull},
    };
    for (const OrderCase& c : cases) {
        const std::uint8_t* p = c.bytes + 1;
        EXPECT_EQ(ReadLe16(p), c.le16);
        EXPECT_EQ(ReadBe16(p), c.be16);
        EXPECT_EQ(ReadLe32(p), c.le32);
        EXPECT_EQ(ReadBe32(p), c.be32);
        EXPECT_EQ(ReadLe64(p), c.le64);
        EXPECT_EQ(ReadBe64(p), c.be64);
    }
}

// Usable where a constant is needed, as a record layout's fixed fields are.
constexpr std::uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
static_assert(ReadLe32(kRiff) == 0x46464952u);
static_assert(ReadBe32(kRiff) == 0x52494646u);

}  // namespace
