/*
 * Writes CSV through a COutputFile: Open adds the header, each report adds one row read against
 * the source kept by BeginSource, and Finish commits the file.
 */
#include "outputs/csv_sink.h"

#include "outputs/scan_output.h"

bool CCsvSink::Open(const std::string& path, bool referenceColumn, std::string* error) {
    if (!m_file.Open(path, error)) return false;
    m_referenceColumn = referenceColumn;
    m_file.Write(CsvHeader(referenceColumn));
    return true;
}

void CCsvSink::OnReport(const ScanReport& r) {
    // The label is passed only when rows carry the reference column.
    const std::string reference = m_source.ReferenceLabel(r.reference);
    m_file.Write(FormatCsvRow(m_source.name, r.index, r.positionSeconds, r.report.minSimilarity,
                              r.report.maxSimilarity, r.report.detected, r.report.weak,
                              r.report.peakLag, m_source.Rates(r.reference),
                              m_referenceColumn ? &reference : nullptr));
}
