#pragma once
// RIFF/WAVE reader behind IMediaFileParser: one audio stream with one item, whose
// format record is the `fmt ` chunk's body exactly as stored and whose data range is
// the `data` chunk's offset and declared length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "samples/media_file_parser.h"

class CWaveFileParser final : public IMediaFileParser {
public:
    // Reads only the chunk headers and the `fmt ` body; the file is closed again
    // before Open returns. E_FAIL for anything that is not a usable RIFF/WAVE file.
    HRESULT Open(const std::string& path) override;

    // Same as Open, on a file image held in memory (size bytes from data).
    HRESULT OpenMemory(const std::uint8_t* data, std::size_t size);

    // 1 once a file is open.
    HRESULT GetStreamCount(std::uint32_t* count) override;
    // 1 for stream 0; E_INVALIDARG for any other stream.
    HRESULT GetItemCount(std::uint32_t stream, std::uint32_t* count) override;
    // "WAVE audio", MEDIA_STREAM_AUDIO and the `fmt ` body's size (16 bytes or more).
    HRESULT GetStreamDescription(std::uint32_t stream, char* buffer, std::uint32_t size,
                                 std::int32_t* kind, std::uint32_t* formatSize) override;
    HRESULT GetFormat(std::uint32_t stream, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* bytesWritten) override;
    // Item 0 only: offset of the `data` body and the length its header declares.
    HRESULT GetDataRange(std::uint32_t stream, std::uint32_t item, std::uint32_t* offsetHigh,
                         std::uint32_t* offsetLow, std::uint32_t* length) override;

    // Source of file bytes for the chunk walk: fills buffer with exactly count bytes
    // at offset, or returns false.
    class IByteSource {
    public:
        virtual ~IByteSource() = default;
        virtual std::uint64_t Size() const = 0;
        virtual bool Read(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
    };

private:
    HRESULT Parse(const IByteSource& source);
    void Clear();

    bool m_open = false;
    std::vector<std::uint8_t> m_format;  // `fmt ` body as stored
    std::uint64_t m_dataOffset = 0;      // bytes from the start of the file
    std::uint32_t m_dataLength = 0;      // as declared by the `data` header
};

// MediaFileParserFactory that makes a CWaveFileParser; E_OUTOFMEMORY when it cannot.
HRESULT CreateWaveFileParser(std::unique_ptr<IMediaFileParser>* parser);
