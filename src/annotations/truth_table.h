#pragma once
// One annotation file, in whichever of the formats of AnnotationFormats() its first
// line shows it is written. Read whole or not at all.
#include <string>
#include <vector>

#include "annotations/annotation_formats.h"
#include "annotations/annotation_lines.h"

class CTruthTable {
public:
    // Reads path. False with *error naming the file, the line and the cause when the
    // file cannot be read or any line of it does not fit its format.
    bool Load(const std::string& path, std::string* error);

    const std::string& Path() const { return m_path; }
    // The row of AnnotationFormats() the file is read as.
    const AnnotationFormat& Format() const { return *m_format; }
    // True when every row names its recording (CSV; Raven with a Begin File column).
    bool NamesFiles() const { return m_namesFiles; }
    const std::vector<TruthRow>& Rows() const { return m_rows; }

private:
    std::string m_path;
    const AnnotationFormat* m_format = &SniffAnnotationFormat({});  // that of an empty file
    bool m_namesFiles = false;
    std::vector<TruthRow> m_rows;
};
