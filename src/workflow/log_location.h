#pragma once
// Where the detection log goes unless the operator picks another file.
#include <string>

// The program's folder plus "logfile.log" when that folder is writable and not a
// system folder (a build tree, a portable copy); otherwise, as for an installed
// program in /usr/bin, the user's state folder: $XDG_STATE_HOME/brimlock/logfile.log when
// XDG_STATE_HOME is absolute, else ~/.local/state/brimlock/logfile.log. exePath is the running
// program's full path; "" when it has no folder (a bare name, or a file in the root folder) and no
// state folder can be found either.
std::string DefaultLogFilePath(const std::string& exePath);

// The same choice with the program's folder known to be writable or not.
std::string DefaultLogFilePath(const std::string& exePath, bool folderWritable);
