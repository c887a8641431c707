/*
 * Turns the argument vector into ScanOptions and writes the --help text, both driven by
 * ScanOptionTable. ParseScanOptions looks up each argument with FindScanOption. When the row names
 * a value, it takes the next argument as that value, and the row's apply stores it. After the
 * loop, it checks which options may go together. TakeRecordingList must run afterwards to read
 * --files-from and narrow the list to one shard, and ScanUsage builds the help text group by group
 * from the same rows.
 */
#include "cli/scan_options.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/scan_option_table.h"
#include "scan/cpu_allotment.h"
#include "workflow/parameter_table.h"

namespace {

constexpr std::size_t kHelpColumn = 31;  // where every option's help text starts

// An option's --help lines: its name and value, padded to the help column (or on a
// line of their own when longer), then its help with each further line indented.
std::string HelpLines(const char* name, const char* valueName, const std::string& help) {
    std::string text = std::string("  ") + name;
    if (valueName != nullptr) text += std::string(" ") + valueName;
    // Example: "  --csv FILE" is 11 characters and is padded to 31. "  --start
    // YYYY-MM-DDTHH:MM:SS[.mmm]" is 35, so its help starts on the next line, after 31 spaces.
    if (text.size() < kHelpColumn) {
        text.resize(kHelpColumn, ' ');
    } else {
        text += "\n" + std::string(kHelpColumn, ' ');
    }
    for (const char c : help) {
        text += c;
        // Each newline in the help is followed by the indent, so every continuation line also
        // starts at the help column.
        if (c == '\n') text += std::string(kHelpColumn, ' ');
    }
    return text + "\n";
}

// The --help lines of every option of one group, in table order; a detector
// parameter's number shows its default in brackets.
std::string GroupHelp(ScanOptionGroup group) {
    // A default-constructed DetectorParameters supplies the bracketed defaults, read through the
    // same pointer to member the row writes through.
    const DetectorParameters defaults;
    std::string text;
    for (const ScanOptionRow& row : ScanOptionTable()) {
        if (row.group != group) continue;
        std::string help = row.help;
        if (row.parameter != nullptr && row.parameter->number != nullptr) {
            help += " [" + std::to_string(defaults.*row.parameter->number) + "]";
        }
        text += HelpLines(row.name, row.valueName, help);
        // A second form of the value, such as --shard auto, gets its own entry under the same
        // option name.
        if (row.otherValueName != nullptr) {
            text += HelpLines(row.name, row.otherValueName, row.otherHelp);
        }
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> ParseLocalIsoTime(const std::string& text) {
    std::tm tm{};
    const char* rest = strptime(text.c_str(), "%Y-%m-%d", &tm);
    // The date must be followed by T or a space before the time is read.
    if (rest == nullptr || (*rest != 'T' && *rest != ' ')) return std::nullopt;
    rest = strptime(rest + 1, "%H:%M:%S", &tm);
    if (rest == nullptr) return std::nullopt;
    int millis = 0;
    if (*rest == '.') {
        ++rest;
        int digits = 0;
        // Any number of fraction digits is read, but only the first three are kept, and shorter
        // fractions are scaled. So .5 gives 500, .05 gives 50 and .1234 gives 123. A dot with no
        // digit is refused.
        while (*rest >= '0' && *rest <= '9') {
            if (digits < 3) millis = millis * 10 + (*rest - '0');
            ++digits;
            ++rest;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) millis *= 10;
    }
    // Anything after the time, such as a zone suffix, is refused.
    if (*rest != '\0') return std::nullopt;
    tm.tm_isdst = -1;  // let the local rules decide summer time
    // Kept because mktime normalizes tm in place; the copy lets the check below see whether the
    // date moved.
    const std::tm asWritten = tm;
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime carries a day that does not exist (2024-02-30) into the next month.
    if (tm.tm_year != asWritten.tm_year || tm.tm_mon != asWritten.tm_mon ||
        tm.tm_mday != asWritten.tm_mday) {
        return std::nullopt;
    }
    // Example: 10:00:00.250 gives the seconds times 1000, plus 250.
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

std::optional<ScanOptions> ParseScanOptions(int argc, const char* const* argv, std::string* error) {
    ScanOptions o;
    // Stores the message and yields nullopt for the caller to return.
    auto fail = [&](const std::string& message) {
        *error = message;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {  // everything after it is a recording
            for (++i; i < argc; ++i) o.recordings.emplace_back(argv[i]);
            break;
        }
        const ScanOptionRow* row = FindScanOption(arg);
        if (row == nullptr) {
            // A lone "-" never gets here, because its row matched. Any other argument starting
            // with "-" is an error, and every remaining argument is a recording.
            if (arg.size() > 1 && arg[0] == '-')
                return fail("unknown option " + arg + " (see --help)");
            o.recordings.push_back(arg);
            continue;
        }
        std::string value;
        if (row->valueName != nullptr) {
            // The value is the next argument whatever it looks like, so --csv --json takes
            // "--json" as the file name. Only a missing next argument is refused, or an empty one
            // for emptyIsMissing rows.
            if (i + 1 >= argc || (row->emptyIsMissing && argv[i + 1][0] == '\0')) {
                return fail(arg + " needs " + row->needs);
            }
            value = argv[++i];
        }
        // The first refused value ends parsing with that row's message.
        if (const std::optional<std::string> why = row->apply(*row, value, o)) return fail(*why);
    }
    // --help skips every check below. --samples-per-pixel is checked next, so --list-devices and
    // --check-reference still need a valid value. Each mode then returns before the checks that do
    // not concern it.
    if (o.help) return o;
    if (o.parameters.samplesPerPixel < 1) return fail("--samples-per-pixel must be at least 1");
    if (o.listDevices) return o;
    if (o.checkReference) {
        if (o.recordings.empty()) return fail("--check-reference needs one or more references");
        return o;
    }
    if (!o.background.empty()) return fail("--background goes with --check-reference");
    // --settings can supply the reference and the device, so this requirement and the one for
    // recordings are waived with it.
    if (!o.settings && !o.Given(ParameterId::SamplePath)) {
        return fail("--reference is required (see --help)");
    }
    const bool live = o.Given(ParameterId::DeviceName);
    // Decided from the command line alone, because the --files-from list is not read until
    // TakeRecordingList.
    const bool listed = !o.recordings.empty() || !o.filesFrom.empty();
    if (live && listed) return fail("give either --device or recordings, not both");
    if (!live && !o.settings && !listed) {
        return fail("no recording given (see --help)");
    }
    if (live && !o.manifestPath.empty()) {
        return fail(std::string(o.resume ? "--resume" : "--manifest") +
                    " goes with recordings, not --device");
    }
    if (const auto why = CheckTuningOptions(o.tuning, o.settings, !listed)) {
        return fail(*why);
    }
    if (o.reconnect && listed) return fail("--reconnect goes with a live scan, not recordings");
    return o;
}

std::vector<std::string> ScanOptions::References() const {
    std::vector<std::string> all{parameters.samplePath};
    all.insert(all.end(), moreReferences.begin(), moreReferences.end());
    return all;
}

unsigned ScanOptions::Threads() const {
    // 0 can only mean --jobs was not given, since ApplyJobs accepts only 1 to 256.
    return jobs > 0 ? jobs : AllottedCpus();
}

std::string ScanOptions::ListName() const {
    if (filesFrom.empty()) return "the recordings given";
    return filesFrom == "-" ? "the list on standard input" : filesFrom;
}

std::int64_t ScanOptions::ScanStartMs() const {
    using namespace std::chrono;
    return startMs.value_or(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool TakeRecordingList(ScanOptions& o, std::string* error) {
    // The order matters: the list file is appended to the recordings given, the total is counted,
    // and only then is the shard taken. So listedRecordings counts the whole list.
    if (!o.filesFrom.empty() && !ReadFileList(o.filesFrom, &o.recordings, error)) return false;
    o.listedRecordings = o.recordings.size();
    // --shard auto is resolved here from the environment, passing shardCount (0 when --shard-count
    // was not given). A failure leaves its message in *error.
    if (o.shardAuto && !(o.shard = ShardFromEnvironment(o.shardCount, error))) return false;
    if (o.shard) o.recordings = SelectShard(o.recordings, *o.shard);
    return true;
}

std::string ScanUsage() {
    // The groups follow in a fixed order under their headings: Parameters, Inputs, Outputs,
    // Tuning. Each is built from the table on every call.
    return R"(Usage: brimlock-scan --reference REF.wav [options] RECORDING.wav...
       brimlock-scan --reference REF.wav [options] --device DESCRIPTION [--duration SECONDS]
       brimlock-scan --list-devices
       brimlock-scan --settings [--registry FILE] [options] [RECORDING.wav... | --device DESCRIPTION]
       brimlock-scan --check-reference [options] [--background FILE] REF.wav...

Finds the reference sound in recordings (or live input) with the detector's engine and
prints one line per detection event: its position, the peak similarity, the number of
reports it spans and its onset (where the reference begins, to the sample, in seconds of
the recording; live, its local time).

--reference may be given several times: every reference is looked for in the same pass,
each with reports of its own, and every event (text, JSON, CSV) names the reference it
found. The log's header lists them all; --png draws the first one's similarity.

--check-reference tells how good a template each reference is at these parameters: its
length and how much of it the analysis uses, its level against the power floor, its
energy below the high-pass corner, its autocorrelation's highest side peak (a periodic
sound matches itself there), the similarity of each pair of references, and the
similarity the engine reaches with the reference mixed into white noise (or the start
of --background FILE) from +20 dB down to -10 dB signal-to-noise ratio. It exits with 1
when it names a problem (periodic, too quiet, mostly below the corner, a confusable
pair), else 0; --json prints the same as one object.

Detector parameters (defaults in brackets):
)" + GroupHelp(ScanOptionGroup::Parameters) +
           "\nInputs:\n" + GroupHelp(ScanOptionGroup::Inputs) + "\nOutputs:\n" +
           GroupHelp(ScanOptionGroup::Outputs) + "\nScoring against annotations:\n" +
           GroupHelp(ScanOptionGroup::Tuning) +
           R"(
  Example: label the sound in Audacity, export the labels as field.txt beside field.wav,
    brimlock-scan --settings --threshold 30 --truth auto --sweep sweep.csv --plot t.png field.wav
  look at t.png, then store the threshold of the highest F1:
    brimlock-scan --settings --truth auto --apply field.wav

Capture backend: the environment variable BRIMLOCK_CAPTURE (pulse, none) [pulse].

Exit status: 0 when something was detected, 1 when nothing was, 2 on an error.
A batch run (--shard, --manifest or --resume): 0 whether or not anything was detected,
2 when a recording could not be scanned whole or an output could not be written.
)";
}
