#include "workflow/log_location.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// Folders of installed programs, which nobody should write into even when they may
// (root may write /usr/bin).
bool IsSystemFolder(const std::string& folder) {
    for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/opt/", "/snap/"}) {
        if (folder.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::string DefaultLogFilePath(const std::string& exePath) {
    const std::size_t slash = exePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : exePath.substr(0, slash + 1);
    const bool writable = slash != std::string::npos && slash > 0 && !IsSystemFolder(folder) &&
                          ::access(folder.c_str(), W_OK) == 0;
    return DefaultLogFilePath(exePath, writable);
}

std::string DefaultLogFilePath(const std::string& exePath, bool folderWritable) {
    const std::size_t slash = exePath.rfind('/');
    // The program's own folder, as long as there is one that is not the root.
    const bool hasFolder = slash != std::string::npos && slash > 0;
    const std::string beside = hasFolder ? exePath.substr(0, slash + 1) + "logfile.log" : "";
    if (hasFolder && folderWritable) return beside;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/brimlock/logfile.log";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/brimlock/logfile.log";
    }
    return beside;
}
