#pragma once
// The options of brimlock-scan that score a run against annotations: --truth,
// --tolerance, --sweep, --plot and --apply.
#include <optional>
#include <string>

struct TuningOptions {
    std::string truthPath;          // --truth FILE, or "auto"; empty: no scoring
    double toleranceSeconds = 0.5;  // --tolerance: how far an event may lie outside, s
    bool toleranceGiven = false;
    std::string sweepPath;  // --sweep FILE.csv: scores at every threshold
    std::string plotPath;   // --plot FILE.png or FILE.svg
    bool apply = false;     // --apply: write the recommended threshold (needs --settings)

    bool Active() const { return !truthPath.empty(); }
};

enum class TuningOptionParse {
    NotMine,  // argv[*index] is no tuning option
    Taken,    // taken, with its value; *index is on the last argument used
    Failed,   // *error says why
};

// Takes argv[*index] into *options when it is a tuning option.
TuningOptionParse ParseTuningOption(int argc, const char* const* argv, int* index,
                                    TuningOptions* options, std::string* error);

// After every option is read: why the tuning options do not fit the rest, if they do not.
// settings: --settings was given; live: the scan reads a device, not recordings.
std::optional<std::string> CheckTuningOptions(const TuningOptions& options, bool settings,
                                              bool live);

// Their lines of --help.
std::string TuningUsage();
