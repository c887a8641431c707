/*
 * CScanSession turns each detector report into the scan's outputs: a CSV row, a preview column, an
 * update to the event folder m_events, and a log entry for detected reports when a log path is
 * set. m_events is given PrintEvent as its callback, so finished events come back here to be
 * written as one line each. From a recording, PostReport handles reports on the calling thread and
 * computes their wall-clock time from the source's start plus the report position. Live,
 * PostReport only queues under m_queueLock, and DrainQueue takes the queue and stamps each report
 * with the time of handling. BeginSource must come before a source's reports and EndSource after
 * them, so numbering restarts and the last event is closed.
 */
#include "cli/scan_session.h"

#include <chrono>

#include "cli/scan_output.h"
#include "workflow/detection_log.h"

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 for the log's calendar
// fields.
LocalTimestamp ToLocalTimestamp(std::int64_t ms) {
    int millis = 0;
    const std::tm tm = LocalTimeParts(ms, &millis);
    return LocalTimestamp{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                          tm.tm_sec,  millis};
}

}  // namespace

CScanSession::CScanSession(const ScanOptions& options, std::FILE* out, std::FILE* csv,
                           ColumnSink columns)
    : m_options(options),
      m_out(out),
      m_csv(csv),
      m_columns(std::move(columns)),
      m_events([this](const DetectionEvent& e) { PrintEvent(e); }) {}

void CScanSession::BeginSource(const std::string& name, bool live, std::int64_t startMs) {
    m_source = name;
    m_live = live;
    m_startMs = startMs;
    // Only the per-source index restarts; m_totalReports and m_totalEvents keep counting over all
    // sources.
    m_reportIndex = 0;
}

void CScanSession::EndSource() {
    m_events.Finish();
}

void CScanSession::PostReport(int /*sampleIndex*/, std::unique_ptr<DetectionReport> report) {
    if (!report) return;  // the analysis could not allocate it: nothing to show
    // Live reports arrive on the capture thread while it holds the capture lock, so file writes
    // are deferred to DrainQueue instead of done here.
    if (!m_live) {
        Handle(*report, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(std::move(report));
    }
    // Notified after the lock is released, so the woken thread can take the lock at once.
    m_queued.notify_one();
}

void CScanSession::DrainQueue(int timeoutMs) {
    std::deque<std::unique_ptr<DetectionReport>> batch;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        // The predicate guards against spurious wakeups; after timeoutMs with nothing queued the
        // batch is simply empty and nothing is handled.
        m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !m_queue.empty(); });
        // Swapping takes every queued report at once, so Handle's file writes run without the lock
        // and the capture thread can keep posting.
        batch.swap(m_queue);
    }
    for (const auto& report : batch) Handle(*report, NowMs());
}

void CScanSession::Handle(const DetectionReport& report, std::int64_t nowMs) {
    const std::uint64_t index = m_reportIndex++;
    ++m_totalReports;
    // With one reference, report i ends at input position (i + 1) * lagsPerReport - 1.
    const double lastLag = static_cast<double>(
        (index + 1) * static_cast<std::uint64_t>(m_options.samplesPerPixel) - 1);
    // E.g. 1024 lags per report at 8000 Hz: report 0 ends at lag 1023, 0.127875 s; report 1 at lag
    // 2047, 0.255875 s.
    const double position = lastLag / static_cast<double>(m_options.sampleRate);
    // From a recording the millisecond part is truncated: 0.127875 s adds 127 ms to m_startMs.
    const std::int64_t when =
        m_live ? nowMs : m_startMs + static_cast<std::int64_t>(position * 1000.0);

    if (m_csv != nullptr) {
        const std::string row = FormatCsvRow(m_source, index, position, report.minSimilarity,
                                             report.maxSimilarity, report.detected, report.weak);
        std::fputs(row.c_str(), m_csv);
    }
    if (m_columns) m_columns(report);
    m_events.Add(index, report.detected != 0, report.maxSimilarity, position, when);

    // The log file is opened only for detected reports, and only when a log path was given.
    if (report.detected != 0 && !m_options.logPath.empty()) {
        // One open, one entry, one close, as the window's log does.
        if (std::FILE* log = std::fopen(m_options.logPath.c_str(), "a+b")) {
            WriteLogEntry(log, report.maxSimilarity, ToLocalTimestamp(when));
            std::fclose(log);
        }
    }
}

void CScanSession::PrintEvent(const DetectionEvent& e) {
    ++m_totalEvents;
    // The source name is printed only when several recordings are scanned; with one it would
    // repeat on every line.
    const std::string source = m_options.recordings.size() > 1 ? m_source : std::string();
    const std::string line =
        m_options.json ? FormatEventJson(e, source, m_live) : FormatEventText(e, source, m_live);
    std::fprintf(m_out, "%s\n", line.c_str());
    // Flushed per event so each line appears at once, even when output is piped.
    std::fflush(m_out);
}
