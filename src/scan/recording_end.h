#pragma once
// The end of a scanned recording, as both scan paths (one thread, and the parts of
// CParallelScan) tell it: its failures said, its source ended in the session, its
// outcome given to the ledger, the scan's exit status brought up to date.
#include <cstdint>
#include <functional>
#include <string>

#include "scan/recording_ledger.h"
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

using RecordingFailFunction = std::function<void(const std::string& message)>;

// Says the read error and the damage, each as one message through `fail` with the
// progress bar cleared first, ends the source in the session (its length at
// sampleRate, Hz), tells the ledger (when there is one) how the recording ended, and
// returns the status after this recording: kExitError once anything failed (kept from
// `status` or new), else kExitDetected when the session has more events than
// eventsBefore, else `status`.
int EndRecording(const RecordingEnd& end, std::int32_t sampleRate, std::uint64_t eventsBefore,
                 int status, CScanSession& session, CScanProgress& progress,
                 const RecordingFailFunction& fail, IRecordingLedger* ledger = nullptr);

// A recording that could not be opened: says "path: error" through `fail` with the
// progress bar cleared first, tells the ledger it is unreadable, and returns kExitError.
int RecordingNotOpened(const std::string& path, const std::string& error, std::int32_t sampleRate,
                       CScanProgress& progress, const RecordingFailFunction& fail,
                       IRecordingLedger* ledger = nullptr);
