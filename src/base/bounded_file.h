#pragma once
// Whole small files read with a bound: label files, lists of recordings. A device in
// the file's place (/dev/zero, /dev/urandom) or a file larger than the cap is refused
// with a clear message instead of filling memory, and no read can block on a FIFO
// unless streams are allowed.
#include <cstddef>
#include <string>
#include <string_view>

struct FileBounds {
    std::size_t maxBytes = 64u << 20;  // the whole file, bytes
    // Also FIFOs, pipes and sockets (read to their end, within maxBytes), and "-" for
    // standard input. Otherwise only regular files are read.
    bool allowStreams = false;
};

// Reads path whole into *bytes. False with *error ("path: cause") when it cannot be
// opened or read, is not a regular file (or a stream, when allowed), or holds more
// than bounds.maxBytes.
bool ReadBoundedFile(const std::string& path, const FileBounds& bounds, std::string* bytes,
                     std::string* error);

// At most maxBytes of text for a message, cut at a UTF-8 character boundary and marked
// with "..." when cut, so an offending line of any length is quoted in a few words.
std::string Excerpt(std::string_view text, std::size_t maxBytes = 60);
