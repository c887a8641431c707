#pragma once
// The audio format record shared by decoding, reference loading and capture.
// Field order and widths follow the on-disk `fmt ` chunk of a WAVE file.
#include <cstdint>

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;       // 1 = integer PCM
    std::uint16_t nChannels = 0;        // interleaved channels per frame
    std::uint32_t nSamplesPerSec = 0;   // frames per second (Hz)
    std::uint32_t nAvgBytesPerSec = 0;  // bytes per second
    std::uint16_t nBlockAlign = 0;      // bytes per frame as stored
    std::uint16_t wBitsPerSample = 0;   // bits per sample of one channel
    std::uint16_t cbSize = 0;           // extra bytes that follow the record
};
