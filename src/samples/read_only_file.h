#pragma once
// A regular file opened read-only by UTF-8 path, closed on destruction.
#include <cstddef>
#include <cstdint>
#include <string>

class CReadOnlyFile {
public:
    CReadOnlyFile() = default;
    ~CReadOnlyFile();
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    // Opens path for reading. False when it does not exist, cannot be opened or is not a
    // regular file. Closes a file opened before.
    bool Open(const std::string& path);

    // Closes the file; harmless when none is open.
    void Close();

    // Size in bytes at the moment of Open.
    std::uint64_t Size() const { return m_size; }

    // Reads up to count bytes at offset into buffer, stopping early only at the end of
    // the file; *bytesRead is the number read (0 at or past the end). False on a read
    // error or when no file is open.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t* bytesRead) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};
