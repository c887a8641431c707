/*
 * Reads a RIFF/WAVE image from a file or from memory through one chunk walk, Parse, which both
 * open paths reach after Clear. Two byte sources adapt CReadOnlyFile and a memory buffer to the
 * same exact-count Read. Parse stores the `fmt ` body and the `data` offset and declared length,
 * then sets m_open. The query methods only report that state for stream 0, item 0, and fail with
 * E_FAIL until a parse has succeeded.
 */
#include "samples/wave_file_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "samples/read_only_file.h"
#include "samples/wave_format_record.h"

namespace {

constexpr char kDescription[] = "WAVE audio";

// Exactly four bytes are compared; the literal's terminating NUL is never read.
bool IsId(const std::uint8_t* p, const char (&id)[5]) {
    return std::memcmp(p, id, 4) == 0;
}

class CFileSource final : public CWaveFileParser::IByteSource {
public:
    explicit CFileSource(const CReadOnlyFile& file) : m_file(file) {}
    std::uint64_t Size() const override { return m_file.Size(); }
    bool Read(std::uint64_t offset, void* buffer, std::size_t count) const override {
        std::size_t got = 0;
        // A short read counts as failure, so a cut header or body fails the walk instead of
        // yielding partial bytes.
        return m_file.ReadAt(offset, buffer, count, &got) && got == count;
    }

private:
    // Only a reference is held; in Open the file outlives the source because Parse returns before
    // the file is destroyed.
    const CReadOnlyFile& m_file;
};

class CMemorySource final : public CWaveFileParser::IByteSource {
public:
    CMemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* buffer, std::size_t count) const override {
        // The test is written as a subtraction so it cannot overflow; for example, size 100,
        // offset 96 and count 8 fails because 8 > 4.
        if (offset > m_size || count > m_size - offset) return false;
        if (count != 0) std::memcpy(buffer, m_data + offset, count);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace

void CWaveFileParser::Clear() {
    m_open = false;
    m_format.clear();
    m_dataOffset = 0;
    m_dataLength = 0;
}

HRESULT CWaveFileParser::Open(const std::string& path) {
    Clear();
    CReadOnlyFile file;
    if (!file.Open(path)) return E_FAIL;
    return Parse(CFileSource(file));
}

HRESULT CWaveFileParser::OpenMemory(const std::uint8_t* data, std::size_t size) {
    Clear();
    // A null pointer is accepted only with size 0, and that image then fails the 12-byte header
    // check.
    if (data == nullptr && size != 0) return E_POINTER;
    return Parse(CMemorySource(data, size));
}

// Walks the chunks after the RIFF/WAVE header until both `fmt ` and `data` are found,
// in whatever order they stand. Every other chunk (and a repeated `fmt ` or `data`) is
// skipped with its pad byte. The walk is bounded by the file's real size, not by the
// RIFF size field, which writers often leave wrong. A chunk whose body runs past the
// end of the file is an error, except a `data` chunk once the format is known: its
// declared length is reported as written and the reader takes what is there.
HRESULT CWaveFileParser::Parse(const IByteSource& source) {
    const std::uint64_t size = source.Size();
    std::uint8_t header[12];
    if (size < sizeof header || !source.Read(0, header, sizeof header)) return E_FAIL;
    if (!IsId(header, "RIFF") || !IsId(header + 8, "WAVE")) return E_FAIL;

    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t pos = sizeof header;
    try {
        while (!(haveFormat && haveData)) {
            std::uint8_t chunk[8];
            // pos can pass size when a last odd-sized chunk's pad byte lies beyond the end; for
            // example, size 21 with a 1-byte chunk at 12 gives body 20 and pos 22.
            if (pos > size || size - pos < sizeof chunk) return E_FAIL;  // chunk missing or cut
            if (!source.Read(pos, chunk, sizeof chunk)) return E_FAIL;
            const std::uint32_t chunkSize = ReadLe32(chunk + 4);
            const std::uint64_t body = pos + sizeof chunk;
            // size - body cannot wrap, because the check above guarantees body <= size.
            const bool fits = chunkSize <= size - body;
            if (IsId(chunk, "fmt ") && !haveFormat) {
                if (chunkSize < kWaveFormatPcmBytes || !fits) return E_FAIL;
                // chunkSize is at most the file's size here; a failing allocation throws and is
                // caught below.
                m_format.resize(chunkSize);
                if (!source.Read(body, m_format.data(), chunkSize)) return E_FAIL;
                haveFormat = true;
            } else if (IsId(chunk, "data") && !haveData) {
                m_dataOffset = body;
                m_dataLength = chunkSize;
                haveData = true;
                if (!fits) {
                    if (!haveFormat) return E_FAIL;  // the format would lie beyond the end
                    break;
                }
            } else if (!fits) {
                return E_FAIL;
            }
            // Odd sizes skip a pad byte: a 5-byte body at 20 puts the next chunk at 26.
            pos = body + chunkSize + (chunkSize & 1u);
        }
    } catch (const std::bad_alloc&) {
        // Clearing drops a partly stored format, so m_open stays false.
        Clear();
        return E_OUTOFMEMORY;
    }
    m_open = true;
    return S_OK;
}

HRESULT CWaveFileParser::GetStreamCount(std::uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (!m_open) return E_FAIL;
    *count = 1;
    return S_OK;
}

HRESULT CWaveFileParser::GetItemCount(std::uint32_t stream, std::uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (!m_open) return E_FAIL;
    if (stream != 0) return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

HRESULT CWaveFileParser::GetStreamDescription(std::uint32_t stream, char* buffer,
                                              std::uint32_t size, std::int32_t* kind,
                                              std::uint32_t* formatSize) {
    if ((buffer == nullptr && size != 0) || kind == nullptr || formatSize == nullptr)
        return E_POINTER;
    if (!m_open) return E_FAIL;
    if (stream != 0) return E_INVALIDARG;
    if (size != 0) {
        // At most size - 1 characters are copied before the NUL; size 4 gives "WAV".
        const std::size_t n = std::min<std::size_t>(sizeof kDescription - 1, size - 1);
        std::memcpy(buffer, kDescription, n);
        buffer[n] = '\0';
    }
    *kind = MEDIA_STREAM_AUDIO;
    *formatSize = static_cast<std::uint32_t>(m_format.size());
    return S_OK;
}

HRESULT CWaveFileParser::GetFormat(std::uint32_t stream, std::uint8_t* buffer, std::uint32_t size,
                                   std::uint32_t* bytesWritten) {
    if ((buffer == nullptr && size != 0) || bytesWritten == nullptr) return E_POINTER;
    if (!m_open) return E_FAIL;
    if (stream != 0) return E_INVALIDARG;
    const std::uint32_t n =
        std::min<std::uint32_t>(size, static_cast<std::uint32_t>(m_format.size()));
    if (n != 0) std::memcpy(buffer, m_format.data(), n);
    *bytesWritten = n;
    return S_OK;
}

HRESULT CWaveFileParser::GetDataRange(std::uint32_t stream, std::uint32_t item,
                                      std::uint32_t* offsetHigh, std::uint32_t* offsetLow,
                                      std::uint32_t* length) {
    if (offsetHigh == nullptr || offsetLow == nullptr || length == nullptr) return E_POINTER;
    if (!m_open) return E_FAIL;
    if (stream != 0 || item != 0) return E_INVALIDARG;
    *offsetHigh = static_cast<std::uint32_t>(m_dataOffset >> 32);
    *offsetLow = static_cast<std::uint32_t>(m_dataOffset & 0xFFFFFFFFu);
    *length = m_dataLength;
    return S_OK;
}

HRESULT CreateWaveFileParser(std::unique_ptr<IMediaFileParser>* parser) {
    if (parser == nullptr) return E_POINTER;
    // Because new is nothrow, an allocation failure leaves *parser null and is reported as
    // E_OUTOFMEMORY.
    parser->reset(new (std::nothrow) CWaveFileParser());
    return *parser ? S_OK : E_OUTOFMEMORY;
}
