#pragma once
// Receives the detector's reports for brimlock-scan and turns them into its outputs:
// events on standard output (text or JSON), one CSV row per report, detection-log
// entries and preview columns. From a recording, reports are handled as the
// analysis posts them; from live input they are queued by the capture thread and
// handled on the main thread, which also takes the wall-clock time then.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cli/detection_events.h"
#include "cli/scan_options.h"
#include "detector/report_receiver.h"

class CScanSession : public IReportReceiver {
public:
    // Called with every report in order, for drawing the preview.
    using ColumnSink = std::function<void(const DetectionReport&)>;

    CScanSession(const ScanOptions& options, std::FILE* out, std::FILE* csv, ColumnSink columns);

    // Starts a recording (or a live run): report numbering, positions and the log's
    // time base start again. startMs: local wall-clock time of its first sample.
    void BeginSource(const std::string& name, bool live, std::int64_t startMs);
    // Ends the source: closes an open event.
    void EndSource();

    // IReportReceiver. Handles the report at once from a recording; queues it when live.
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override;

    // Live: handles queued reports, waiting up to timeoutMs for the first one.
    void DrainQueue(int timeoutMs);

    std::uint64_t Reports() const { return m_totalReports; }
    std::uint64_t Events() const { return m_totalEvents; }

private:
    void Handle(const DetectionReport& report, std::int64_t nowMs);
    void PrintEvent(const DetectionEvent& e);

    const ScanOptions& m_options;
    std::FILE* m_out;
    std::FILE* m_csv;
    ColumnSink m_columns;
    CDetectionEvents m_events;
    std::string m_source;
    bool m_live = false;
    std::int64_t m_startMs = 0;
    std::uint64_t m_reportIndex = 0;   // reports of the current source
    std::uint64_t m_totalReports = 0;  // over all sources
    std::uint64_t m_totalEvents = 0;

    std::mutex m_queueLock;  // guards m_queue (capture thread -> main thread)
    std::condition_variable m_queued;
    std::deque<std::unique_ptr<DetectionReport>> m_queue;
};
