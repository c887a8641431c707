/*
 * Serves a recording's bytes through Read and Seek, which share only m_position. Read hands off to
 * ReadFile, which reads by offset with pread or copies from the memory span, or to ReadStream,
 * which copies from the m_kept buffer, refilled by Fill with read(2) and cut by Trim; the patches
 * are then laid over what was read. Seek only moves the position, so on a stream a forward seek is
 * carried out by the next read, which fills and discards until it reaches it. EndHeader and
 * SetHeaderHorizon change what Trim keeps and where ReadStream stops.
 */
#include "recording/input_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Bytes asked of a stream per read(2).
constexpr std::size_t kFillBytes = 64 * 1024;

}  // namespace

CInputBytes::~CInputBytes() {
    // Only a descriptor this object opened is closed.
    if (m_ownsFd && m_fd >= 0) ::close(m_fd);
}

bool CInputBytes::Open(const std::string& path, std::string* error) {
    if (path == "-") {
        // Standard input is read as a stream even when it is a redirected file: its
        // current offset, not the file's start, is where the recording begins.
        m_fd = STDIN_FILENO;
        m_stream = true;
        return true;
    }
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Set before the checks below so a failed fstat or a directory still closes the descriptor in
    // the destructor.
    m_ownsFd = true;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = std::strerror(EISDIR);
        return false;
    }
    // A FIFO, character device or socket is read as a stream and has no known size.
    m_stream = !S_ISREG(st.st_mode);
    m_size = m_stream ? 0 : static_cast<std::uint64_t>(st.st_size);
    return true;
}

void CInputBytes::OpenMemory(std::span<const std::uint8_t> bytes) {
    m_memory = bytes;
    m_inMemory = true;
    m_stream = false;
    m_size = bytes.size();
}

std::optional<std::uint64_t> CInputBytes::Size() const {
    if (m_stream) return std::nullopt;
    return m_size;
}

std::optional<std::uint64_t> CInputBytes::Length() const {
    if (!m_stream) return m_size;
    if (!m_reachedEnd) return std::nullopt;
    // For a stream, the end of the kept bytes is every byte read so far, which at the end is the
    // whole source.
    return m_keptStart + m_kept.size();
}

std::int64_t CInputBytes::Read(void* buffer, std::size_t count) {
    const std::uint64_t at = m_position;
    // The position is taken first because the read moves it, and patches are placed relative to
    // where the read started.
    const std::int64_t got = m_stream ? ReadStream(buffer, count) : ReadFile(buffer, count);
    if (got > 0)
        ApplyPatches(at, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(got));
    return got;
}

std::int64_t CInputBytes::ReadFile(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (m_inMemory) {
        const std::uint64_t left = m_position < m_size ? m_size - m_position : 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        if (n > 0) std::memcpy(out, m_memory.data() + m_position, n);
        // Asking past the end, even by one byte, marks the end as reached.
        if (n < count) m_reachedEnd = true;
        m_position += n;
        return static_cast<std::int64_t>(n);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r =
            ::pread(m_fd, out + done, count - done, static_cast<off_t>(m_position + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            m_readError = std::strerror(errno);
            // An error after some bytes still returns them; only an error on the first call of the
            // loop gives -1.
            if (done == 0) return -1;
            break;
        }
        if (r == 0) {
            m_reachedEnd = true;
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    m_position += done;
    return static_cast<std::int64_t>(done);
}

std::int64_t CInputBytes::ReadStream(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // A position behind the kept start yields no bytes.
    while (done < count && m_position >= m_keptStart) {
        const std::uint64_t keptEnd = m_keptStart + m_kept.size();
        if (m_position < keptEnd) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(count - done, keptEnd - m_position));
            std::memcpy(out + done, m_kept.data() + (m_position - m_keptStart), n);
            done += n;
            m_position += n;
            continue;
        }
        // At the header horizon the read comes up short as if at the end, but m_reachedEnd stays
        // false so the bytes can be read after EndHeader. E.g. horizon 1000 and position 1000
        // return 0.
        if (m_header && m_position >= m_horizon) break;  // beyond what a header may need
        if (!Fill()) {
            // -1 only when nothing was copied; otherwise the short count is returned and the error
            // is kept.
            if (!m_readError.empty() && done == 0) return -1;
            break;
        }
    }
    // Trimming after the copy moves the kept window along with the new position.
    Trim();
    return static_cast<std::int64_t>(done);
}

bool CInputBytes::Fill() {
    if (m_reachedEnd) return false;
    const std::size_t at = m_kept.size();
    // The buffer grows by a full chunk for read(2) to write into, then shrinks to what arrived, to
    // nothing on an error or the end.
    m_kept.resize(at + kFillBytes);
    ssize_t r = -1;
    do {
        r = ::read(m_fd, m_kept.data() + at, kFillBytes);
    } while (r < 0 && errno == EINTR);
    m_kept.resize(at + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
    if (r < 0) {
        m_readError = std::strerror(errno);
        return false;
    }
    if (r == 0) {
        m_reachedEnd = true;
        return false;
    }
    // Trimming on each fill drops bytes skipped by a forward seek as they arrive, so a long skip
    // never holds them all.
    Trim();
    return true;
}

void CInputBytes::Trim() {
    const std::uint64_t keptEnd = m_keptStart + m_kept.size();
    std::uint64_t keepFrom = m_keptStart;
    if (m_header) {
        // During the header only the newest kMostHeaderBytes stay, e.g. 16 MiB plus 64 KiB kept
        // loses its first 64 KiB.
        if (m_kept.size() > kMostHeaderBytes) keepFrom = keptEnd - kMostHeaderBytes;
    } else if (m_kept.size() > 2 * kKeptBehind + kFillBytes || m_position > keptEnd) {
        // Bytes skipped by a seek beyond the kept end are dropped as they arrive.
        keepFrom = m_position > kKeptBehind ? m_position - kKeptBehind : 0;
    }
    // A position far past the kept end drops everything, leaving an empty buffer that starts at
    // its old end.
    keepFrom = std::min(keepFrom, keptEnd);
    // The kept start only ever moves forward.
    if (keepFrom <= m_keptStart) return;
    m_kept.erase(m_kept.begin(),
                 m_kept.begin() + static_cast<std::ptrdiff_t>(keepFrom - m_keptStart));
    m_keptStart = keepFrom;
}

std::int64_t CInputBytes::Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(m_position);
    } else if (whence == SEEK_END) {
        if (m_stream) return -1;
        base = static_cast<std::int64_t>(m_size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // A result before byte 0 is refused; on a stream SEEK_END was refused above because its size
    // is unknown.
    if ((offset < 0 && base + offset < 0)) return -1;
    const auto target = static_cast<std::uint64_t>(base + offset);
    // A stream goes forward lazily (the next read skips); back only over what is kept.
    if (m_stream && target < m_keptStart) return -1;
    m_position = target;
    return static_cast<std::int64_t>(target);
}

void CInputBytes::Patch(std::uint64_t offset, std::uint32_t value) {
    FieldPatch patch{offset, {}};
    // Byte i holds bits 8i to 8i+7, so 0x11223344 lies in the file as 44 33 22 11.
    for (int i = 0; i < 4; ++i) patch.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    m_patches.push_back(patch);
}

void CInputBytes::ApplyPatches(std::uint64_t at, std::uint8_t* bytes, std::size_t count) const {
    for (const FieldPatch& patch : m_patches) {
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint64_t where = patch.offset + i;
            // Each byte is tested alone, so a patch that straddles the buffer's edge is applied in
            // part; a later patch on the same byte wins.
            if (where >= at && where < at + count) bytes[where - at] = patch.bytes[i];
        }
    }
}
