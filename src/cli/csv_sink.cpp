/*
 * Writes a scan's CSV. Open creates the file with a header whose layout depends on the reference
 * column, and OnReport adds a row per report of the current source.
 */
#include "cli/csv_sink.h"

#include "cli/scan_output.h"

bool CCsvSink::Open(const std::string& path, bool referenceColumn, std::string* error) {
    if (!m_file.Open(path, error)) return false;
    m_referenceColumn = referenceColumn;
    m_file.Write(CsvHeader(referenceColumn));
    return true;
}

void CCsvSink::OnReport(const ScanReport& r) {
    static const std::string kUnnamed;
    // Null leaves the reference column out. An index past the source's references gives an empty
    // name, so the row keeps its columns.
    const std::string* reference = nullptr;
    if (m_referenceColumn) {
        reference = r.reference < m_source.references.size()
                        ? &m_source.references[r.reference].name
                        : &kUnnamed;
    }
    m_file.Write(FormatCsvRow(m_source.name, r.index, r.positionSeconds, r.report.minSimilarity,
                              r.report.maxSimilarity, r.report.detected, r.report.weak,
                              r.report.peakLag, m_source.Rates(r.reference), reference));
}
