// brimlock-scan: the detector without a window, on recordings or a live device.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "cli/preview_png.h"
#include "cli/recording_stream.h"
#include "cli/scan_options.h"
#include "cli/scan_output.h"
#include "cli/scan_session.h"
#include "detector/signal_detector.h"
#include "preview/columns_per_interval.h"
#include "registry/registry_path.h"
#include "workflow/capture_backends.h"
#include "workflow/detection_log.h"
#include "workflow/settings_store.h"

namespace {

constexpr int kExitDetected = 0;
constexpr int kExitNothing = 1;
constexpr int kExitError = 2;

// Bytes per ProcessBlock call: one capture period, as the capture thread hands them over.
constexpr std::size_t kPeriodBytes = 4096;

// The messages the window shows for the same failures.
constexpr const char* kNoDevice = "Can not find specified device.";
constexpr const char* kBadParameters = "Some parameters are not valid.";
constexpr const char* kBadSample =
    "Can not load sample file or selected inetrval is not suitable for detection.";
constexpr const char* kStartFailed = "Failed to start detection.";

// The device name that recordings are replayed through.
constexpr const char* kReplayDevice = "Recording";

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

// Applies the parameters and loads the reference; false with the window's message.
bool Configure(CSignalDetector& detector, const ScanOptions& o, const std::string& device,
               std::string* error) {
    detector.m_lagsPerReport = o.samplesPerPixel;
    if (!detector.SelectDevice(device)) {
        *error = std::string(kNoDevice) + " (" + device + ")";
        return false;
    }
    // The detector takes unsigned values: a negative one can never be valid.
    const bool negative = o.sampleRate < 0 || o.analysisDigit < 0 || o.threshold < 0 ||
                          o.lowFrequency < 0 || o.lowPassFilterSize < 0 || o.powerRecalcRate < 0;
    if (negative || !detector.SetParameters(static_cast<std::uint32_t>(o.sampleRate),
                                            static_cast<std::uint32_t>(o.analysisDigit),
                                            static_cast<std::uint32_t>(o.threshold),
                                            static_cast<std::uint32_t>(o.lowFrequency),
                                            static_cast<std::uint32_t>(o.lowPassFilterSize),
                                            static_cast<std::uint32_t>(o.powerRecalcRate))) {
        *error = kBadParameters;
        return false;
    }
    if (detector.AddSample(o.reference) < 0 || detector.m_samples.empty()) {
        *error = o.reference + ": " + kBadSample;
        return false;
    }
    detector.m_samples.front()->m_active = 1;
    return true;
}

void WriteLogHeader(const ScanOptions& o, const std::string& device) {
    if (o.logPath.empty()) return;
    const bool hadContent = LogFileHasContent(o.logPath);
    std::FILE* log = std::fopen(o.logPath.c_str(), "ab");
    if (log == nullptr) return;  // like the window: logging failures never stop detection
    LogRunParameters p;
    p.samplesPerPixel = o.samplesPerPixel;
    p.deviceName = device;
    p.samplePath = o.reference;
    p.sampleRate = o.sampleRate;
    p.analysisDigit = o.analysisDigit;
    p.lowFrequency = o.lowFrequency;
    p.lowPassFilterSize = o.lowPassFilterSize;
    p.powerRecalcRate = o.powerRecalcRate;
    p.thresholdPercent = o.threshold;
    WriteLogHeaderLines(log, hadContent, p);
    std::fclose(log);
}

// A progress bar on standard error, redrawn at most ten times a second.
class CProgress {
public:
    explicit CProgress(bool enabled) : m_enabled(enabled) {}
    ~CProgress() { Clear(); }
    void Show(const std::string& name, double fraction) {
        if (!m_enabled) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        const int width = 30;
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%-*s] %3d%% %s", width,
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     static_cast<int>(fraction * 100.0), name.c_str());
        m_shown = true;
    }
    void Clear() {
        if (m_shown) std::fprintf(stderr, "\r\033[K");
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

int ScanRecordings(const ScanOptions& o, CScanSession& session) {
    auto system = std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"", kReplayDevice}});
    CSignalDetector detector(system);
    detector.m_notifyWindow = &session;

    // Recordings longer than a few seconds in all get a progress bar on a terminal.
    double totalSeconds = 0.0;
    for (const std::string& path : o.recordings) {
        CRecordingStream probe;
        std::string ignored;
        if (probe.Open(path, static_cast<std::uint32_t>(std::max(o.sampleRate, 1)),
                       static_cast<std::uint32_t>(std::max(o.lowPassFilterSize, 1)), &ignored)) {
            totalSeconds += probe.SourceSeconds();
        }
    }
    CProgress progress(isatty(STDERR_FILENO) == 1 && totalSeconds > 5.0);

    const std::int64_t scanStart = o.startMs.value_or(NowMs());
    int status = kExitNothing;
    std::vector<std::uint8_t> period(kPeriodBytes);
    for (const std::string& path : o.recordings) {
        std::string error;
        // A fresh SetParameters per recording: the window, filter and report state
        // start again, as they do for a new run of the window.
        if (!Configure(detector, o, kReplayDevice, &error)) {
            progress.Clear();
            return Fail(error);
        }
        CRecordingStream stream;
        if (!stream.Open(path, static_cast<std::uint32_t>(o.sampleRate),
                         static_cast<std::uint32_t>(o.lowPassFilterSize), &error)) {
            progress.Clear();
            Fail(path + ": " + error);
            status = kExitError;
            continue;
        }
        // A replay has no capture run: the report state starts and the enabled
        // samples are counted as they are when capture starts.
        detector.ResetReportState();
        detector.CountEnabledSamples();
        WriteLogHeader(o, path);
        session.BeginSource(path, false, scanStart);
        const std::uint64_t eventsBefore = session.Events();
        std::size_t got = 0;
        while (true) {
            if (!stream.Read(period.data(), period.size(), &got, &error)) {
                progress.Clear();
                Fail(path + ": " + error);
                status = kExitError;
                break;
            }
            if (got == 0) break;
            detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
            progress.Show(path, stream.Progress());
        }
        session.EndSource();
        if (session.Events() > eventsBefore && status != kExitError) status = kExitDetected;
    }
    progress.Clear();
    return status;
}

int ScanLive(const ScanOptions& o, CScanSession& session, const std::string& device) {
    std::string error;
    std::shared_ptr<ICaptureSystem> capture = CreateCaptureSystemFromEnvironment(&error);
    if (!capture) return Fail(error);
    CSignalDetector detector(std::move(capture));
    detector.m_notifyWindow = &session;
    if (!Configure(detector, o, device, &error)) return Fail(error);
    WriteLogHeader(o, device);
    session.BeginSource(device, true, NowMs());

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!detector.StartCapture()) {
        detector.StopCapture();
        return Fail(kStartFailed);
    }
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(o.durationSeconds * 1000.0));
    while (!g_interrupted.load()) {
        if (o.durationSeconds > 0.0 && std::chrono::steady_clock::now() >= until) break;
        session.DrainQueue(100);
    }
    detector.StopCapture();
    session.DrainQueue(0);
    session.EndSource();
    std::FILE* summary = o.json ? stderr : stdout;
    std::fprintf(summary, "%llu reports, %llu lost periods\n",
                 static_cast<unsigned long long>(session.Reports()),
                 static_cast<unsigned long long>(detector.LostPeriods()));
    return session.Events() > 0 ? kExitDetected : kExitNothing;
}

// Fills what the options leave open from the settings store, as Read Settings does.
bool ApplyStoredSettings(ScanOptions& o, std::string* device, std::string* error) {
    if (!o.registryPath.empty()) SetRegistryFilePath(o.registryPath);
    const std::optional<WaveSettings> loaded = LoadSettings();
    if (!loaded) {
        *error = GetRegistryFilePath().string() + ": cannot read the detector's settings";
        return false;
    }
    const WaveSettings& s = *loaded;
    if (!o.analysisDigitGiven) o.analysisDigit = s.analysisDigit;
    if (!o.sampleRateGiven) o.sampleRate = s.sampleRate;
    if (!o.lowFrequencyGiven) o.lowFrequency = s.lowFrequency;
    if (!o.lowPassFilterSizeGiven) o.lowPassFilterSize = s.lowPassFilterSize;
    if (!o.powerRecalcRateGiven) o.powerRecalcRate = s.powerRecalcRate;
    if (!o.thresholdGiven) o.threshold = s.threshold;
    if (!o.referenceGiven) o.reference = s.samplePath;
    if (!o.deviceGiven) *device = s.deviceName;
    return true;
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
    if (o.listDevices) {
        std::shared_ptr<ICaptureSystem> capture = CreateCaptureSystemFromEnvironment(&error);
        if (!capture) return Fail(error);
        CSignalDetector detector(std::move(capture));
        for (const std::string& name : detector.m_deviceNames) std::printf("%s\n", name.c_str());
        return 0;
    }
    std::string device = o.device;
    if (o.settings && !ApplyStoredSettings(o, &device, &error)) return Fail(error);
    const bool live = o.recordings.empty();

    std::unique_ptr<CPreviewPng> png;
    if (!o.pngPath.empty()) {
        png = std::make_unique<CPreviewPng>(
            o.pngWidth, o.pngHeight,
            ColumnsPerInterval(o.analysisDigit, o.samplesPerPixel).value_or(1));
    }

    std::FILE* csv = nullptr;
    if (!o.csvPath.empty()) {
        csv = std::fopen(o.csvPath.c_str(), "wb");
        if (csv == nullptr) return Fail(o.csvPath + ": cannot create the CSV file");
        std::fputs(CsvHeader().c_str(), csv);
    }
    CScanSession session(
        o, stdout, csv,
        png ? CScanSession::ColumnSink([&png](const DetectionReport& r) { png->AddColumn(r); })
            : CScanSession::ColumnSink());
    int status = live ? ScanLive(o, session, device) : ScanRecordings(o, session);
    if (csv != nullptr && (std::fclose(csv) != 0)) status = Fail(o.csvPath + ": write failed");
    if (png && !png->Save(o.pngPath, &error)) status = Fail(o.pngPath + ": " + error);
    return status;
}
