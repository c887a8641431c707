/*
 * Appends the detection log: each source adds a run header, and each detected report opens the
 * file, writes one entry and closes it. A failure never stops the scan; the first reason is kept
 * for Finish.
 */
#include "outputs/log_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "outputs/scan_output.h"
#include "workflow/detection_log.h"

void CLogSink::Failed(int error) {
    if (m_failure.empty()) m_failure = m_path + ": " + std::strerror(error != 0 ? error : EIO);
}

void CLogSink::BeginSource(const ScanSource& source) {
    // Cleared so that a failure which leaves errno unset is told as EIO, not as a stale reason.
    errno = 0;
    // The parameters name the first reference; the others follow it.
    std::vector<std::string> more;
    for (std::size_t i = 1; i < source.references.size(); ++i) {
        more.push_back(source.references[i].name);
    }
    if (!AppendLogHeader(m_path, source.parameters, more)) Failed(errno);
}

void CLogSink::OnReport(const ScanReport& r) {
    if (r.report.detected == 0) return;
    errno = 0;
    std::FILE* log = OpenLogFile(m_path, "a+b");
    if (log == nullptr) {
        Failed(errno);
        return;
    }
    int millis = 0;
    const std::tm tm = LocalTimeParts(r.wallClockMs, &millis);
    WriteLogEntry(log, r.report.maxSimilarity,
                  LocalTimestamp{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, millis});
    // The error flag and errno are read before fclose, which invalidates the stream and may change
    // errno.
    const bool written = std::ferror(log) == 0;
    const int writeError = errno;
    if (std::fclose(log) != 0 || !written) Failed(written ? errno : writeError);
}

bool CLogSink::Finish(std::string* error) {
    if (m_failure.empty()) return true;
    *error = m_failure;
    return false;
}
