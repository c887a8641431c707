/*
 * Writes an output whole or not at all. Open makes a hidden temporary beside the target, or opens
 * a non-regular file in place. Write appends and keeps the first error, and Commit flushes, syncs,
 * closes and renames the temporary over the target. Abandon runs from the destructor, from Open
 * and from a failed Commit; it closes the stream and deletes any temporary, so an uncommitted
 * output never touches the target.
 */
#include "outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string Reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

}  // namespace

COutputFile::~COutputFile() {
    Abandon();
}

void COutputFile::Abandon() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool COutputFile::Open(const std::string& path, std::string* error) {
    Abandon();
    m_path = path;
    m_target = path;
    m_writeError = 0;
    // Through a symbolic link, the file it points to is the one replaced.
    std::error_code ignored;
    // When canonical fails, m_target stays the link path itself.
    if (std::filesystem::is_symlink(path, ignored)) {
        const std::filesystem::path target = std::filesystem::canonical(path, ignored);
        if (!target.empty()) m_target = target.string();
    }
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = Reason(path, EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        m_file = std::fopen(m_target.c_str(), "wb");
        if (m_file == nullptr) *error = Reason(path, errno);
        return m_file != nullptr;
    }
    // Beside the target, so the rename stays within one file system.
    const std::size_t slash = m_target.rfind('/');
    // For /out/rows.csv the pattern is /out/.rows.csv.XXXXXX; a bare name puts the temporary in
    // the working folder.
    const std::string folder = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = Reason(path, errno);
        return false;
    }
    // A new file gets the usual permissions, not mkostemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        *error = Reason(path, errno);
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    m_temporary = pattern;
    return true;
}

void COutputFile::Write(const void* data, std::size_t size) {
    if (m_file == nullptr || m_writeError != 0 || size == 0) return;
    // A short write with errno 0 still counts, as EIO.
    if (std::fwrite(data, 1, size, m_file) != size) m_writeError = errno != 0 ? errno : EIO;
}

bool COutputFile::Commit(std::string* error) {
    if (m_file == nullptr) {
        *error = Reason(m_path, EBADF);
        return false;
    }
    int failure = m_writeError;
    if (failure == 0 && std::fflush(m_file) != 0) failure = errno;
    // Only a temporary is synced; a pipe or terminal written in place is only flushed.
    if (failure == 0 && !m_temporary.empty() && ::fsync(::fileno(m_file)) != 0) failure = errno;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (failure == 0 && closed != 0) failure = errno;
    if (failure == 0 && !m_temporary.empty() &&
        ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        *error = Reason(m_path, failure);
        Abandon();
        return false;
    }
    m_temporary.clear();
    return true;
}
