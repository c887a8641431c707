/*
 * TuningOptionRows builds the option rows for scoring against annotations and tuning. Each row's
 * apply function parses its value into o.tuning and returns nothing on success or the error text
 * on refusal; ApplyTolerance and ApplyPlot build theirs with Refuse. Rows marked emptyIsMissing
 * and their needs text describe what an empty value lacks. --apply has no valueName and its apply
 * ignores the value.
 */
#include "cli/tuning_option_rows.h"

#include <cmath>
#include <optional>
#include <string>

#include "cli/option_values.h"
#include "cli/scan_options.h"
#include "tuning/grid_option.h"

namespace {

using Group = ScanOptionGroup;
using Result = std::optional<std::string>;

Result ApplyTolerance(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const auto seconds = ParseNumber(value);
    // NaN, infinities and negatives are refused; 0 is allowed, so "0" accepts only events that
    // overlap an annotation.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0) {
        return Refuse(row, value, "expected seconds, 0 or more");
    }
    o.tuning.toleranceSeconds = *seconds;
    // toleranceGiven records that the value was set explicitly, which lets a given 0.5 be told
    // apart from the default.
    o.tuning.toleranceGiven = true;
    return std::nullopt;
}

Result ApplyPlot(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    // Only the file name's ending is checked; nothing is created or opened here.
    if (!EndsWith(value, ".png") && !EndsWith(value, ".svg")) {
        return Refuse(row, value, "expected a file name ending in .png or .svg");
    }
    o.tuning.plotPath = value;
    return std::nullopt;
}

}  // namespace

std::vector<ScanOptionRow> TuningOptionRows() {
    return {
        {.name = "--truth",
         .valueName = "FILE|auto",
         .group = Group::Tuning,
         .help = "score the events against annotations: Audacity labels\n"
                 "(start<TAB>end<TAB>label), a Raven selection table, or CSV with\n"
                 "a file,start,end[,label] header; rows that name files (CSV, Raven\n"
                 "Begin File) are tied to the recordings of that file name. auto:\n"
                 "X.txt or X.Table.1.selections.txt beside each recording X.wav.\n"
                 "Prints true and false positives, false negatives, precision,\n"
                 "recall, F1 and false alarms per hour, per recording and in\n"
                 "total, and the recommended thresholds",
         .needs = "a file",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             // The value is stored as written, "auto" included; whether the file exists is not
             // checked here.
             o.tuning.truthPath = value;
             return std::nullopt;
         }},
        {.name = "--tolerance",
         .valueName = "SECONDS",
         .group = Group::Tuning,
         .help = "an event matches an annotation when it lies from SECONDS before\n"
                 "its start to SECONDS after its end [0.5]",
         .needs = "seconds",
         .emptyIsMissing = true,
         .apply = ApplyTolerance},
        {.name = "--sweep",
         .valueName = "FILE.csv",
         .group = Group::Tuning,
         .help = "the same scores for every threshold from 1 to 100, from the\n"
                 "one scan (each row is what a run at that --threshold reports)",
         .needs = "a file",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.tuning.sweepPath = value;
             return std::nullopt;
         }},
        {.name = "--plot",
         .valueName = "FILE.png|FILE.svg",
         .group = Group::Tuning,
         .help = "precision, recall, F1 and false alarms per hour against the\n"
                 "threshold, and the events' peak similarities, as a chart",
         .needs = "a file",
         .emptyIsMissing = true,
         .apply = ApplyPlot},
        {.name = "--truth-label",
         .valueName = "REF=TEXT",
         .group = Group::Tuning,
         .help = "with several references: reference REF (its path or file\n"
                 "name) is scored against the annotations labelled TEXT [its file\n"
                 "stem]; a reference without annotations is reported unscored",
         .needs = "REF=TEXT",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow& row, const std::string& value, ScanOptions& o) -> Result {
             const std::size_t equals = value.find('=');
             // The split is at the first '=': "a.wav=call=2" gives REF "a.wav" and TEXT "call=2".
             // "=x" is refused for its empty REF, while "a.wav=" is accepted with empty TEXT.
             if (equals == std::string::npos || equals == 0) {
                 return std::string(row.name) + " " + value + ": expected REF=TEXT";
             }
             o.tuning.truthLabels.emplace_back(value.substr(0, equals), value.substr(equals + 1));
             return std::nullopt;
         }},
        {.name = "--tune",
         .valueName = "NAME=V1,V2,...",
         .group = Group::Tuning,
         .help = "scan every point of a grid of parameter values (repeatable:\n"
                 "--tune analysis-digit=11,12,13 --tune low-frequency=0,75,150),\n"
                 "each point once with its exact threshold sweep; prints a row\n"
                 "per point and recommends the one of the best F1, then the\n"
                 "widest margin (with --apply: stores every value that changes)",
         .needs = "NAME=V1,V2,...",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             ParameterGrid grid;
             std::string error;
             // A fresh grid is rebuilt from every earlier --tune value, which were each accepted
             // before, so the new axis is checked together with them.
             for (const std::string& earlier : o.tuning.grid) AddGridAxis(earlier, &grid, &error);
             if (!AddGridAxis(value, &grid, &error)) return error;
             // Only the text is kept; a refused value returns above and leaves o.tuning.grid
             // unchanged.
             o.tuning.grid.push_back(value);
             return std::nullopt;
         }},
        {.name = "--apply",
         .group = Group::Tuning,
         .help = "with --settings: write the recommended threshold (the middle of\n"
                 "the best-F1 run; with --tune, every value of the point chosen)\n"
                 "into the registry file, leaving every other value as it is",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             // A plain flag: the value argument is ignored.
             o.tuning.apply = true;
             return std::nullopt;
         }},
    };
}
