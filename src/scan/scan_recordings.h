#pragma once
// A scan of recordings on one thread: one detector analyses each recording of a plan
// in turn, set up afresh for each (window, filter and report state start again, as
// for a new run of the window), fed one capture period at a time. CParallelScan gives
// the same results on several threads; the window replays a recording through here.
#include <cstdint>
#include <functional>
#include <string>

#include "detector/signal_detector.h"
#include "scan/scan_plan.h"
#include "scan/scan_progress.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"

// Prints one error message as the program does (the status is the caller's).
using ScanFailFunction = std::function<void(const std::string& message)>;

// Scans plan.recordings into the session with `detector`, which becomes the session's
// report receiver. scanStartMs: local wall-clock time of the scan's start (ms since the
// epoch). A recording that cannot be opened is told through `fail` and skipped; one that
// cannot be set up for ends the scan. Returns the exit status: kExitDetected when an
// event was found and nothing failed, kExitError when anything failed, else
// kExitNothing (scan/recording_end.h).
int ScanRecordings(const ScanPlan& plan, const CScanReferences& references,
                   CSignalDetector& detector, CScanSession& session, CScanProgress& progress,
                   std::int64_t scanStartMs, const ScanFailFunction& fail);

// The length of the plan's recordings in seconds, for deciding on a progress bar:
// streams are left out (opening them would use them up), as are files that cannot be
// opened.
double PlannedSeconds(const ScanPlan& plan);
