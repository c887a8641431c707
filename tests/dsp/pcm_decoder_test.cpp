// Integer PCM to doubles: layouts, scaling, frame counting, capacity and refusals.
#include "dsp/pcm_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sets only the tag, channel count, bit depth, block alignment and a fixed 8000 Hz rate; the table
// below shows the decoder reads none of the alignment.
WAVEFORMATEX Format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                    std::uint16_t align = 0) {
    WAVEFORMATEX f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.wBitsPerSample = bits;
    f.nBlockAlign = align;
    f.nSamplesPerSec = 8000;
    return f;
}

// Each case decodes one buffer and checks the leading values exactly, for example 8-bit 0xFF gives
// (255 - 128) / 128 = 0.9921875 and 16-bit 0x8000 gives -32768 / 32768 = -1.0.
TEST(PcmDecode, Table) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        std::vector<std::uint8_t> bytes;
        std::uint32_t capacity;
        std::vector<double> expected;
    };
    // Only whole frames count: six bytes of 16-bit stereo hold one four-byte frame and two spare
    // bytes, so one value comes out.
    const Case cases[] = {
        {"16-bit stereo takes the left channel",
         Format(1, 2, 16),
         {0x00, 0x80, 0xFF, 0x7F},
         8,
         {-1.0}},
        {"16-bit mono extremes",
         Format(1, 1, 16),
         {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF},
         8,
         {-1.0, 1.0 - 1.0 / 32768, 1.0 / 32768, -1.0 / 32768}},
        {"8-bit mono", Format(1, 1, 8), {0x80, 0x00, 0xFF}, 8, {0.0, -1.0, 0.9921875}},
        {"8-bit stereo skips the right channel",
         Format(1, 2, 8),
         {0x81, 0x00, 0x7F, 0xFF},
         8,
         {0.0078125, -0.0078125}},
        {"16-bit mono odd byte ignored", Format(1, 1, 16), {0x00, 0x40, 0x12}, 8, {0.5}},
        {"16-bit stereo partial frame ignored",
         Format(1, 2, 16),
         {0x00, 0x40, 0, 0, 0x00, 0xC0},
         8,
         {0.5}},
        {"capacity limits the count", Format(1, 1, 8), {0x90, 0xA0, 0xB0, 0xC0}, 2, {0.125, 0.25}},
        {"block alignment is not read",
         Format(1, 1, 16, 7),
         {0x00, 0x20, 0x00, 0xE0},
         8,
         {0.25, -0.25}},
        {"no bytes", Format(1, 1, 16), {}, 8, {}},
        {"no capacity", Format(1, 1, 16), {0x00, 0x20}, 0, {}},
    };
    for (const Case& c : cases) {
        // The 77.0 sentinel in all ten slots shows any write past the expected count, including
        // the capacity and empty cases.
        std::vector<double> out(10, 77.0);
        const std::uint8_t dummy = 0;
        // An empty vector may hand out a null pointer, which the decoder refuses with E_POINTER; a
        // dummy byte keeps the zero-length cases on the S_OK path.
        const std::uint8_t* data = c.bytes.empty() ? &dummy : c.bytes.data();
        EXPECT_EQ(DecodePcm(&c.format, data, static_cast<std::uint32_t>(c.bytes.size()), out.data(),
                            c.capacity),
                  S_OK)
            << c.name;
        // Exact equality holds because every expected value is an integer scaled by a power of
        // two.
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i < c.expected.size())
                EXPECT_EQ(out[i], c.expected[i]) << c.name << " i=" << i;
            else
                EXPECT_EQ(out[i], 77.0) << c.name << " i=" << i;
        }
    }
}

TEST(PcmDecode, Refusals) {
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        bool nullFormat, nullData, nullValues;
        HRESULT expected;
    };
    const Case cases[] = {
        {"null format", Format(1, 1, 16), true, false, false, E_POINTER},
        {"null data", Format(1, 1, 16), false, true, false, E_POINTER},
        {"null values", Format(1, 1, 16), false, false, true, E_POINTER},
        {"float tag 3", Format(3, 1, 16), false, false, false, E_INVALIDARG},
        {"extensible tag", Format(0xFFFE, 1, 16), false, false, false, E_INVALIDARG},
        {"24-bit", Format(1, 1, 24), false, false, false, E_INVALIDARG},
        {"32-bit", Format(1, 1, 32), false, false, false, E_INVALIDARG},
        {"three channels", Format(1, 3, 16), false, false, false, E_INVALIDARG},
        {"zero channels", Format(1, 0, 16), false, false, false, E_INVALIDARG},
        {"zero bits", Format(1, 1, 0), false, false, false, E_INVALIDARG},
    };
    // A real buffer of twelve bytes means each case trips only its named fault.
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Case& c : cases) {
        std::vector<double> out(4, 77.0);
        const HRESULT hr =
            DecodePcm(c.nullFormat ? nullptr : &c.format, c.nullData ? nullptr : bytes, 12,
                      c.nullValues ? nullptr : out.data(), 4);
        EXPECT_EQ(hr, c.expected) << c.name;
        // A refusal must leave the output untouched; with null values the vector is never passed,
        // so this also holds trivially there.
        for (double v : out) EXPECT_EQ(v, 77.0) << c.name;
    }
}

}  // namespace
