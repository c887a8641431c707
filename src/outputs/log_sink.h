#pragma once
// The detection log in the window's format: a run header per source and one entry per
// detected report, appended; the file is opened and closed for each, as the window
// does. Logging never stops a scan, but a log that cannot be written is reported once
// (path and reason) and makes the run fail.
#include <string>

#include "scan/scan_sink.h"

class CLogSink final : public IScanSink {
public:
    explicit CLogSink(std::string path) : m_path(std::move(path)) {}

    void BeginSource(const ScanSource& source) override;
    void OnReport(const ScanReport& report) override;
    bool Finish(std::string* error) override;

private:
    // Keeps the first failure's reason (errno) for Finish.
    void Failed(int error);

    std::string m_path;
    std::string m_failure;  // "path: reason" of the first failure; empty = none
};
