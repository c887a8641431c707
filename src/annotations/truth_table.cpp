#include "annotations/truth_table.h"

#include "annotations/audacity_labels.h"
#include "annotations/raven_table.h"
#include "annotations/truth_csv.h"

bool CTruthTable::Load(const std::string& path, std::string* error) {
    m_path = path;
    m_rows.clear();
    m_namesFiles = false;
    m_format = TruthFormat::Audacity;
    std::vector<AnnotationLine> lines;
    if (!ReadAnnotationLines(path, &lines, error)) return false;
    std::vector<TruthRow> rows;
    bool ok = true;
    if (!lines.empty() && IsRavenHeader(lines[0])) {
        m_format = TruthFormat::Raven;
        ok = ParseRavenTable(path, lines, &rows, &m_namesFiles, error);
    } else if (!lines.empty() && IsCsvHeader(lines[0])) {
        m_format = TruthFormat::Csv;
        m_namesFiles = true;
        ok = ParseTruthCsv(path, lines, &rows, error);
    } else {
        ok = ParseAudacityLabels(path, lines, &rows, error);
    }
    if (!ok) return false;
    m_rows = std::move(rows);
    return true;
}

const char* TruthFormatName(TruthFormat format) {
    switch (format) {
        case TruthFormat::Raven:
            return "Raven selection table";
        case TruthFormat::Csv:
            return "CSV";
        case TruthFormat::Audacity:
            break;
    }
    return "Audacity labels";
}
