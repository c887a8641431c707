/*
 * Runs a live scan on the calling thread. The detector posts its reports to the session, the
 * source is announced and capture starts. The loop then handles queued reports in waits of up to
 * 100 ms until the stop callback, the time limit or a capture failure ends it. With reconnect set,
 * a failure stops capture, handles what was queued, adds that capture's counters to the run's
 * totals and retries with growing delays, telling the session of the gap. At the end the last
 * capture's counters are added, the source is closed with its length, and an optional summary line
 * is printed.
 */
#include "scan/scan_live.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "scan/recording_end.h"
#include "scan/setup_messages.h"
#include "workflow/detection_run.h"

namespace {

// Wall-clock milliseconds since the epoch, the form the session, gaps and capture losses use for
// times.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string CaptureLoss::Message(const std::string& device, const std::string& when) const {
    char hex[16];
    // The cast to unsigned makes a negative HRESULT print as its 32-bit hex pattern; "0x" and
    // eight digits fit the 16-byte buffer.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return device + ": capture stopped at " + when + ": the sound server or the device is gone (" +
           hex + ")";
}

namespace {

// Waits up to ms, or less when the scan is to stop or its time is up; false then.
bool WaitUnlessEnded(const LiveScan& scan, std::chrono::steady_clock::time_point until, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (scan.stopRequested()) return false;
        // A zero duration means no time limit, so `until` is only checked when durationSeconds is
        // positive.
        if (scan.durationSeconds > 0.0 && std::chrono::steady_clock::now() >= until) return false;
        // Steps of 20 ms bound how late a stop or the deadline is noticed during a long retry
        // delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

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
    // This start time is only a fallback for live events: once audio arrives, the session's anchor
    // replaces it.
    session.BeginSource(source, NowMs());

    if (StartDetectionRun(detector, RunInput::CaptureDevice) != RunSetup::Ready) {
        // Stops whatever the failed start left running before the caller is told.
        detector.StopCapture();
        fail(MessageLine(RunSetupMessageId(RunSetup::StartFailed)));
        return kExitError;
    }
    // The deadline is taken after capture starts; a durationSeconds of 2.5 gives 2500 ms from now.
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(scan.durationSeconds * 1000.0));
    CaptureLoss ended;
    std::uint64_t lostPeriods = 0;  // over every capture of the run
    std::uint64_t handedBytes = 0;  // the same for the audio analysed
    std::uint64_t gaps = 0;
    std::int64_t gapMs = 0;
    while (!scan.stopRequested()) {
        if (scan.durationSeconds > 0.0 && std::chrono::steady_clock::now() >= until) break;
        // No failure yet, so the loop waits up to 100 ms for reports, handles them, and then
        // checks the stop request and the deadline again.
        if (!session.CaptureFailed(&ended.code, &ended.atMs)) {
            session.DrainQueue(100);
            continue;
        }
        // Without reconnect, a loss ends the scan and is handed back through *loss.
        if (!scan.reconnect) {
            ended.lost = true;
            break;
        }
        // The server or the device went away: what was captured is handled, then
        // capture is tried again until it runs or the scan ends.
        detector.StopCapture();
        session.DrainQueue(0);
        // The counters are read per capture and summed, because they are read again after the last
        // capture.
        lostPeriods += detector.LostPeriods();
        handedBytes += detector.BytesHanded();
        session.BeginLiveGap();
        ScanGap gap;
        gap.startMs = ended.atMs;
        gap.ended = false;
        // The delays run 100, 200, 400 ms and so on, capped at 3000; a stop or the deadline ends
        // the loop with gap.ended still false.
        for (int delay = kFirstRetryMs; WaitUnlessEnded(scan, until, delay);
             delay = std::min(2 * delay, kLongestRetryMs)) {
            std::string ignored;  // the device is not back yet: the next try will tell
            if (references.Load(detector, p, RunInput::CaptureDevice, &ignored) &&
                StartDetectionRun(detector, RunInput::CaptureDevice) == RunSetup::Ready) {
                gap.ended = true;
                break;
            }
            // A failed attempt is stopped before the next wait, so each retry starts from rest.
            detector.StopCapture();
        }
        gap.endMs = NowMs();
        ++gaps;
        // Clamped at zero in case the wall clock stepped back between the failure and the
        // recovery.
        gapMs += std::max<std::int64_t>(0, gap.endMs - gap.startMs);
        session.EndLiveGap(gap);
        // Capture never came back, so the scan ends with the gap reported, and the run is not
        // treated as a loss.
        if (!gap.ended) break;
    }
    detector.StopCapture();
    session.DrainQueue(0);
    lostPeriods += detector.LostPeriods();
    handedBytes += detector.BytesHanded();
    // Two bytes per sample: 96000 bytes at 16000 Hz gives 3 s.
    session.EndSource(static_cast<double>(handedBytes / 2) / p.sampleRate);
    if (scan.summary != nullptr) {
        std::fprintf(scan.summary, "%llu reports, %llu lost periods",
                     static_cast<unsigned long long>(session.Reports()),
                     static_cast<unsigned long long>(lostPeriods));
        if (scan.reconnect) {
            std::fprintf(scan.summary, ", %llu gaps (%.3f s)",
                         static_cast<unsigned long long>(gaps),
                         static_cast<double>(gapMs) / 1000.0);
        }
        std::fprintf(scan.summary, "\n");
    }
    // A loss returns kExitError whatever was detected; loss is dereferenced here, so it must not
    // be null.
    if (ended.lost) {
        *loss = ended;
        return kExitError;
    }
    return session.Events() > 0 ? kExitDetected : kExitNothing;
}
