/*
 * Reads a whole file, or a stream or standard input when the bounds allow it, into a string no
 * longer than a cap, and shortens text for messages. ReadBoundedFile opens without blocking,
 * checks the file's kind and stated size, then clears the non-blocking flag and reads in 64 KiB
 * chunks. A stream has no size, so the running total is checked against the cap on every chunk.
 * Each failure after opening goes through one helper that closes the descriptor (never standard
 * input) and writes "path: cause".
 */
#include "base/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Whole mebibytes, rounded down: 1572864 bytes (1.5 MiB) shows as "1 MiB".
std::string Mebibytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

bool ReadBoundedFile(const std::string& path, const FileBounds& bounds, std::string* bytes,
                     std::string* error) {
    // Emptied first, so every early failure leaves *bytes empty.
    bytes->clear();
    const bool standardInput = bounds.allowStreams && path == "-";
    // Non-blocking while it is looked at, so a FIFO without a writer cannot stop the
    // program before it is refused (or, when streams are allowed, switched back).
    const int fd =
        standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](const std::string& cause) {
        if (!standardInput) ::close(fd);
        *error = path + ": " + cause;
        return false;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
    const bool stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!S_ISREG(info.st_mode) && !(bounds.allowStreams && (stream || standardInput))) {
        return fail(S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file");
    }
    // A regular file whose stated size is too large is refused before any read; the per-chunk
    // check below still catches a file that grows while it is read.
    if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > bounds.maxBytes) {
        return fail("larger than " + Mebibytes(bounds.maxBytes));
    }
    if (!standardInput) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        if (bytes->size() + static_cast<std::size_t>(n) > bounds.maxBytes) {
            bytes->clear();
            return fail("larger than " + Mebibytes(bounds.maxBytes));
        }
        bytes->append(chunk, static_cast<std::size_t>(n));
    }
    if (!standardInput) ::close(fd);
    return true;
}

// Example: "abé" is four bytes (é is C3 A9); with maxBytes 3, text[3] is a continuation byte, so
// cut steps back to 2 and the result is "ab...". The "..." comes on top of maxBytes.
std::string Excerpt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t cut = maxBytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}
