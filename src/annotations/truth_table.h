#pragma once
// One annotation file, in whichever of the formats it is written: a Raven selection
// table (its header names Begin Time (s) and End Time (s)), CSV with a header (file,
// start, end[, label]), or else an Audacity label track. Read whole or not at all.
#include <string>
#include <vector>

#include "annotations/annotation_lines.h"

enum class TruthFormat { Audacity, Raven, Csv };

class CTruthTable {
public:
    // Reads path. False with *error naming the file, the line and the cause when the
    // file cannot be read or any line of it does not fit its format.
    bool Load(const std::string& path, std::string* error);

    const std::string& Path() const { return m_path; }
    TruthFormat Format() const { return m_format; }
    // True when every row names its recording (CSV; Raven with a Begin File column).
    bool NamesFiles() const { return m_namesFiles; }
    const std::vector<TruthRow>& Rows() const { return m_rows; }

private:
    std::string m_path;
    TruthFormat m_format = TruthFormat::Audacity;
    bool m_namesFiles = false;
    std::vector<TruthRow> m_rows;
};

// The format's name for messages: "Audacity labels", "Raven selection table", "CSV".
const char* TruthFormatName(TruthFormat format);
