/*
 * Decodes 8-bit unsigned or 16-bit signed PCM into doubles, one per frame and taken from the first
 * channel only. It checks the pointers and the layout, takes the frame size from channels and
 * width, limits the count to capacity, then scales each sample.
 */
#include "dsp/pcm_decoder.h"

#include "base/byte_order.h"

namespace {
constexpr double kScale16 = 1.0 / 32768.0;  // 2^-15
constexpr double kScale8 = 1.0 / 128.0;     // 2^-7
}  // namespace

HRESULT DecodePcm(const WAVEFORMATEX* format, const std::uint8_t* data, std::uint32_t byteCount,
                  double* values, std::uint32_t capacity) {
    if (values == nullptr || data == nullptr || format == nullptr) return E_POINTER;
    const unsigned channels = format->nChannels;
    const unsigned bits = format->wBitsPerSample;
    if (format->wFormatTag != WAVE_FORMAT_PCM || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16))
        return E_INVALIDARG;

    // The frame size comes from channels and width only; the block alignment is not trusted.
    const std::uint32_t frameBytes = channels * (bits / 8);
    // A trailing partial frame is dropped: stereo 16-bit gives frameBytes 4, so byteCount 10
    // yields n 2.
    std::uint32_t n = byteCount / frameBytes;
    if (capacity < n) n = capacity;

    if (bits == 16) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = data + static_cast<std::size_t>(i) * frameBytes;
            // The first channel's two bytes start each frame; as signed, 0x8000 becomes -32768,
            // which scales to -1.0.
            const auto v = static_cast<std::int16_t>(ReadLe16(p));
            values[i] = v * kScale16;
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            const int v = data[static_cast<std::size_t>(i) * frameBytes];
            // Unsigned bytes are centred at 128: byte 0 gives -1.0 and byte 255 gives 127/128.
            values[i] = (v - 128) * kScale8;
        }
    }
    return S_OK;
}
