#pragma once
// Command line of brimlock-scan: the detector's parameters (named by the parameter
// table), the inputs and the outputs.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "detector/detector_parameters.h"
#include "outputs/output_sinks.h"
#include "recording/channel_choice.h"
#include "scan/recording_list.h"
#include "scan/scan_plan.h"
#include "tuning/tuning_options.h"

struct ScanOptions {
    // The parameters; defaults are those of a fresh detector window. deviceName is the
    // live device (--device) and samplePath the reference (--reference).
    DetectorParameters parameters;
    std::set<ParameterId> given;  // parameters given explicitly; they override --settings
    // --reference given again: the further references, in order. Each is looked for in
    // the same pass and every event names the one it found.
    std::vector<std::string> moreReferences;

    std::vector<std::string> recordings;  // recordings to scan, in order ("-": standard input)
    std::string filesFrom;                // --files-from: more recordings, one a line
    std::optional<ShardChoice> shard;     // --shard K/N: scan only that part of the list
    bool shardAuto = false;               // --shard auto: K and N from the cluster's job
    std::uint32_t shardCount = 0;         // --shard-count: N for a Kubernetes Indexed Job
    // Entries of the whole list before the shard is taken (set when the list is read):
    // outputs name recordings when there are several, whichever shard a run scans.
    std::size_t listedRecordings = 0;
    // --manifest FILE (or --resume FILE): one JSON line per recording as it ends.
    std::string manifestPath;
    bool resume = false;  // --resume: skip what the manifest holds as scanned, as now
    // --jobs: threads scanning recordings (a long one is cut into parts); 0 = one per
    // CPU this process may use (see Threads). Outputs are the same whatever the number.
    std::uint32_t jobs = 0;
    ChannelChoice channel;  // --channel: which channel of each recording

    // --json, --csv, --log, --clips, --clip-margin (events: set by main). --json also
    // gives the reference check and the scores as JSON.
    OutputChoices outputs;
    std::optional<std::int64_t> startMs;  // --start: local time of the recording's start, ms

    bool listDevices = false;      // list capture devices and exit
    double durationSeconds = 0.0;  // live scan length; 0 = until interrupted
    bool reconnect = false;        // --reconnect: a live scan rides out a lost server

    bool settings = false;     // take parameters, reference and device from the store
    std::string registryPath;  // registry file for --settings

    bool checkReference = false;  // --check-reference: the recordings are references to check
    std::string background;       // --background: the check's noise instead of white noise

    std::string pngPath;  // write the preview image here, when set
    int pngWidth = 0;     // 0 = the dialog's starting preview size
    int pngHeight = 0;

    TuningOptions tuning;  // --truth, --tolerance, --sweep, --plot, --apply

    bool help = false;

    bool Given(ParameterId id) const { return given.count(id) != 0; }
    // Every reference, the first (parameters.samplePath) first.
    std::vector<std::string> References() const;
    // No recordings at all, on the command line or in a list: a live scan of --device.
    bool Live() const { return recordings.empty() && filesFrom.empty(); }
    // Threads scanning recordings: --jobs, else one per CPU this process may keep busy
    // (AllottedCpus: its affinity mask, its cgroup's quota, SLURM_CPUS_PER_TASK).
    unsigned Threads() const;
    // --start, else now: the local time of the recordings' start, ms since the epoch.
    std::int64_t ScanStartMs() const;
    // A batch run (--shard, --manifest or --resume): finding nothing is no failure, so
    // its exit status is 0 unless a recording or an output failed.
    bool BatchRun() const { return shard || shardAuto || !manifestPath.empty(); }
    // How messages name the list the recordings came from: the --files-from file,
    // "the list on standard input", or "the recordings given".
    std::string ListName() const;
    // What a scan of the recordings needs.
    ScanPlan Plan() const { return {parameters, recordings, listedRecordings, channel}; }
};

// Parses argv[1 ..]. On failure returns nullopt and sets *error to a one-line message.
std::optional<ScanOptions> ParseScanOptions(int argc, const char* const* argv, std::string* error);

// Makes o.recordings the list this run scans: those given, then those of --files-from,
// and of these the shard --shard names (listedRecordings counts the whole list). False
// with *error when the list cannot be read or the cluster's shard cannot be told.
bool TakeRecordingList(ScanOptions& o, std::string* error);

// The --help text.
std::string ScanUsage();

// Parses "YYYY-MM-DDTHH:MM:SS[.mmm]" (or a space for T) as local time; ms since the epoch.
std::optional<std::int64_t> ParseLocalIsoTime(const std::string& text);
