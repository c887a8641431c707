/*
 * Implements CReadOnlyFile on a POSIX descriptor. Open accepts only regular files and records
 * their size once. ReadAt loops over pread at absolute offsets, so reads never depend on or move a
 * shared file position. Close resets both fields.
 */
#include "samples/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

CReadOnlyFile::~CReadOnlyFile() {
    Close();
}

bool CReadOnlyFile::Open(const std::string& path) {
    // Closing first means a reopen never leaks the earlier descriptor, and a failed Open leaves
    // the object closed with size 0.
    Close();
    if (path.empty()) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // fstat checks the descriptor actually opened rather than the path again; directories and
    // devices are closed and rejected here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void CReadOnlyFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool CReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                           std::size_t* bytesRead) const {
    if (bytesRead == nullptr) return false;
    *bytesRead = 0;
    if (m_fd < 0) return false;
    if (count == 0) return true;
    if (buffer == nullptr) return false;
    // Offsets beyond what off_t can address hold nothing to read.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return true;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        // Once the position passes off_t's range, the loop stops and the bytes read so far count
        // as success.
        if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        // A chunk is what is still wanted; for example, count 10 with pread returning 4 then 6
        // takes two passes.
        std::size_t chunk = count - done;
        // pread's result must fit a ssize_t.
        if (chunk > static_cast<std::size_t>(std::numeric_limits<ssize_t>::max()))
            chunk = static_cast<std::size_t>(std::numeric_limits<ssize_t>::max());
        const ssize_t got = ::pread(m_fd, out + done, chunk, static_cast<off_t>(at));
        if (got < 0) {
            // An interrupted pread retries the same chunk at the same position.
            if (errno == EINTR) continue;
            *bytesRead = done;
            return false;
        }
        if (got == 0) break;  // end of file
        done += static_cast<std::size_t>(got);
    }
    *bytesRead = done;
    return true;
}
