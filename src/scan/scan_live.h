#pragma once
// A scan of live input: the detector captures from the device its parameters name
// until the scan's length has passed, the caller asks it to stop (an interrupt, a
// button) or the sound server or the device goes away; reports are handled on the
// calling thread as the capture thread queues them.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/result_codes.h"
#include "detector/signal_detector.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"

struct LiveScan {
    DetectorParameters parameters;  // in force; deviceName is the capture device
    double durationSeconds = 0.0;   // how long to scan, s; 0: until stopRequested
    // Asked between waits for reports of up to 100 ms each: true ends the scan. Required.
    std::function<bool()> stopRequested;
    // Where the closing line "N reports, M lost periods" goes; null: nowhere.
    std::FILE* summary = nullptr;
    // When the sound server or the device goes away: false ends the scan (an error);
    // true declares a gap, tries again after a growing delay (kFirstRetry doubling up to
    // kLongestRetry) and carries on with the same references, counters and clips once
    // capture runs again. The summary line then adds the gaps and their length.
    bool reconnect = false;
};

// Delays between attempts to capture again after a failure, ms.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 3000;

// Why a live scan ended early: capture stopped because the server or the device went
// away.
struct CaptureLoss {
    bool lost = false;
    HRESULT code = S_OK;
    std::int64_t atMs = 0;  // local wall-clock time it was learnt, ms since the epoch

    // "device: capture stopped at <when>: the sound server or the device is gone
    // (0x8xxxxxxx)"; when: atMs as the caller writes local times.
    std::string Message(const std::string& device, const std::string& when) const;
};

// Scans live input into the session with `detector` (set up for the device by
// references.Load), which becomes the session's report receiver. Returns kExitDetected
// when an event was found, else kExitNothing; kExitError when capture could not start
// (told through `fail`) or was lost without scan.reconnect (then *loss says how and
// when, for the caller to tell with the time in its own form) (scan/recording_end.h).
int ScanLive(const LiveScan& scan, const CScanReferences& references, CSignalDetector& detector,
             CScanSession& session, const std::function<void(const std::string&)>& fail,
             CaptureLoss* loss);
