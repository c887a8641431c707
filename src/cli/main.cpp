// brimlock-scan: the detector without a window, on recordings or a live device.
// Parses the options, dispatches to the device list or the reference check, assembles
// the outputs, runs the scan and finishes the outputs.
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_settings.h"
#include "outputs/output_sinks.h"
#include "outputs/png/png_sink.h"
#include "outputs/scan_output.h"
#include "refcheck/reference_check.h"
#include "scan/duplicate_reference.h"
#include "scan/manifest_reader.h"
#include "scan/manifest_writer.h"
#include "scan/recording_end.h"
#include "scan/refused_run.h"
#include "scan/run_scan_plan.h"
#include "scan/scan_live.h"
#include "tuning/tune_grid.h"
#include "tuning/tuning_sink.h"
#include "workflow/capture_backends.h"
#include "workflow/detection_run.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
    g_interrupted.store(true);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "brimlock-scan: %s\n", message.c_str());
    return kExitError;
}
const auto Say = [](const std::string& message) { Fail(message); };  // fail, status aside

int ListDevices() {
    std::vector<std::string> names;
    std::string error;
    if (!ListCaptureDevices(&names, &error)) return Fail(error);
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
}

// --check-reference: refuses parameters no run could take, else prints the check.
int CheckReferences(const ScanOptions& o) {
    if (const std::optional<std::string> refused = RefusedRun(o.parameters)) return Fail(*refused);
    ReferenceCheckResult result;
    std::string error;
    if (!CheckReferences(o.recordings, o.parameters, o.background, &result, &error)) {
        return Fail(error);
    }
    std::fputs(FormatReferenceCheck(result, o.outputs.json).c_str(), stdout);
    return result.problems > 0 ? kExitNothing : 0;
}

// A reference the run refuses, with the cause --check-reference names for it (too
// quiet, ...) added to the window's message, which says only that it cannot be used.
std::string WithReferenceCause(const ScanOptions& o, const std::string& error) {
    ReferenceCheckResult result;
    std::string ignored;
    if (!CheckReferences(o.References(), o.parameters, "", &result, &ignored)) return error;
    for (const ReferenceCheck& check : result.references) {
        if (check.problems.empty() || error.rfind(check.path + ": ", 0) != 0) continue;
        std::string causes;
        for (const std::string& problem : check.problems) {
            causes += (causes.empty() ? "" : "; ") + problem;
        }
        return error + " (" + causes + ")";
    }
    return error;
}

// Scans live input until --duration has passed or SIGINT or SIGTERM arrives.
int RunLive(const ScanOptions& o, const CScanReferences& references, CSignalDetector& detector,
            CScanSession& session) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    LiveScan scan{o.parameters, o.durationSeconds, [] { return g_interrupted.load(); },
                  o.outputs.json ? stderr : stdout};
    scan.reconnect = o.reconnect;
    CaptureLoss loss;
    const int status = ScanLive(scan, references, detector, session, Say, &loss);
    if (!loss.lost) return status;
    return Fail(loss.Message(o.parameters.deviceName, FormatLocalTime(loss.atMs)));
}

// Says in one line when the run has no recording to scan. With --resume, first leaves
// out the recordings the manifest holds as scanned by this scan (scanHash). False with
// *error when the manifest cannot be read.
bool TakeUnfinished(ScanOptions& o, std::uint64_t scanHash, std::string* error) {
    const std::string list = (o.shard ? "shard " + std::to_string(o.shard->index) + "/" +
                                            std::to_string(o.shard->count) + " of "
                                      : std::string()) +
                             o.ListName();
    if (o.recordings.empty()) {
        Say(list + " holds no recordings");
        return true;
    }
    if (!o.resume) return true;
    ManifestContents contents;
    if (!ReadManifest(o.manifestPath, scanHash, &contents, error)) return false;
    ResumedList left = RemainingRecordings(o.recordings, contents);
    if (left.rescanned > 0) {
        Say(o.manifestPath + ": " + std::to_string(left.rescanned) +
            " recording(s) scanned with other parameters or references; scanning again");
    }
    if (left.remaining.empty()) {
        Say(o.manifestPath + " holds every recording of " + list +
            " as scanned: nothing left to scan");
    }
    o.recordings = std::move(left.remaining);
    return true;
}

// --tune: every point of the grid scanned and swept, a row each, and the point chosen.
int RunGrid(const ScanOptions& o) {
    TuneGridInput input;
    input.base = o.parameters;
    input.recordings = o.recordings;
    input.channel = o.channel;
    input.references = o.References();
    input.options = o.tuning;
    input.jobs = o.Threads();
    input.json = o.outputs.json;
    std::string error;
    std::unique_ptr<CTuneGrid> grid = CTuneGrid::Create(std::move(input), &error);
    if (!grid) return Fail(error);
    if (!grid->Run(stdout, &error)) return Fail(error);
    return kExitDetected;
}

}  // namespace

int main(int argc, char** argv) {
    // Texts for the detection log go out in the user's charset, as the window writes
    // them; numbers keep their '.' whatever the locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    std::string error;
    auto parsed = ParseScanOptions(argc, argv, &error);
    if (!parsed) return Fail(error);
    ScanOptions o = *parsed;
    if (o.help) {
        std::fputs(ScanUsage().c_str(), stdout);
        return 0;
    }
    if (o.listDevices) return ListDevices();
    if (o.settings && !ApplyStoredSettings(o, &error)) return Fail(error);
    if (o.checkReference) return CheckReferences(o);
    // The same reference twice would report every event it finds twice.
    if (const std::optional<std::string> twice = DuplicateReference(o.References())) {
        return Fail(*twice);
    }
    CScanReferences references;  // non-WAVE references decoded for the window's loader
    if (!references.Prepare(o.References(), &error)) return Fail(error);
    const bool live = o.Live();
    if (!TakeRecordingList(o, &error)) return Fail(error);
    std::optional<ScanIdentity> identity;  // what each manifest line records the scan by
    if (!o.manifestPath.empty() &&
        !(identity = MakeScanIdentity(o.parameters, o.channel, references, &error))) {
        return Fail(error);
    }
    if (!live && !TakeUnfinished(o, identity ? identity->hash : 0, &error)) return Fail(error);
    if (!o.tuning.grid.empty()) return RunGrid(o);

    // The run is set up before any output is opened, so one that cannot start leaves
    // existing outputs as they were. A recording needs no capture system.
    std::shared_ptr<ICaptureSystem> capture;
    if (live && !(capture = CreateCaptureSystemFromEnvironment(&error))) return Fail(error);
    CSignalDetector detector(std::move(capture));
    if (!references.Load(detector, o.parameters,
                         live ? RunInput::CaptureDevice : RunInput::Recording, &error)) {
        return Fail(WithReferenceCause(o, error));
    }

    std::unique_ptr<CPngSink> png;  // the preview image (Qt Gui), placed after the log
    if (!o.pngPath.empty()) {
        png = std::make_unique<CPngSink>(o.pngPath, o.pngWidth, o.pngHeight, o.parameters);
    }
    COutputSinks outputs;
    o.outputs.events = stdout;
    if (!outputs.Open(o.outputs, references, o.parameters, live, png.get(), Say, &error)) {
        return Fail(error);
    }
    std::unique_ptr<CTuningSink> tuning;  // scores against annotations (--truth ...), last
    if (o.tuning.Active()) {
        tuning = CTuningSink::Create(o.tuning, o.recordings, o.parameters, o.outputs.json, stdout,
                                     &error);
        if (!tuning) return Fail(error);
        outputs.Add(tuning.get());
    }

    // The manifest, opened last: a line per recording as the session ends it.
    std::unique_ptr<CManifestWriter> manifest;
    if (identity) {
        manifest = std::make_unique<CManifestWriter>(*identity, o.outputs.events);
        if (!manifest->Open(o.manifestPath, &error)) return Fail(error);
    }

    CScanSession session(outputs.Sinks());
    session.SetLiveAudio(outputs.LiveAudio());
    std::optional<int> status;
    ScanPlan plan = o.Plan();
    plan.ledger = manifest.get();
    if (live) {
        status = RunLive(o, references, detector, session);
    } else if (!(status = RunScanPlan(plan, references, o.Threads(), detector, session,
                                      isatty(STDERR_FILENO) == 1, o.ScanStartMs(), Say))) {
        return kExitError;
    }
    std::vector<std::string> failures;
    if (!session.Finish(&failures)) {
        for (const std::string& failure : failures) status = Fail(failure);
    }
    if (manifest && !manifest->Close(&error)) status = Fail(error);
    // A shard or a manifested run that finds nothing has done its work.
    if (o.BatchRun() && *status == kExitNothing) status = kExitDetected;
    return *status;
}
