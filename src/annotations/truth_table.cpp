/*
 * Reads a file's lines, picks a format from them and parses with it.
 */
#include "annotations/truth_table.h"

bool CTruthTable::Load(const std::string& path, std::string* error) {
    m_path = path;
    m_rows.clear();
    m_namesFiles = false;
    // Format stays valid even when reading fails.
    m_format = &SniffAnnotationFormat({});
    std::vector<AnnotationLine> lines;
    if (!ReadAnnotationLines(path, &lines, error)) return false;
    m_format = &SniffAnnotationFormat(lines);
    std::vector<TruthRow> rows;
    if (!m_format->parse(path, lines, &rows, &m_namesFiles, error)) return false;
    // Rows replace the old ones only after a full parse.
    m_rows = std::move(rows);
    return true;
}
