#pragma once
// A scan of a plan's recordings on as many threads as asked: CParallelScan on several,
// ScanRecordings with the caller's detector on one; the outputs are the same either
// way. A progress bar is drawn on standard error when asked for and the recordings
// are more than a few seconds long in all.
#include <cstdint>
#include <optional>

#include "detector/signal_detector.h"
#include "scan/scan_plan.h"
#include "scan/scan_recordings.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"

// jobs: threads (>= 1); detector: set up for a recording, used when jobs is 1.
// progressBar: standard error is a terminal a bar may be drawn on. The exit status of
// the scan (see ScanRecordings); nullopt when the threads' detectors cannot be set up,
// which is told through `fail` before anything is scanned.
std::optional<int> RunScanPlan(const ScanPlan& plan, const CScanReferences& references,
                               unsigned jobs, CSignalDetector& detector, CScanSession& session,
                               bool progressBar, std::int64_t scanStartMs,
                               const ScanFailFunction& fail);
