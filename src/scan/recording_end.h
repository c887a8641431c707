#pragma once
// The end of a scanned recording, as both scan paths (one thread, and the parts of
// CParallelScan) tell it: its failures said, its source ended in the session, the
// scan's exit status brought up to date.
#include <cstdint>
#include <functional>
#include <string>

#include "scan/scan_progress.h"
#include "scan/scan_session.h"

// brimlock-scan's exit statuses.
constexpr int kExitDetected = 0;  // something was detected and nothing failed
constexpr int kExitNothing = 1;   // nothing was detected
constexpr int kExitError = 2;     // a recording, an output or the set-up failed

struct RecordingEnd {
    std::string path;
    std::string readError{};           // why reading stopped early; empty when it did not
    std::string damage{};              // CRecordingStream::Damage(); empty when whole
    std::uint64_t deliveredBytes = 0;  // 16-bit values delivered at the detection rate
};

// Says the read error and the damage, each as one message through `fail` with the
// progress bar cleared first, ends the source in the session (its length at
// sampleRate, Hz) and returns the status after this recording: kExitError once anything
// failed (kept from `status` or new), else kExitDetected when the session has more
// events than eventsBefore, else `status`.
int EndRecording(const RecordingEnd& end, std::int32_t sampleRate, std::uint64_t eventsBefore,
                 int status, CScanSession& session, CScanProgress& progress,
                 const std::function<void(const std::string& message)>& fail);
