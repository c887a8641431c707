#pragma once
// Unsigned integers stored in a fixed byte order, read from bytes of any alignment.
// File formats fix their byte order (RIFF/WAVE and UTF-16LE little-endian, ELF either
// way), so these reads do not depend on the machine's own order.
#include <cstdint>

// The 16-bit value whose least significant byte is p[0] (p[0 .. 1] readable).
constexpr std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The 32-bit value whose least significant byte is p[0] (p[0 .. 3] readable).
constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t{ReadLe16(p)} | (std::uint32_t{ReadLe16(p + 2)} << 16);
}

// The 64-bit value whose least significant byte is p[0] (p[0 .. 7] readable).
constexpr std::uint64_t ReadLe64(const std::uint8_t* p) {
    return std::uint64_t{ReadLe32(p)} | (std::uint64_t{ReadLe32(p + 4)} << 32);
}

// The 16-bit value whose most significant byte is p[0] (p[0 .. 1] readable).
constexpr std::uint16_t ReadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The 32-bit value whose most significant byte is p[0] (p[0 .. 3] readable).
constexpr std::uint32_t ReadBe32(const std::uint8_t* p) {
    return (std::uint32_t{ReadBe16(p)} << 16) | std::uint32_t{ReadBe16(p + 2)};
}

// The 64-bit value whose most significant byte is p[0] (p[0 .. 7] readable).
constexpr std::uint64_t ReadBe64(const std::uint8_t* p) {
    return (std::uint64_t{ReadBe32(p)} << 32) | std::uint64_t{ReadBe32(p + 4)};
}
