#include "cli/scan_options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

#include "base/leading_integer.h"
#include "workflow/app_strings.h"
#include "workflow/parameter_table.h"

namespace {

// A whole argument as a signed 32-bit decimal integer (leading white space and a
// sign allowed, nothing after the digits, nothing beyond the 32-bit range).
std::optional<std::int32_t> ParseInt32(const std::string& text) {
    const LeadingInteger parsed = ReadLeadingInteger(std::string_view(text));
    if (!parsed.hasDigits || parsed.saturated || parsed.end != text.size()) return std::nullopt;
    return parsed.value;
}

// "a file" for FILE: how a missing value is named.
std::string Article(const char* valueName) {
    std::string text = "a ";
    for (const char* c = valueName; *c != '\0'; ++c) {
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return text;
}

// One --help line of an option: its name and value, padded to the help column.
std::string HelpLine(const ParameterDescriptor& row, const std::string& rest) {
    std::string line = std::string("  ") + row.option + " " + row.optionValue;
    line.resize(std::max<std::size_t>(line.size() + 1, 31), ' ');
    return line + rest + "\n";
}

}  // namespace

std::optional<std::int64_t> ParseLocalIsoTime(const std::string& text) {
    std::tm tm{};
    const char* rest = strptime(text.c_str(), "%Y-%m-%d", &tm);
    if (rest == nullptr || (*rest != 'T' && *rest != ' ')) return std::nullopt;
    rest = strptime(rest + 1, "%H:%M:%S", &tm);
    if (rest == nullptr) return std::nullopt;
    int millis = 0;
    if (*rest == '.') {
        ++rest;
        int digits = 0;
        while (*rest >= '0' && *rest <= '9') {
            if (digits < 3) millis = millis * 10 + (*rest - '0');
            ++digits;
            ++rest;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) millis *= 10;
    }
    if (*rest != '\0') return std::nullopt;
    tm.tm_isdst = -1;  // let the local rules decide summer time
    const std::tm asWritten = tm;
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime carries a day that does not exist (2024-02-30) into the next month.
    if (tm.tm_year != asWritten.tm_year || tm.tm_mon != asWritten.tm_mon ||
        tm.tm_mday != asWritten.tm_mday) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

std::optional<ScanOptions> ParseScanOptions(int argc, const char* const* argv, std::string* error) {
    ScanOptions o;
    auto fail = [&](const std::string& message) {
        *error = message;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) -> bool {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        const ParameterDescriptor* row = nullptr;
        for (const ParameterDescriptor& r : ParameterTable()) {
            if (r.option != nullptr && arg == r.option) row = &r;
        }
        if (row != nullptr) {
            if (!value(&v)) {
                return fail(arg + (row->number != nullptr ? " needs a value"
                                                          : " needs " + Article(row->optionValue)));
            }
            if (row->id == ParameterId::SamplePath && o.Given(ParameterId::SamplePath)) {
                o.moreReferences.push_back(v);
                continue;
            }
            if (row->number != nullptr) {
                const auto n = ParseInt32(v);
                if (!n) return fail(arg + " " + v + ": " + LoadAppString(kIdsParseInteger));
                o.parameters.*row->number = *n;
            } else {
                o.parameters.*row->text = v;
            }
            o.given.insert(row->id);
            continue;
        }
        switch (ParseTuningOption(argc, argv, &i, &o.tuning, error)) {
            case TuningOptionParse::Taken:
                continue;
            case TuningOptionParse::Failed:
                return std::nullopt;
            case TuningOptionParse::NotMine:
                break;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--csv") {
            if (!value(&o.csvPath)) return fail("--csv needs a file");
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--log") {
            if (!value(&o.logPath)) return fail("--log needs a file");
        } else if (arg == "--start") {
            if (!value(&v)) return fail("--start needs a time");
            o.startMs = ParseLocalIsoTime(v);
            if (!o.startMs) {
                return fail("--start " + v + ": expected local time as YYYY-MM-DDTHH:MM:SS[.mmm]");
            }
        } else if (arg == "--list-devices") {
            o.listDevices = true;
        } else if (arg == "--duration") {
            if (!value(&v)) return fail("--duration needs seconds");
            char* end = nullptr;
            o.durationSeconds = std::strtod(v.c_str(), &end);
            // Up to about 30 years: beyond that the end time would not be representable.
            if (end == v.c_str() || *end != '\0' || !(o.durationSeconds > 0.0) ||
                !(o.durationSeconds <= 1e9)) {
                return fail("--duration " + v +
                            ": expected a positive number of seconds, at most 1e9");
            }
        } else if (arg == "--check-reference") {
            o.checkReference = true;
        } else if (arg == "--background") {
            if (!value(&o.background) || o.background.empty()) {
                return fail("--background needs a recording");
            }
        } else if (arg == "--clips") {
            if (!value(&o.clipsFolder) || o.clipsFolder.empty()) {
                return fail("--clips needs a folder");
            }
        } else if (arg == "--clip-margin") {
            if (!value(&v)) return fail("--clip-margin needs seconds");
            char* end = nullptr;
            o.clipMarginSeconds = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(o.clipMarginSeconds >= 0.0) ||
                !(o.clipMarginSeconds <= 3600.0)) {
                return fail("--clip-margin " + v + ": expected seconds from 0 to 3600");
            }
        } else if (arg == "--channel") {
            if (!value(&v)) return fail("--channel needs first, mix or a channel number");
            const std::optional<ChannelChoice> channel = ParseChannelChoice(v);
            if (!channel) return fail("--channel " + v + ": expected first, mix or N (1 = first)");
            o.channel = *channel;
        } else if (arg == "--settings") {
            o.settings = true;
        } else if (arg == "--registry") {
            if (!value(&o.registryPath)) return fail("--registry needs a file");
        } else if (arg == "--png") {
            if (!value(&o.pngPath)) return fail("--png needs a file");
        } else if (arg == "--size") {
            if (!value(&v)) return fail("--size needs WxH");
            int w = 0, h = 0;
            char x = 0, extra = 0;
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 ||
                (x != 'x' && x != 'X') || w < 1 || h < 1 || w > 16384 || h > 16384) {
                return fail("--size " + v + ": expected WxH, each 1 to 16384 pixels");
            }
            o.pngWidth = w;
            o.pngHeight = h;
        } else if (arg == "--files-from") {
            if (!value(&o.filesFrom))
                return fail("--files-from needs a file (- for standard input)");
        } else if (arg == "--shard") {
            if (!value(&v)) return fail("--shard needs K/N or auto");
            o.shardAuto = v == "auto";
            if (!o.shardAuto && !(o.shard = ParseShardChoice(v))) {
                return fail("--shard " + v + ": expected K/N with 0 <= K < N, or auto");
            }
        } else if (arg == "--jobs") {
            if (!value(&v)) return fail("--jobs needs a number");
            const auto n = ParseInt32(v);
            if (!n || *n < 1 || *n > 256) return fail("--jobs " + v + ": expected 1 to 256");
            o.jobs = static_cast<std::uint32_t>(*n);
        } else if (arg == "--shard-count") {
            if (!value(&v)) return fail("--shard-count needs a number");
            const auto n = ParseInt32(v);
            if (!n || *n < 1) return fail("--shard-count " + v + ": expected a number from 1 up");
            o.shardCount = static_cast<std::uint32_t>(*n);
        } else if (arg == "--") {
            for (++i; i < argc; ++i) o.recordings.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg + " (see --help)");
        } else {
            o.recordings.push_back(arg);
        }
    }
    if (o.help) return o;
    if (o.parameters.samplesPerPixel < 1) return fail("--samples-per-pixel must be at least 1");
    if (o.listDevices) return o;
    if (o.checkReference) {
        if (o.recordings.empty()) return fail("--check-reference needs one or more references");
        return o;
    }
    if (!o.background.empty()) return fail("--background goes with --check-reference");
    if (!o.settings && !o.Given(ParameterId::SamplePath)) {
        return fail("--reference is required (see --help)");
    }
    const bool live = o.Given(ParameterId::DeviceName);
    const bool listed = !o.recordings.empty() || !o.filesFrom.empty();
    if (live && listed) return fail("give either --device or recordings, not both");
    if (!live && !o.settings && !listed) {
        return fail("no recording given (see --help)");
    }
    if (const auto why = CheckTuningOptions(o.tuning, o.settings, !listed)) {
        return fail(*why);
    }
    if (o.tuning.Active() && !o.moreReferences.empty()) {
        return fail("--truth scores the events of one reference: give --reference once");
    }
    return o;
}

std::vector<std::string> ScanOptions::References() const {
    std::vector<std::string> all{parameters.samplePath};
    all.insert(all.end(), moreReferences.begin(), moreReferences.end());
    return all;
}

unsigned ScanOptions::Threads() const {
    if (jobs > 0) return jobs;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

OutputChoices ScanOptions::Outputs(std::FILE* events) const {
    OutputChoices choices;
    choices.events = events;
    choices.json = json;
    choices.csvPath = csvPath;
    choices.logPath = logPath;
    choices.clipsFolder = clipsFolder;
    choices.clipMarginSeconds = clipMarginSeconds;
    return choices;
}

bool TakeRecordingList(ScanOptions& o, std::string* error) {
    if (!o.filesFrom.empty() && !ReadFileList(o.filesFrom, &o.recordings, error)) return false;
    o.listedRecordings = o.recordings.size();
    if (o.shardAuto && !(o.shard = ShardFromEnvironment(o.shardCount, error))) return false;
    if (o.shard) o.recordings = SelectShard(o.recordings, *o.shard);
    return true;
}

std::string ScanUsage() {
    const DetectorParameters defaults;
    std::string numbers;
    std::string texts;
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.option == nullptr) continue;
        if (row.number != nullptr) {
            numbers += HelpLine(row, std::string(row.optionHelp) + " [" +
                                         std::to_string(defaults.*row.number) + "]");
        } else {
            texts += HelpLine(row, row.optionHelp);
        }
    }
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
)" + numbers +
           R"(
Inputs:
)" + texts +
           R"(  --duration SECONDS           end a live scan after this long (default: Ctrl-C)
  --channel first|mix|N        the channel of each recording to scan: the first, the mean
                               of all, or channel N (1 = first) [first]
  -                            as a recording: standard input, read once as a stream (so is
                               a FIFO)
  --jobs N                     scan with N threads; a long recording is cut into parts
                               and every output stays that of one thread [one per core]
  --files-from FILE            more recordings, one path a line (- reads the list from
                               standard input)
  --shard K/N                  scan only the recordings whose position in the list
                               (counting from 0) is K modulo N, so N runs share the list
  --shard auto                 K and N from a Slurm array task (SLURM_ARRAY_TASK_ID and
                               SLURM_ARRAY_TASK_COUNT) or a Kubernetes Indexed Job
                               (JOB_COMPLETION_INDEX of --shard-count N, or of
                               BRIMLOCK_SHARD_COUNT)
  --list-devices               list the capture devices, one description a line
  --settings                   take the parameters, the reference (Sample0) and the device
                               from the settings store, as Read Settings does; options given
                               explicitly override them
  --registry FILE              the registry file for --settings

Outputs:
  --json                       one JSON object per event on standard output instead of text
                               (JSON Lines, each naming its recording, so the outputs of
                               several shards can be concatenated)
  --csv FILE                   one row per report: index, position of its last position (s),
                               minimum and maximum similarity, detected, weak, and the onset
                               of its most similar lag (s, and sample at the recording's rate)
  --log FILE                   append the run header and one entry per detected report in
                               the detection log's format
  --start YYYY-MM-DDTHH:MM:SS[.mmm]
                               local time of the recording's start for --log entries
                               (default: when the scan started)
  --png FILE                   write the preview graph as the window would draw it
  --size WxH                   size of that image in pixels (default: the window's preview)
  --clips DIR                  for every event, a WAV of the recording from the onset less
                               the margin to the end of the reference's used length plus the
                               margin, at the recording's own rate, channels and sample format:
                               DIR/<recording>_<hh-mm-ss.mmm>_<percent>.wav (with several
                               references, _<reference> before .wav; never replacing a
                               file: _2, _3, ... are added); live, from the captured audio
                               as DIR/<device>_<local time of day>_<percent>.wav
  --clip-margin SECONDS        before and after each clip's sound [0.5]
  --help                       this text

)" + TuningUsage() +
           R"(
Capture backend: the environment variable BRIMLOCK_CAPTURE (pulse, none) [pulse].

Exit status: 0 when something was detected, 1 when nothing was, 2 on an error.
)";
}
