#include "tuning/tuning_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// True when path ends in extension (".png"), in any case.
bool EndsWith(const std::string& path, const std::string& extension) {
    if (path.size() <= extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = path[path.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

}  // namespace

TuningOptionParse ParseTuningOption(int argc, const char* const* argv, int* index, TuningOptions* o,
                                    std::string* error) {
    const std::string arg = argv[*index];
    std::string* text = arg == "--truth"   ? &o->truthPath
                        : arg == "--sweep" ? &o->sweepPath
                        : arg == "--plot"  ? &o->plotPath
                                           : nullptr;
    if (arg == "--apply") {
        o->apply = true;
        return TuningOptionParse::Taken;
    }
    if (text == nullptr && arg != "--tolerance") return TuningOptionParse::NotMine;
    if (*index + 1 >= argc || argv[*index + 1][0] == '\0') {
        *error = arg + (arg == "--tolerance" ? " needs seconds" : " needs a file");
        return TuningOptionParse::Failed;
    }
    const std::string value = argv[++*index];
    if (text != nullptr) {
        *text = value;
    } else {
        char* end = nullptr;
        o->toleranceSeconds = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || !std::isfinite(o->toleranceSeconds) ||
            o->toleranceSeconds < 0.0) {
            *error = "--tolerance " + value + ": expected seconds, 0 or more";
            return TuningOptionParse::Failed;
        }
        o->toleranceGiven = true;
    }
    if (arg == "--plot" && !EndsWith(value, ".png") && !EndsWith(value, ".svg")) {
        *error = "--plot " + value + ": expected a file name ending in .png or .svg";
        return TuningOptionParse::Failed;
    }
    return TuningOptionParse::Taken;
}

std::optional<std::string> CheckTuningOptions(const TuningOptions& o, bool settings, bool live) {
    if (!o.Active()) {
        const char* needs = o.toleranceGiven       ? "--tolerance"
                            : !o.sweepPath.empty() ? "--sweep"
                            : !o.plotPath.empty()  ? "--plot"
                            : o.apply              ? "--apply"
                                                   : nullptr;
        if (needs != nullptr) return std::string(needs) + " needs --truth";
        return std::nullopt;
    }
    if (live) return std::string("--truth needs recordings: a live scan has no annotations");
    if (o.apply && !settings) {
        return std::string(
            "--apply needs --settings: it writes the threshold into the registry file the "
            "settings come from");
    }
    return std::nullopt;
}

std::string TuningUsage() {
    return R"(Scoring against annotations:
  --truth FILE|auto            score the events against annotations: Audacity labels
                               (start<TAB>end<TAB>label), a Raven selection table, or CSV with
                               a file,start,end[,label] header; rows that name files (CSV, Raven
                               Begin File) are tied to the recordings of that file name. auto:
                               X.txt or X.Table.1.selections.txt beside each recording X.wav.
                               Prints true and false positives, false negatives, precision,
                               recall, F1 and false alarms per hour, per recording and in
                               total, and the recommended thresholds
  --tolerance SECONDS          an event matches an annotation when it lies from SECONDS before
                               its start to SECONDS after its end [0.5]
  --sweep FILE.csv             the same scores for every threshold from 1 to 100, from the
                               one scan (each row is what a run at that --threshold reports)
  --plot FILE.png|FILE.svg     precision, recall, F1 and false alarms per hour against the
                               threshold, and the events' peak similarities, as a chart
  --apply                      with --settings: write the threshold of the highest F1 into the
                               registry file's Threshold, leaving every other value as it is

  Example: label the sound in Audacity, export the labels as field.txt beside field.wav,
    brimlock-scan --settings --threshold 30 --truth auto --sweep sweep.csv --plot t.png field.wav
  look at t.png, then store the threshold of the highest F1:
    brimlock-scan --settings --truth auto --apply field.wav
)";
}
