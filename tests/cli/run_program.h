#pragma once
// Runs a program to completion with its output captured, for end-to-end tests.
#include <string>
#include <vector>

struct ProgramResult {
    int exitStatus = -1;  // exit code, or -1 when it did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
    long peakRssKiB = 0;  // the child's peak resident set size
};

// argv[0] is the program path; the child's standard input is /dev/null. A non-empty
// workingDir is the child's current folder.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workingDir = "");
