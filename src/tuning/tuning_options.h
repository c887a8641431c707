#pragma once
// The options of brimlock-scan that score a run against annotations: --truth,
// --tolerance, --sweep, --plot and --apply (rows of brimlock-scan's option table), and
// how they fit the rest of the command line.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TuningOptions {
    std::string truthPath;          // --truth FILE, or "auto"; empty: no scoring
    double toleranceSeconds = 0.5;  // --tolerance: how far an event may lie outside, s
    bool toleranceGiven = false;
    std::string sweepPath;  // --sweep FILE.csv: scores at every threshold
    std::string plotPath;   // --plot FILE.png or FILE.svg
    bool apply = false;     // --apply: write the recommended threshold (needs --settings)
    // --truth-label REF=TEXT, in the order given: the reference REF (its path as given,
    // or its file name) is scored against the annotations labelled TEXT. A reference not
    // named is scored against its file name without the extension ("bark.wav": "bark").
    std::vector<std::pair<std::string, std::string>> truthLabels;
    // --tune NAME=V1,V2,..., once per parameter (see grid_option.h): scan every
    // combination and recommend the values and the threshold together.
    std::vector<std::string> grid;

    bool Active() const { return !truthPath.empty(); }
};

// After every option is read: why the tuning options do not fit the rest, if they do not.
// settings: --settings was given; live: the scan reads a device, not recordings.
std::optional<std::string> CheckTuningOptions(const TuningOptions& options, bool settings,
                                              bool live);
