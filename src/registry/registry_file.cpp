#include "registry/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "registry/registry_parser.h"
#include "registry/registry_writer.h"

namespace {

// Larger files are refused rather than read into memory whole.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;

std::atomic<void (*)()> g_beforeRename{nullptr};
std::atomic<unsigned> g_tempCounter{0};

std::string Errno() {
    return std::strerror(errno);
}

// Owns a file descriptor; closing releases any flock held through it.
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd() { Close(); }
    int Get() const { return m_fd; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    int Close() {
        const int result = (m_fd >= 0) ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the file open as fd the owner and group of `model`, where they differ and the
// system allows it: a file written by root on a user's behalf stays the user's. A user
// who may not give a file away still keeps the group where it can; otherwise the file
// stays the writer's, as any file it creates.
void KeepOwner(int fd, const struct stat& model) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return;
    if (own.st_uid == model.st_uid && own.st_gid == model.st_gid) return;
    if (::fchown(fd, model.st_uid, model.st_gid) == 0) return;
    if (own.st_gid != model.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
}

// The same, after the file at path when there is one.
void KeepOwner(int fd, const std::filesystem::path& path) {
    struct stat model {};
    if (::stat(path.c_str(), &model) == 0) KeepOwner(fd, model);
}

}  // namespace

namespace {

// A registry file kept elsewhere behind a symbolic link is read and replaced where it
// lives: renaming the new file over the link would cut the link off from its target.
// A link whose target does not exist yet is followed too, so the file is created
// where the link points. Chains are followed up to the system's own limit.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    std::error_code error;
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(path, error); ++hop) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved;
}

}  // namespace

CRegistryFile::CRegistryFile(std::filesystem::path path) : m_path(FollowLinks(std::move(path))) {}

void CRegistryFile::SetBeforeRenameHook(void (*hook)()) {
    g_beforeRename.store(hook);
}

RegistryStatus CRegistryFile::Fail(RegistryStatus status, const std::string& message) {
    m_error = m_path.string() + ": " + message;
    return status;
}

RegistryStatus CRegistryFile::Load(CRegistryTree& tree, RegistryFileFormat* format) {
    tree = CRegistryTree();
    if (m_path.empty()) return Fail(ERROR_CANTREAD, "no registry file path (no home folder)");
    // Non-blocking, so a FIFO in the file's place cannot stop the program; it is refused
    // below as not a regular file.
    CFd fd(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        return Fail(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD, Errno());
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return Fail(ERROR_CANTREAD, Errno());
    if (!S_ISREG(info.st_mode)) return Fail(ERROR_CANTREAD, "not a regular file");
    if (info.st_size > kMaxFileBytes) return Fail(ERROR_CANTREAD, "file larger than 64 MiB");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(ERROR_CANTREAD, Errno());
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileBytes))
            return Fail(ERROR_CANTREAD, "file larger than 64 MiB");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    RegistryFileFormat parsed;
    std::string error;
    if (!ParseRegistryText(bytes.data(), bytes.size(), tree, parsed, error))
        return Fail(ERROR_BADDB, error);
    if (format) *format = parsed;
    return ERROR_SUCCESS;
}

RegistryStatus CRegistryFile::Update(const Change& change) {
    if (m_path.empty()) return Fail(ERROR_CANTOPEN, "no registry file path (no home folder)");
    const std::filesystem::path folder =
        m_path.has_parent_path() ? m_path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Fail(ERROR_CANTOPEN, "cannot create folder: " + ec.message());

    std::filesystem::path lockPath = m_path;
    lockPath += ".lock";
    // flock needs no write access: a lock file another user (root) left behind with
    // mode 0644 still locks for the settings file's owner.
    CFd lock(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (lock.Get() < 0) return Fail(ERROR_CANTOPEN, "cannot open lock file: " + Errno());
    KeepOwner(lock.Get(), m_path);
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Fail(ERROR_CANTOPEN, "cannot lock: " + Errno());
    }

    // A file without write permission is the user's choice to keep it as it is.
    struct stat existing {};
    if (::stat(m_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return Fail(ERROR_ACCESS_DENIED, "the file is read-only");
    }

    CRegistryTree tree;
    RegistryFileFormat format;  // a new file: UTF-16LE with BOM, CR LF, 5.00
    const RegistryStatus loaded = Load(tree, &format);
    if (loaded != ERROR_SUCCESS && loaded != ERROR_FILE_NOT_FOUND) return loaded;

    bool changed = false;
    const RegistryStatus status = change(tree, changed);
    if (status != ERROR_SUCCESS || !changed) return status;

    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!FormatRegistryText(tree, format, bytes, error)) return Fail(ERROR_INVALID_DATA, error);
    return WriteReplacement(bytes);
}

RegistryStatus CRegistryFile::WriteReplacement(const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path folder =
        m_path.has_parent_path() ? m_path.parent_path() : std::filesystem::path(".");
    // Keep the permission bits of the file being replaced; a new file gets 0666
    // less the umask, like any other created file.
    struct stat old {};
    const bool hadFile = ::stat(m_path.c_str(), &old) == 0;

    std::filesystem::path temp;
    CFd fd;
    for (int attempt = 0; attempt < 100 && fd.Get() < 0; ++attempt) {
        // Built by appending: GCC 12 at -O3 misreads "." + std::string&& as an
        // overlapping copy (-Wrestrict).
        std::string name = ".";
        name += m_path.filename().string();
        name +=
            ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
        temp = folder / name;
        fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Get() < 0 && errno != EEXIST) break;
    }
    if (fd.Get() < 0) return Fail(ERROR_CANTOPEN, "cannot create temporary file: " + Errno());

    std::string failure;
    // Owner and group first: a change of owner clears the set-id bits that fchmod
    // then restores.
    if (hadFile) KeepOwner(fd.Get(), old);
    if (hadFile && ::fchmod(fd.Get(), old.st_mode & 07777) != 0) failure = "chmod: " + Errno();
    if (failure.empty() && !WriteAll(fd.Get(), bytes.data(), bytes.size()))
        failure = "write: " + Errno();
    if (failure.empty() && ::fsync(fd.Get()) != 0) failure = "fsync: " + Errno();
    if (fd.Close() != 0 && failure.empty()) failure = "close: " + Errno();
    if (failure.empty()) {
        if (void (*hook)() = g_beforeRename.load()) hook();
        if (::rename(temp.c_str(), m_path.c_str()) != 0) failure = "rename: " + Errno();
    }
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return Fail(ERROR_CANTWRITE, failure);
    }
    // Make the rename itself durable.
    CFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0 || ::fsync(dir.Get()) != 0)
        return Fail(ERROR_CANTWRITE,
                    "the file was replaced but its folder could not be synced: " + Errno());
    return ERROR_SUCCESS;
}
