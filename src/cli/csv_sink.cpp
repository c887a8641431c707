#include "cli/csv_sink.h"

#include "cli/scan_output.h"

bool CCsvSink::Open(const std::string& path, std::string* error) {
    if (!m_file.Open(path, error)) return false;
    m_file.Write(CsvHeader());
    return true;
}

void CCsvSink::OnReport(const ScanReport& r) {
    m_file.Write(FormatCsvRow(m_source, r.index, r.positionSeconds, r.report.minSimilarity,
                              r.report.maxSimilarity, r.report.detected, r.report.weak,
                              r.report.peakLag, m_rates));
}
