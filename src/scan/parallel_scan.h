#pragma once
// Scans recordings on several cores with exactly the results of one. Each recording
// is cut where ChunkSamples allows and the parts go to worker threads, each with a
// detector of its own; the caller's thread hands the reports, and the start and end of
// every recording, to the session in the order a single detector makes them. So every
// output, whatever sink writes it, is byte for byte that of --jobs 1.
//
// The high-pass is the one step whose state must cross every cut, in order. Where a
// recording's frames can be reached directly (uncompressed samples in a file, at the
// detection rate: CRecordingStream::CanSeek), each worker reads and decodes its own
// part, takes the state the part before it left, filters its part, passes the state on
// and analyses; so decoding, too, takes every core. Other recordings (converted,
// compressed, streamed) are read by one reader thread, which filters them in order and
// hands the workers the PCM with its filtered values. Nothing is filtered twice, and
// memory stays bounded by a few parts per worker (10 bytes a value), whatever the
// recordings' length.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scan/scan_plan.h"
#include "scan/scan_progress.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"

class CParallelScan {
public:
    // fail: prints one error message as the program does (the status is the caller's).
    using FailFunction = std::function<void(const std::string& message)>;

    // Parts of about a million samples (2 MB of PCM, two minutes at 8000 Hz): large
    // enough that a part's start-up costs nothing, small enough that a few per worker
    // stay light.
    static constexpr std::uint64_t kDefaultPartSamples = std::uint64_t{1} << 20;

    // jobs (>= 1) workers, each with a detector set up as a recording run of the plan's
    // parameters with the references; parts of about partSamples (a whole number of the
    // shortest exact parts, at least one). False from Ready() when a detector cannot be
    // set up, with the message in *error. references must outlive the scan.
    CParallelScan(const ScanPlan& plan, const CScanReferences& references, unsigned jobs,
                  std::string* error, std::uint64_t partSamples = kDefaultPartSamples);
    ~CParallelScan();
    CParallelScan(const CParallelScan&) = delete;
    CParallelScan& operator=(const CParallelScan&) = delete;

    bool Ready() const;

    // Scans plan.recordings into the session and returns the exit status a scan with
    // one detector gives: 0 when an event was found and nothing failed, 2 when a
    // recording could not be opened, read, or was damaged, else 1.
    int Run(CScanSession& session, CScanProgress& progress, std::int64_t scanStartMs,
            const FailFunction& fail);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};
