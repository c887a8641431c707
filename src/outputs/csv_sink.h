#pragma once
// One CSV row per report: file, report index, position (s), minimum and maximum
// similarity, detected, weak, onset, and with several references the report's
// reference. The file appears, whole, when the scan finishes; one
// that cannot be written leaves an existing file as it was.
#include <string>

#include "outputs/output_file.h"
#include "outputs/scan_output.h"
#include "scan/scan_sink.h"

class CCsvSink final : public IScanSink {
public:
    // Starts the file with its header; referenceColumn: several references are looked
    // for, so every row names its own. False with *error ("path: reason").
    bool Open(const std::string& path, bool referenceColumn, std::string* error);

    void BeginSource(const ScanSource& source) override { m_source = source; }
    void OnReport(const ScanReport& report) override;
    bool Finish(std::string* error) override { return m_file.Commit(error); }

private:
    COutputFile m_file;
    bool m_referenceColumn = false;
    ScanSource m_source;
};
