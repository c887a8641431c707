#include "scan/scan_live.h"

#include <chrono>

#include "scan/recording_end.h"
#include "scan/setup_messages.h"
#include "workflow/detection_run.h"

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string CaptureLoss::Message(const std::string& device, const std::string& when) const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return device + ": capture stopped at " + when + ": the sound server or the device is gone (" +
           hex + ")";
}

int ScanLive(const LiveScan& scan, const CScanReferences& references, CSignalDetector& detector,
             CScanSession& session, const std::function<void(const std::string&)>& fail,
             CaptureLoss* loss) {
    detector.SetReportReceiver(&session);
    const DetectorParameters& p = scan.parameters;
    ScanSource source;
    source.name = p.deviceName;
    source.live = true;
    source.parameters = p;
    source.references = references.Described(detector);
    session.BeginSource(source, NowMs());

    if (StartDetectionRun(detector, RunInput::CaptureDevice) != RunSetup::Ready) {
        detector.StopCapture();
        fail(MessageLine(RunSetupMessageId(RunSetup::StartFailed)));
        return kExitError;
    }
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(scan.durationSeconds * 1000.0));
    CaptureLoss ended;
    while (!scan.stopRequested() &&
           !(ended.lost = session.CaptureFailed(&ended.code, &ended.atMs))) {
        if (scan.durationSeconds > 0.0 && std::chrono::steady_clock::now() >= until) break;
        session.DrainQueue(100);
    }
    detector.StopCapture();
    session.DrainQueue(0);
    session.EndSource(static_cast<double>(detector.BytesHanded() / 2) / p.sampleRate);
    if (scan.summary != nullptr) {
        std::fprintf(scan.summary, "%llu reports, %llu lost periods\n",
                     static_cast<unsigned long long>(session.Reports()),
                     static_cast<unsigned long long>(detector.LostPeriods()));
    }
    if (ended.lost) {
        *loss = ended;
        return kExitError;
    }
    return session.Events() > 0 ? kExitDetected : kExitNothing;
}
