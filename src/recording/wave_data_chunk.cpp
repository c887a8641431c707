/*
 * Finds a WAVE-family data chunk by reading only fixed-size headers through the caller's byte
 * reader, never the whole file. FindWaveDataChunk picks RIFF/RF64 or Wave64 from the first bytes
 * and hands off to a walker that steps from header to header until a "data" chunk or kMostChunks
 * chunks. Any short read gives nullopt.
 */
#include "recording/wave_data_chunk.h"

#include <cstring>

#include "base/byte_order.h"

namespace {

// The last 12 bytes of every Wave64 chunk identifier but the file's own.
constexpr std::uint8_t kWave64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                          0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint8_t kWave64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                          0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool IsStreamingPlaceholder(std::uint32_t size) {
    // The window counts too: with a lower bound of 0x7FFEF000 (excluded), 0x7FFEF001 through
    // 0x7FFFF000 are placeholders.
    return size == 0 || size == 0xFFFFFFFFu || size == 0x7FFFFFFFu ||
           (size > 0x7FFFF000u - 0x10000u && size <= 0x7FFFF000u);
}

// An RF64 data size of 0xFFFFFFFF takes the ds64 value read earlier; with no ds64 before it,
// declared stays 0. toTheEnd is set only for plain RIFF.
std::optional<WaveDataChunk> FindRiff(const WaveByteReader& read, bool rf64) {
    std::uint64_t ds64DataSize = 0;
    // Starts past the form tag, the form size and "WAVE".
    std::uint64_t at = 12;
    for (int i = 0; i < kMostChunks; ++i) {
        std::uint8_t header[8];
        if (!read(at, header, sizeof header)) return std::nullopt;
        const std::uint32_t size = ReadLe32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            WaveDataChunk chunk;
            chunk.offset = at + 8;
            chunk.sizeField = at + 4;
            if (rf64 && size == 0xFFFFFFFFu) {
                chunk.declared = ds64DataSize;
            } else {
                chunk.declared = size;
                chunk.toTheEnd = !rf64 && IsStreamingPlaceholder(size);
            }
            return chunk;
        }
        if (rf64 && std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
            std::uint8_t sizes[16];  // the RIFF size, then the data size, 64 bits each
            if (!read(at + 8, sizes, sizeof sizes)) return std::nullopt;
            ds64DataSize = ReadLe64(sizes + 8);
        }
        // A 7-byte body at 12 moves to 12 + 8 + 7 + 1 = 28; the 64-bit sum keeps a 0xFFFFFFFF size
        // from wrapping.
        at += 8 + std::uint64_t{size} + (size & 1u);  // bodies are padded to even sizes
    }
    return std::nullopt;
}

std::optional<WaveDataChunk> FindWave64(const WaveByteReader& read) {
    std::uint64_t at = 40;  // the riff identifier, its size and the wave identifier
    for (int i = 0; i < kMostChunks; ++i) {
        std::uint8_t header[24];  // identifier, then the size with this header, 64 bits
        if (!read(at, header, sizeof header)) return std::nullopt;
        const std::uint64_t size = ReadLe64(header + 16);
        // Sizes include the 24-byte header, so a smaller one is no chunk and could stall the walk.
        if (size < 24) return std::nullopt;
        if (std::memcmp(header, "data", 4) == 0 &&
            std::memcmp(header + 4, kWave64Tail, sizeof kWave64Tail) == 0) {
            WaveDataChunk chunk;
            chunk.offset = at + 24;
            chunk.declared = size - 24;
            return chunk;
        }
        // Size 30 at 40 rounds to 32, giving 72; next <= at catches a size that wraps around.
        const std::uint64_t next = at + ((size + 7) & ~std::uint64_t{7});  // 8-byte aligned
        if (next <= at) return std::nullopt;
        at = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WaveDataChunk> FindWaveDataChunk(const WaveByteReader& read) {
    std::uint8_t head[16];
    if (!read(0, head, 12)) return std::nullopt;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((riff || rf64) && std::memcmp(head + 8, "WAVE", 4) == 0) return FindRiff(read, rf64);
    // Sixteen bytes are read only here, so a file of 12 to 15 bytes gives nullopt.
    if (read(0, head, 16) && std::memcmp(head, kWave64Riff, sizeof kWave64Riff) == 0) {
        return FindWave64(read);
    }
    return std::nullopt;
}
