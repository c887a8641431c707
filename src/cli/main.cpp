// brimlock-scan: the detector without a window, on recordings or a live device.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_settings.h"
#include "detector/signal_detector.h"
#include "outputs/clip_sink.h"
#include "outputs/csv_sink.h"
#include "outputs/json_sink.h"
#include "outputs/log_sink.h"
#include "outputs/png/png_sink.h"
#include "outputs/scan_output.h"
#include "outputs/text_sink.h"
#include "recording/recording_stream.h"
#include "recording/sound_file_reader.h"
#include "refcheck/reference_check.h"
#include "registry/registry_path.h"
#include "scan/live_audio.h"
#include "scan/parallel_scan.h"
#include "scan/recording_end.h"
#include "scan/recording_source.h"
#include "scan/scan_progress.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "scan/setup_messages.h"
#include "tuning/tuning_sink.h"
#include "workflow/app_strings.h"
#include "workflow/capture_backends.h"
#include "workflow/detection_run.h"
#include "workflow/parameter_table.h"
#include "workflow/settings_store.h"

namespace {

// Bytes per ProcessBlock call: one capture period, as the capture thread hands them over.
constexpr std::size_t kPeriodBytes = 4096;

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
    g_interrupted.store(true);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "brimlock-scan: %s\n", message.c_str());
    return kExitError;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The length of the recordings in seconds, for the progress bar: streams are left out
// (opening them would use them up).
double RecordingSeconds(const ScanOptions& o) {
    const DetectorParameters& p = o.parameters;
    double total = 0.0;
    for (const std::string& path : o.recordings) {
        if (CSoundFileReader::IsStreamPath(path)) continue;
        CRecordingStream probe;
        std::string ignored;
        if (probe.Open(path, static_cast<std::uint32_t>(std::max(p.sampleRate, 1)),
                       static_cast<std::uint32_t>(std::max(p.lowPassFilterSize, 1)), o.channel,
                       &ignored)) {
            total += probe.SourceSeconds();
        }
    }
    return total;
}

unsigned OnlineCores() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

// detector: set up for a recording (it is set up again for each one).
int ScanRecordings(const ScanOptions& o, const CScanReferences& references,
                   CSignalDetector& detector, CScanSession& session) {
    detector.SetReportReceiver(&session);
    const DetectorParameters& p = o.parameters;

    // Recordings longer than a few seconds in all get a progress bar on a terminal.
    CScanProgress progress(isatty(STDERR_FILENO) == 1 && RecordingSeconds(o) > 5.0);

    const std::int64_t scanStart = o.startMs.value_or(NowMs());
    int status = kExitNothing;
    std::vector<std::uint8_t> period(kPeriodBytes);
    for (const std::string& path : o.recordings) {
        std::string error;
        // A fresh set-up per recording: the window, filter and report state start
        // again, as they do for a new run of the window.
        if (!references.Load(detector, p, RunInput::Recording, &error)) {
            progress.Clear();
            return Fail(error);
        }
        CRecordingStream stream;
        if (!stream.Open(path, static_cast<std::uint32_t>(p.sampleRate),
                         static_cast<std::uint32_t>(p.lowPassFilterSize), o.channel, &error)) {
            progress.Clear();
            Fail(path + ": " + error);
            status = kExitError;
            continue;
        }
        StartDetectionRun(detector, RunInput::Recording);
        session.BeginSource(RecordingSource(path, o.listedRecordings > 1, p, stream,
                                            references.Described(detector)),
                            scanStart);
        RecordingEnd end{path};
        const std::uint64_t eventsBefore = session.Events();
        std::size_t got = 0;
        while (stream.Read(period.data(), period.size(), &got, &end.readError) && got > 0) {
            end.deliveredBytes += got;
            detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
            progress.Show(path, stream.Progress());
        }
        end.damage = stream.Damage();
        status = EndRecording(end, p.sampleRate, eventsBefore, status, session, progress,
                              [](const std::string& message) { Fail(message); });
    }
    progress.Clear();
    return status;
}

// detector: set up for the capture device the parameters name.
int ScanLive(const ScanOptions& o, const CScanReferences& references, CSignalDetector& detector,
             CScanSession& session) {
    detector.SetReportReceiver(&session);
    const DetectorParameters& p = o.parameters;
    ScanSource source;
    source.name = p.deviceName;
    source.live = true;
    source.parameters = p;
    source.references = references.Described(detector);
    session.BeginSource(source, NowMs());

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (StartDetectionRun(detector, RunInput::CaptureDevice) != RunSetup::Ready) {
        detector.StopCapture();
        return Fail(MessageLine(RunSetupMessageId(RunSetup::StartFailed)));
    }
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(o.durationSeconds * 1000.0));
    HRESULT failure = S_OK;
    std::int64_t failedAt = 0;
    bool failed = false;
    while (!g_interrupted.load() && !(failed = session.CaptureFailed(&failure, &failedAt))) {
        if (o.durationSeconds > 0.0 && std::chrono::steady_clock::now() >= until) break;
        session.DrainQueue(100);
    }
    detector.StopCapture();
    session.DrainQueue(0);
    session.EndSource(static_cast<double>(detector.BytesHanded() / 2) / p.sampleRate);
    std::FILE* summary = o.json ? stderr : stdout;
    std::fprintf(summary, "%llu reports, %llu lost periods\n",
                 static_cast<unsigned long long>(session.Reports()),
                 static_cast<unsigned long long>(detector.LostPeriods()));
    if (failed) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure));
        return Fail(p.deviceName + ": capture stopped at " + FormatLocalTime(failedAt) +
                    ": the sound server or the device is gone (" + code + ")");
    }
    return session.Events() > 0 ? kExitDetected : kExitNothing;
}

int ListDevices() {
    std::string error;
    std::shared_ptr<ICaptureSystem> capture = CreateCaptureSystemFromEnvironment(&error);
    if (!capture) return Fail(error);
    std::vector<std::string> names;
    const HRESULT listed =
        capture->EnumerateDevices([&names](const std::string&, const std::string& d) {
            names.push_back(d);
            return true;
        });
    if (Failed(listed)) {
        return Fail("no sound server answers, so there are no capture devices to list");
    }
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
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
    if (o.checkReference) {
        const DetectorParameters& p = o.parameters;
        if (FirstBrokenDetectorRule(p) ||
            DetectorMemoryBytes(static_cast<std::uint32_t>(p.analysisDigit),
                                static_cast<std::uint32_t>(p.lowPassFilterSize)) >
                DetectorMemoryBudget()) {
            return Fail(MessageLine(RunSetupMessageId(RunSetup::InvalidParameters)) + " (" +
                        RefusedParameter(p) + ")");
        }
        ReferenceCheckResult result;
        if (!CheckReferences(o.recordings, o.parameters, o.background, &result, &error)) {
            return Fail(error);
        }
        std::fputs(FormatReferenceCheck(result, o.json).c_str(), stdout);
        return result.problems > 0 ? kExitNothing : 0;
    }
    CScanReferences references;  // non-WAVE references decoded for the window's loader
    if (!references.Prepare(o.References(), &error)) return Fail(error);
    // A live scan has no recordings at all; otherwise the whole list, then this run's
    // shard of it.
    const bool live = o.recordings.empty() && o.filesFrom.empty();
    if (!o.filesFrom.empty() && !ReadFileList(o.filesFrom, &o.recordings, &error)) {
        return Fail(error);
    }
    o.listedRecordings = o.recordings.size();
    if (o.shardAuto && !(o.shard = ShardFromEnvironment(o.shardCount, &error))) return Fail(error);
    if (o.shard) o.recordings = SelectShard(o.recordings, *o.shard);

    // The run is set up before any output is opened, so one that cannot start leaves
    // existing outputs as they were.
    std::shared_ptr<ICaptureSystem> capture;
    if (live) {
        capture = CreateCaptureSystemFromEnvironment(&error);
        if (!capture) return Fail(error);
    }
    CSignalDetector detector(std::move(capture));  // a recording needs no capture system
    if (!references.Load(detector, o.parameters,
                         live ? RunInput::CaptureDevice : RunInput::Recording, &error)) {
        return Fail(error);
    }

    std::unique_ptr<CPngSink> png;
    if (!o.pngPath.empty()) {
        png = std::make_unique<CPngSink>(o.pngPath, o.pngWidth, o.pngHeight, o.parameters);
    }

    // The outputs, in the order they are finished.
    CTextSink text(stdout);
    CJsonSink json(stdout);
    std::vector<IScanSink*> sinks{o.json ? static_cast<IScanSink*>(&json) : &text};
    CCsvSink csv;
    if (!o.csvPath.empty()) {
        if (!csv.Open(o.csvPath, references.Count() > 1, &error)) return Fail(error);
        sinks.push_back(&csv);
    }
    std::unique_ptr<CLogSink> log;
    if (!o.logPath.empty()) {
        log = std::make_unique<CLogSink>(o.logPath);
        sinks.push_back(log.get());
    }
    if (png) sinks.push_back(png.get());
    std::unique_ptr<CClipSink> clips;
    std::unique_ptr<CLiveAudio> liveAudio;  // live input kept for clips
    if (!o.clipsFolder.empty()) {
        // The analysis uses each reference's first interval at most.
        const double interval =
            static_cast<double>(std::uint64_t{1} << o.parameters.analysisDigit) /
            o.parameters.sampleRate;
        std::vector<double> used;
        for (std::size_t i = 0; i < references.Count(); ++i) {
            used.push_back(std::min(CClipSink::SoundSeconds(references.LoaderPath(i)), interval));
        }
        clips = std::make_unique<CClipSink>(o.clipsFolder, o.clipMarginSeconds, std::move(used),
                                            [](const std::string& message) { Fail(message); });
        sinks.push_back(clips.get());
        if (live) {
            // The last seconds of live input, for cutting clips once an event closes
            // (which takes a few reports after its sound).
            constexpr double kEventSlackSeconds = 30.0;
            const std::size_t values =
                clips->LiveValuesNeeded(o.parameters.sampleRate, kEventSlackSeconds);
            liveAudio = std::make_unique<CLiveAudio>(values);
            if (!liveAudio->Ready()) {
                std::string message = "--clips: no memory to keep ";
                message += std::to_string(values);
                message += " values of live input";
                return Fail(message);
            }
            clips->SetLiveAudio(liveAudio.get());
        }
    }
    std::unique_ptr<CTuningSink> tuning;  // scores against annotations (--truth ...), last
    if (o.tuning.Active()) {
        tuning = CTuningSink::Create(o.tuning, o.recordings, o.parameters, o.json, stdout, &error);
        if (!tuning) return Fail(error);
        sinks.push_back(tuning.get());
    }

    CScanSession session(sinks);
    session.SetLiveAudio(liveAudio.get());
    const unsigned jobs = o.jobs > 0 ? o.jobs : OnlineCores();
    int status = 0;
    if (live) {
        status = ScanLive(o, references, detector, session);
    } else if (jobs > 1) {
        const ScanPlan plan{o.parameters, o.recordings, o.listedRecordings, o.channel};
        CParallelScan parallel(plan, references, jobs, &error);
        if (!parallel.Ready()) return Fail(error);
        CScanProgress progress(isatty(STDERR_FILENO) == 1 && RecordingSeconds(o) > 5.0);
        status = parallel.Run(session, progress, o.startMs.value_or(NowMs()),
                              [](const std::string& message) { Fail(message); });
    } else {
        status = ScanRecordings(o, references, detector, session);
    }
    std::vector<std::string> failures;
    if (!session.Finish(&failures)) {
        for (const std::string& failure : failures) status = Fail(failure);
    }
    return status;
}
