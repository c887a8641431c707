#pragma once
// The bytes of a recording as a seekable source for the sound-file library: a regular
// file read at any offset, or a stream (standard input for "-", a FIFO, a character
// device or socket) read once, front to back. A stream keeps what it has read while
// the file's header is parsed, so the parser may go back over it, and afterwards only
// a short window behind the read position, so memory stays bounded however long the
// stream runs. Bytes already in memory are read as a regular file is. While the header is parsed, a
// stream shows nothing beyond a horizon: a parser that looks past the audio data for more chunks
// finds the end there instead of reading the whole stream. Four-byte patches replace header fields
// as every read sees them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CInputBytes {
public:
    CInputBytes() = default;
    ~CInputBytes();
    CInputBytes(const CInputBytes&) = delete;
    CInputBytes& operator=(const CInputBytes&) = delete;

    // Opens path, or standard input for "-". False with *error set to the system's
    // reason ("No such file or directory", "Is a directory", ...).
    bool Open(const std::string& path, std::string* error);
    // Reads bytes, which must stay in place while this is open, as a regular file of
    // that size.
    void OpenMemory(std::span<const std::uint8_t> bytes);

    // True for a source that can only be read once, front to back.
    bool IsStream() const { return m_stream; }
    // Size in bytes of a regular file at the moment of Open; nullopt for a stream.
    std::optional<std::uint64_t> Size() const;

    // Reads up to count bytes at the read position and moves it on; fewer only at the
    // end. -1 on a read error (ReadError() tells it).
    std::int64_t Read(void* buffer, std::size_t count);
    // Moves the read position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END) and returns
    // it; -1 before the start, and on a stream for SEEK_END or back past what is kept.
    std::int64_t Seek(std::int64_t offset, int whence);
    std::uint64_t Tell() const { return m_position; }

    // While the header is parsed, reads of a stream at or beyond offset find its end
    // (kMostHeaderBytes until set).
    void SetHeaderHorizon(std::uint64_t offset) { m_horizon = offset; }
    // Ends the header phase of a stream: from now on it is read to its end, and only a
    // window of kKeptBehind bytes behind the read position is kept.
    void EndHeader() { m_header = false; }

    // Every later read sees value (little-endian) in the four bytes at offset.
    void Patch(std::uint64_t offset, std::uint32_t value);

    // True once a read has met the end of the source.
    bool ReachedEnd() const { return m_reachedEnd; }
    // Bytes in the whole source: the file's size, or for a stream what was read up to
    // its end (nullopt while the end has not been met).
    std::optional<std::uint64_t> Length() const;
    const std::string& ReadError() const { return m_readError; }

    // Bytes of a stream kept behind the read position once the header is parsed.
    static constexpr std::size_t kKeptBehind = 64 * 1024;
    // Most bytes a stream keeps while the header is parsed (a parser that looks further
    // ahead than this cannot go back to the start).
    static constexpr std::size_t kMostHeaderBytes = 16 * 1024 * 1024;

private:
    std::int64_t ReadFile(void* buffer, std::size_t count);
    std::int64_t ReadStream(void* buffer, std::size_t count);
    // Reads more of a stream onto the end of m_kept; false at its end or on an error.
    bool Fill();
    // Drops kept stream bytes that are no longer needed.
    void Trim();
    void ApplyPatches(std::uint64_t at, std::uint8_t* bytes, std::size_t count) const;

    struct FieldPatch {
        std::uint64_t offset;
        std::uint8_t bytes[4];
    };

    int m_fd = -1;
    std::span<const std::uint8_t> m_memory;  // the bytes of OpenMemory
    bool m_inMemory = false;
    bool m_ownsFd = false;  // standard input stays open
    bool m_stream = false;
    bool m_header = true;
    std::uint64_t m_horizon = kMostHeaderBytes;
    std::uint64_t m_size = 0;      // regular file: bytes at Open
    std::uint64_t m_position = 0;  // next byte to read
    bool m_reachedEnd = false;
    std::string m_readError;
    std::vector<FieldPatch> m_patches;

    // Stream bytes [m_keptStart, m_keptStart + m_kept.size()) as read.
    std::vector<std::uint8_t> m_kept;
    std::uint64_t m_keptStart = 0;
};
