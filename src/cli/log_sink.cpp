/*
 * Appends to the detection log: a parameter header per source, and an entry of the highest
 * similarity, stamped in local time, per detected report.
 */
#include "cli/log_sink.h"

#include <cstdio>

#include "cli/scan_output.h"
#include "workflow/detection_log.h"

void CLogSink::BeginSource(const ScanSource& source) {
    AppendLogHeader(m_path, source.parameters);
}

void CLogSink::OnReport(const ScanReport& r) {
    if (r.report.detected == 0) return;
    std::FILE* log = OpenLogFile(m_path, "a+b");
    if (log == nullptr) return;
    int millis = 0;
    // tm counts months from 0 and years from 1900, hence the +1 and +1900.
    const std::tm tm = LocalTimeParts(r.wallClockMs, &millis);
    WriteLogEntry(log, r.report.maxSimilarity,
                  LocalTimestamp{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, millis});
    std::fclose(log);
}
