#pragma once
// Where the audio data of a RIFF/WAVE, RF64 or Sony Wave64 file begins and how many
// bytes its header announces, found by walking the chunk headers. The sound-file
// library clamps a data chunk that announces more than the file holds without a word;
// this lets brimlock-scan name such damage, and recognise the sizes that writers to
// a pipe leave in a header they cannot go back to.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct WaveDataChunk {
    std::uint64_t offset = 0;    // first byte of the audio data in the file
    std::uint64_t declared = 0;  // bytes the header announces for it
    // A RIFF/WAVE data size that a streaming writer leaves when it cannot seek back:
    // 0, 0xFFFFFFFF (ffmpeg), 0x7FFFFFFF (arecord) or just below 0x7FFFF000 (sox, a
    // whole number of frames). The data then runs to the end of the file.
    bool toTheEnd = false;
    std::uint64_t sizeField = 0;  // offset of the 32-bit data size field (RIFF/WAVE only)
};

// Fills buffer with exactly count bytes at offset, or returns false.
using WaveByteReader = std::function<bool(std::uint64_t offset, void* buffer, std::size_t count)>;

// The data chunk of the file read through read; nullopt when the file is none of the
// three formats or has no data chunk within its first kMostChunks chunks.
std::optional<WaveDataChunk> FindWaveDataChunk(const WaveByteReader& read);

inline constexpr int kMostChunks = 1000;
