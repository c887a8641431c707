#include "cli/csv_sink.h"

#include "cli/scan_output.h"

CCsvSink::~CCsvSink() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool CCsvSink::Open(const std::string& path, std::string* error) {
    m_path = path;
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        *error = path + ": cannot create the CSV file";
        return false;
    }
    std::fputs(CsvHeader().c_str(), m_file);
    return true;
}

void CCsvSink::OnReport(const ScanReport& r) {
    const std::string row =
        FormatCsvRow(m_source, r.index, r.positionSeconds, r.report.minSimilarity,
                     r.report.maxSimilarity, r.report.detected, r.report.weak);
    std::fputs(row.c_str(), m_file);
}

bool CCsvSink::Finish(std::string* error) {
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!closed) *error = m_path + ": write failed";
    return closed;
}
