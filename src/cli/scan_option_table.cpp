/*
 * Builds the single table of brimlock-scan options and the row lookup that the parser uses.
 * MakeTable first adds one row for each ParameterTable() entry that names an option. All of these
 * rows share ApplyParameter, which writes through the entry's pointer to member. Then come the
 * fixed rows of OtherRows, then TuningOptionRows. ScanOptionTable builds this once into a
 * function-local static and returns a span over it, and FindScanOption searches that span. Each
 * Apply function checks one value and stores it in ScanOptions, returning a message for a bad
 * value and nullopt otherwise, so the caller can stop at the first refusal.
 */
#include "cli/scan_option_table.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/leading_integer.h"
#include "cli/option_values.h"
#include "cli/scan_options.h"
#include "cli/tuning_option_rows.h"
#include "workflow/app_strings.h"
#include "workflow/parameter_table.h"

namespace {

using Group = ScanOptionGroup;
using Result = std::optional<std::string>;

// A whole argument as a signed 32-bit decimal integer (leading white space and a
// sign allowed, nothing after the digits, nothing beyond the 32-bit range).
std::optional<std::int32_t> ParseInt32(const std::string& text) {
    const LeadingInteger parsed = ReadLeadingInteger(std::string_view(text));
    // There are three ways to refuse: no digit at all (empty, or a lone sign), a value past the
    // 32-bit range (saturated), or anything left after the digits. So "12" gives 12, while "12x",
    // "" and "3000000000" give nullopt.
    if (!parsed.hasDigits || parsed.saturated || parsed.end != text.size()) return std::nullopt;
    return parsed.value;
}

// "a file" for FILE: how a missing value of a text parameter is named.
std::string Article(const char* valueName) {
    std::string text = "a ";
    for (const char* c = valueName; *c != '\0'; ++c) {
        // Lower-cases each byte of the value name after "a ", so FILE gives "a file". The cast to
        // unsigned char keeps tolower defined for bytes above 127.
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return text;
}

// A detector parameter; --reference given again adds a further reference.
Result ApplyParameter(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const ParameterDescriptor& p = *row.parameter;
    // The first --reference falls through, sets samplePath and marks it as given. Only a later
    // one, arriving once SamplePath is in given, lands here. Example: --reference a.wav
    // --reference b.wav leaves samplePath as a.wav and moreReferences as {b.wav}.
    if (p.id == ParameterId::SamplePath && o.Given(ParameterId::SamplePath)) {
        o.moreReferences.push_back(value);
        return std::nullopt;
    }
    // A descriptor sets either a number member or a text member. A numeric value must parse whole
    // as a 32-bit integer, or the message names the option and the value, followed by the app
    // string.
    if (p.number != nullptr) {
        const auto n = ParseInt32(value);
        if (!n) return std::string(row.name) + " " + value + ": " + LoadAppString(kIdsParseInteger);
        // Writes through the pointer to member, so the descriptor decides which field of
        // parameters this row fills.
        o.parameters.*p.number = *n;
    } else {
        o.parameters.*p.text = value;
    }
    // Recorded so that explicit values override --settings, and so that a repeated --reference is
    // routed to moreReferences above.
    o.given.insert(p.id);
    return std::nullopt;
}

Result ApplyDuration(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const auto seconds = ParseNumber(value);
    // Up to about 30 years: beyond that the end time would not be representable.
    if (!seconds || !(*seconds > 0.0) || !(*seconds <= 1e9)) {
        return Refuse(row, value, "expected a positive number of seconds, at most 1e9");
    }
    o.durationSeconds = *seconds;
    return std::nullopt;
}

Result ApplyChannel(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const std::optional<ChannelChoice> channel = ParseChannelChoice(value);
    if (!channel) return Refuse(row, value, "expected first, mix or N (1 = first)");
    o.channel = *channel;
    return std::nullopt;
}

Result ApplyJobs(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const auto n = ParseInt32(value);
    // Only 1 to 256 is accepted here, so 0, the default, stays the marker for one thread per CPU
    // in ScanOptions::Threads.
    if (!n || *n < 1 || *n > 256) return Refuse(row, value, "expected 1 to 256");
    o.jobs = static_cast<std::uint32_t>(*n);
    return std::nullopt;
}

Result ApplyShard(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    o.shardAuto = value == "auto";
    // "auto" only sets shardAuto and leaves shard untouched, to be filled from the environment by
    // TakeRecordingList. Any other value is parsed and stored in shard by the assignment inside
    // the condition, and a nullopt result is refused.
    if (!o.shardAuto && !(o.shard = ParseShardChoice(value))) {
        return Refuse(row, value, "expected K/N with 0 <= K < N, or auto");
    }
    return std::nullopt;
}

Result ApplyShardCount(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const auto n = ParseInt32(value);
    // There is no upper bound, only "at least 1". So 0 and negatives are refused before the cast
    // to unsigned, which therefore cannot wrap.
    if (!n || *n < 1) return Refuse(row, value, "expected a number from 1 up");
    o.shardCount = static_cast<std::uint32_t>(*n);
    return std::nullopt;
}

// --manifest FILE and --resume FILE name one file: the manifest appended to.
Result ApplyManifest(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    // --manifest and --resume both write manifestPath. A repeat naming the same file is accepted,
    // and a different file is refused. Example: --manifest m.jsonl --resume m.jsonl sets resume,
    // while --manifest a --resume b stops at b.
    if (!o.manifestPath.empty() && o.manifestPath != value) {
        return std::string(row.name) + " " + value + ": --manifest and --resume name one file, " +
               o.manifestPath + " already";
    }
    o.manifestPath = value;
    // Compared by row name because both rows share this function. resume is never cleared, so
    // --resume followed by --manifest of the same file still resumes.
    if (std::string_view(row.name) == "--resume") o.resume = true;
    return std::nullopt;
}

Result ApplyStart(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    // The parse result is stored before it is tested, so a refused time leaves startMs empty.
    o.startMs = ParseLocalIsoTime(value);
    if (!o.startMs) return Refuse(row, value, "expected local time as YYYY-MM-DDTHH:MM:SS[.mmm]");
    return std::nullopt;
}

// --size WxH, each side 1 to 16384 pixels.
Result ApplySize(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // sscanf returns 3 only when width, separator and height are read and no character follows.
    // "640x480" gives 3, "640x480p" gives 4 and "640" gives 1. A space used as the separator is
    // read by %c and refused as neither x nor X.
    if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') ||
        w < 1 || h < 1 || w > 16384 || h > 16384) {
        return Refuse(row, value, "expected WxH, each 1 to 16384 pixels");
    }
    o.pngWidth = w;
    o.pngHeight = h;
    return std::nullopt;
}

Result ApplyClipMargin(const ScanOptionRow& row, const std::string& value, ScanOptions& o) {
    const auto seconds = ParseNumber(value);
    // As with --duration, the negated comparisons turn away NaN. Unlike --duration, 0 is allowed,
    // so a clip can have no margin at all.
    if (!seconds || !(*seconds >= 0.0) || !(*seconds <= 3600.0)) {
        return Refuse(row, value, "expected seconds from 0 to 3600");
    }
    o.outputs.clipMarginSeconds = *seconds;
    return std::nullopt;
}

// The rows of the options that are no detector parameter, in --help order per group.
std::vector<ScanOptionRow> OtherRows() {
    // Rows without a valueName take no value, and their apply ignores the empty string it is
    // given. --resume, --background, --manifest and --clips set emptyIsMissing, so an empty
    // argument is refused as a missing value.
    return {
        {.name = "--duration",
         .valueName = "SECONDS",
         .group = Group::Inputs,
         .help = "end a live scan after this long (default: Ctrl-C)",
         .needs = "seconds",
         .apply = ApplyDuration},
        {.name = "--reconnect",
         .group = Group::Inputs,
         .help = "live: when the sound server or the device goes away, declare\n"
                 "the gap, try again (0.1 s, doubling up to 3 s) and carry on once\n"
                 "it is back; the run ends at --duration or on a signal",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             o.reconnect = true;
             return std::nullopt;
         }},
        {.name = "--channel",
         .valueName = "first|mix|N",
         .group = Group::Inputs,
         .help = "the channel of each recording to scan: the first, the mean\n"
                 "of all, or channel N (1 = first) [first]",
         .needs = "first, mix or a channel number",
         .apply = ApplyChannel},
        {.name = "-",
         .group = Group::Inputs,
         .help = "as a recording: standard input, read once as a stream (so is\n"
                 "a FIFO)",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             // Each bare "-" adds one more standard-input entry. FindScanOption matches "-" to
             // this row, so the parser's unknown-option test never sees it.
             o.recordings.emplace_back("-");
             return std::nullopt;
         }},
        {.name = "--jobs",
         .valueName = "N",
         .group = Group::Inputs,
         .help = "scan with N threads; a long recording is cut into parts\n"
                 "and every output stays that of one thread [one per CPU\n"
                 "this process may use: its affinity, cgroup quota and\n"
                 "SLURM_CPUS_PER_TASK]",
         .needs = "a number",
         .apply = ApplyJobs},
        {.name = "--files-from",
         .valueName = "FILE",
         .group = Group::Inputs,
         .help = "more recordings, one path a line (- reads the list from\n"
                 "standard input)",
         .needs = "a file (- for standard input)",
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             // A later --files-from replaces an earlier one, so only the last list is read. The
             // same last-wins rule holds for the other path options below.
             o.filesFrom = value;
             return std::nullopt;
         }},
        {.name = "--shard",
         .valueName = "K/N",
         .group = Group::Inputs,
         .help = "scan only the recordings whose position in the list\n"
                 "(counting from 0) is K modulo N, so N runs share the list",
         .otherValueName = "auto",
         .otherHelp = "K and N from a Slurm array task (SLURM_ARRAY_TASK_ID and\n"
                      "SLURM_ARRAY_TASK_COUNT) or a Kubernetes Indexed Job\n"
                      "(JOB_COMPLETION_INDEX of --shard-count N, or of\n"
                      "BRIMLOCK_SHARD_COUNT)",
         .needs = "K/N or auto",
         .apply = ApplyShard},
        {.name = "--shard-count",
         .valueName = "N",
         .group = Group::Inputs,
         .help = "with --shard auto: N shards, the task's index (Slurm's array\n"
                 "task ID, or JOB_COMPLETION_INDEX) being K",
         .needs = "a number",
         .apply = ApplyShardCount},
        {.name = "--resume",
         .valueName = "FILE",
         .group = Group::Inputs,
         .help = "skip the recordings the manifest FILE holds as scanned with\n"
                 "the same parameters and references, and append to FILE as\n"
                 "--manifest does; a missing FILE is an empty one, so a job\n"
                 "re-submitted with the same command scans only what is missing",
         .needs = "a file",
         .emptyIsMissing = true,
         .apply = ApplyManifest},
        {.name = "--list-devices",
         .group = Group::Inputs,
         .help = "list the capture devices, one description a line",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             o.listDevices = true;
             return std::nullopt;
         }},
        {.name = "--settings",
         .group = Group::Inputs,
         .help = "take the parameters, the reference (Sample0) and the device\n"
                 "from the settings store, as Read Settings does; options given\n"
                 "explicitly override them",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             o.settings = true;
             return std::nullopt;
         }},
        {.name = "--registry",
         .valueName = "FILE",
         .group = Group::Inputs,
         .help = "the registry file for --settings",
         .needs = "a file",
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.registryPath = value;
             return std::nullopt;
         }},
        {.name = "--check-reference",
         .group = Group::Inputs,
         .help = "tell how good a template each recording is as a reference\n"
                 "instead of scanning (see above)",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             o.checkReference = true;
             return std::nullopt;
         }},
        {.name = "--background",
         .valueName = "FILE",
         .group = Group::Inputs,
         .help = "with --check-reference: the noise each reference is mixed\n"
                 "into instead of white noise",
         .needs = "a recording",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.background = value;
             return std::nullopt;
         }},
        {.name = "--json",
         .group = Group::Outputs,
         .help = "one JSON object per event on standard output instead of text\n"
                 "(JSON Lines, each naming its recording, so the outputs of\n"
                 "several shards can be concatenated)",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             o.outputs.json = true;
             return std::nullopt;
         }},
        {.name = "--csv",
         .valueName = "FILE",
         .group = Group::Outputs,
         .help = "one row per report: index, position of its last position (s),\n"
                 "minimum and maximum similarity, detected, weak, and the onset\n"
                 "of its most similar lag (s, and sample at the recording's rate)",
         .needs = "a file",
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.outputs.csvPath = value;
             return std::nullopt;
         }},
        {.name = "--log",
         .valueName = "FILE",
         .group = Group::Outputs,
         .help = "append the run header and one entry per detected report in\n"
                 "the detection log's format",
         .needs = "a file",
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.outputs.logPath = value;
             return std::nullopt;
         }},
        {.name = "--manifest",
         .valueName = "FILE",
         .group = Group::Outputs,
         .help = "append one JSON line per recording as it ends, in list order:\n"
                 "path, outcome (scanned, damaged with the byte counts,\n"
                 "unreadable with the cause), duration_seconds, frames at the\n"
                 "detection rate, events, and the scan's parameters and the\n"
                 "references' FNV-1a 64 hashes; a killed run leaves the whole\n"
                 "lines of the recordings it finished",
         .needs = "a file",
         .emptyIsMissing = true,
         .apply = ApplyManifest},
        {.name = "--start",
         .valueName = "YYYY-MM-DDTHH:MM:SS[.mmm]",
         .group = Group::Outputs,
         .help = "local time of the recording's start for --log entries\n"
                 "(default: when the scan started)",
         .needs = "a time",
         .apply = ApplyStart},
        {.name = "--png",
         .valueName = "FILE",
         .group = Group::Outputs,
         .help = "write the preview graph as the window would draw it",
         .needs = "a file",
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.pngPath = value;
             return std::nullopt;
         }},
        {.name = "--size",
         .valueName = "WxH",
         .group = Group::Outputs,
         .help = "size of that image in pixels (default: the window's preview)",
         .needs = "WxH",
         .apply = ApplySize},
        {.name = "--clips",
         .valueName = "DIR",
         .group = Group::Outputs,
         .help = "for every event, a WAV of the recording from the onset less\n"
                 "the margin to the end of the reference's used length plus the\n"
                 "margin, at the recording's own rate, channels and sample format:\n"
                 "DIR/<recording>_<hh-mm-ss.mmm>_<percent>.wav (with several\n"
                 "references, _<reference> before .wav; never replacing a\n"
                 "file: _2, _3, ... are added); live, from the captured audio\n"
                 "as DIR/<device>_<local time of day>_<percent>.wav",
         .needs = "a folder",
         .emptyIsMissing = true,
         .apply = [](const ScanOptionRow&, const std::string& value, ScanOptions& o) -> Result {
             o.outputs.clipsFolder = value;
             return std::nullopt;
         }},
        {.name = "--clip-margin",
         .valueName = "SECONDS",
         .group = Group::Outputs,
         .help = "before and after each clip's sound [0.5]",
         .needs = "seconds",
         .apply = ApplyClipMargin},
        {.name = "--help",
         .alias = "-h",
         .group = Group::Outputs,
         .help = "this text",
         .apply = [](const ScanOptionRow&, const std::string&, ScanOptions& o) -> Result {
             // Its alias -h reaches this same row through FindScanOption's alias test.
             o.help = true;
             return std::nullopt;
         }},
    };
}

std::vector<ScanOptionRow> MakeTable() {
    std::vector<ScanOptionRow> rows;
    for (const ParameterDescriptor& p : ParameterTable()) {
        // A descriptor without an option name is a parameter the command line cannot set, and it
        // gets no row.
        if (p.option == nullptr) continue;
        // Numeric parameters go to the Parameters group, where GroupHelp appends their default.
        // Text parameters are listed under Inputs, and their "needs" comes from the value name,
        // e.g. FILE gives "needs a file".
        rows.push_back({.name = p.option,
                        .valueName = p.optionValue,
                        .group = p.number != nullptr ? Group::Parameters : Group::Inputs,
                        .help = p.optionHelp,
                        .needs = p.number != nullptr ? "a value" : Article(p.optionValue),
                        .apply = ApplyParameter,
                        .parameter = &p});
    }
    // Parameter rows first, then OtherRows, then TuningOptionRows. --help keeps this order within
    // each group, and FindScanOption returns the first match in it.
    for (ScanOptionRow& row : OtherRows()) rows.push_back(std::move(row));
    for (ScanOptionRow& row : TuningOptionRows()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace

std::span<const ScanOptionRow> ScanOptionTable() {
    // The static is built once, on the first call, and its initialization is thread-safe. The
    // returned span views this vector, so it stays valid for the life of the program.
    static const std::vector<ScanOptionRow> table = MakeTable();
    return table;
}

const ScanOptionRow* FindScanOption(const std::string& name) {
    // A linear search in table order with exact matching of name or alias. So "--csv=x" matches
    // nothing, and the parser reports it as an unknown option.
    for (const ScanOptionRow& row : ScanOptionTable()) {
        if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
    }
    return nullptr;
}
