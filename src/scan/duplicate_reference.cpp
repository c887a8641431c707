/*
 * Compares each path with every earlier one, by text and, when both could be looked at with stat,
 * by device and inode. It returns the message for the first repeat found.
 */
#include "scan/duplicate_reference.h"

#include <sys/stat.h>

std::optional<std::string> DuplicateReference(const std::vector<std::string>& paths) {
    struct Seen {
        std::string path;
        bool known = false;  // dev and ino hold the file's identity
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Seen> seen;
    for (const std::string& path : paths) {
        Seen here{path};
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            here.known = true;
            here.dev = st.st_dev;
            here.ino = st.st_ino;
        }
        for (const Seen& earlier : seen) {
            if (earlier.path == path) {
                return "--reference " + path +
                       " is given twice: every event it finds would be reported twice";
            }
            // Identity counts only when both stats succeeded; otherwise only the text comparison
            // above applies.
            if (here.known && earlier.known && earlier.dev == here.dev && earlier.ino == here.ino) {
                return "--reference " + path + " is the same file as --reference " + earlier.path +
                       ": every event it finds would be reported twice";
            }
        }
        seen.push_back(here);
    }
    return std::nullopt;
}
