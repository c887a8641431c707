/*
 * Reads the record's fixed little-endian fields at offsets 0 to 15 into a WAVEFORMATEX.
 */
#include "samples/wave_format_record.h"

#include "base/byte_order.h"

WAVEFORMATEX ReadWaveFormatRecord(const std::uint8_t* bytes, std::uint32_t size) {
    WAVEFORMATEX f;
    f.wFormatTag = ReadLe16(bytes);
    f.nChannels = ReadLe16(bytes + 2);
    f.nSamplesPerSec = ReadLe32(bytes + 4);
    f.nAvgBytesPerSec = ReadLe32(bytes + 8);
    f.nBlockAlign = ReadLe16(bytes + 12);
    f.wBitsPerSample = ReadLe16(bytes + 14);
    // A 16-byte record ends before the extra-size field, so 0 is reported.
    f.cbSize = size >= 18 ? ReadLe16(bytes + 16) : 0;
    return f;
}
