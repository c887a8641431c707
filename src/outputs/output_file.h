#pragma once
// An output file that appears whole or not at all. A new or regular file is written to
// a temporary file in the same folder, flushed to disk and renamed over the target
// when complete, so a failed or interrupted run leaves an existing file as it was and
// never a file cut short. Anything else at the path (a terminal, a pipe, /dev/full,
// /dev/stdout) is written in place, since it cannot be replaced. Every failure names
// the path and the system's reason.
#include <cstddef>
#include <cstdio>
#include <string>

class COutputFile {
public:
    COutputFile() = default;
    // Abandons an output not committed: its temporary file is removed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Starts the output for path. False with *error ("path: reason") when it cannot.
    bool Open(const std::string& path, std::string* error);
    // Appends bytes; a failure is kept and reported by Commit.
    void Write(const void* data, std::size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Finishes the output: flushes, syncs and renames it into place. False with *error
    // ("path: reason") when any write or this step failed; the target is then unchanged
    // (or, written in place, holds what could be written).
    bool Commit(std::string* error);

private:
    void Abandon();

    std::string m_path;       // as given, for messages
    std::string m_target;     // the file replaced: the path, or where its link points
    std::string m_temporary;  // where the bytes go until Commit; empty: in place
    std::FILE* m_file = nullptr;
    int m_writeError = 0;  // errno of the first failed write; 0 = none
};
