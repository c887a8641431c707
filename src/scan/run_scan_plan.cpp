/*
 * Chooses between the threaded scan and the one-thread scan, and decides whether a progress bar is
 * drawn. With more than one job, CParallelScan is built first, and if its set-up fails the run
 * ends there, before any progress object exists or any recording is scanned.
 */
#include "scan/run_scan_plan.h"

#include <memory>
#include <string>

#include "scan/parallel_scan.h"
#include "scan/scan_progress.h"

namespace {

// Seconds of recordings in all from which a scan draws a progress bar.
constexpr double kProgressBarSeconds = 5.0;

}  // namespace

std::optional<int> RunScanPlan(const ScanPlan& plan, const CScanReferences& references,
                               unsigned jobs, CSignalDetector& detector, CScanSession& session,
                               bool progressBar, std::int64_t scanStartMs,
                               const ScanFailFunction& fail) {
    std::unique_ptr<CParallelScan> parallel;
    if (jobs > 1) {
        std::string error;
        parallel = std::make_unique<CParallelScan>(plan, references, jobs, &error);
        if (!parallel->Ready()) {
            fail(error);
            return std::nullopt;
        }
    }
    // The bar needs both a terminal and more than kProgressBarSeconds of recordings in all; a plan
    // of 5 s or less gets none.
    CScanProgress progress(progressBar && PlannedSeconds(plan) > kProgressBarSeconds);
    if (parallel) return parallel->Run(session, progress, scanStartMs, fail);
    return ScanRecordings(plan, references, detector, session, progress, scanStartMs, fail);
}
