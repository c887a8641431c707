#pragma once
// The media-file parser as the reference loader sees it: a sound file's streams, the
// stored format record of a stream and the byte range of its audio data in the file.
// Every query returns S_OK on success; the out arguments are written only then.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result_codes.h"

// Stream kind reported by GetStreamDescription for an audio stream.
inline constexpr std::int32_t MEDIA_STREAM_AUDIO = 1;

class IMediaFileParser {
public:
    virtual ~IMediaFileParser() = default;

    // Opens and indexes the file at the UTF-8 path. E_FAIL for a missing, unreadable or
    // malformed file; the other queries fail with E_FAIL until an Open has succeeded.
    virtual HRESULT Open(const std::string& path) = 0;

    // Number of streams in the opened file (0 or more).
    virtual HRESULT GetStreamCount(std::uint32_t* count) = 0;

    // Number of items (separately addressable data ranges) in the stream.
    virtual HRESULT GetItemCount(std::uint32_t stream, std::uint32_t* count) = 0;

    // Writes a NUL-terminated description of the stream into buffer[0 .. size-1]
    // (truncated to fit), its kind and the size in bytes of its stored format record.
    virtual HRESULT GetStreamDescription(std::uint32_t stream, char* buffer, std::uint32_t size,
                                         std::int32_t* kind, std::uint32_t* formatSize) = 0;

    // Copies the stored format record, at most size bytes of it, into buffer;
    // *bytesWritten is the number copied.
    virtual HRESULT GetFormat(std::uint32_t stream, std::uint8_t* buffer, std::uint32_t size,
                              std::uint32_t* bytesWritten) = 0;

    // Byte offset of the item's audio data in the file, as high and low 32-bit halves,
    // and its length in bytes as declared by the file (it may run past the file's end).
    virtual HRESULT GetDataRange(std::uint32_t stream, std::uint32_t item,
                                 std::uint32_t* offsetHigh, std::uint32_t* offsetLow,
                                 std::uint32_t* length) = 0;
};

// Creates a parser into *parser. Exactly S_OK with a parser means success.
using MediaFileParserFactory = std::function<HRESULT(std::unique_ptr<IMediaFileParser>* parser)>;
