#pragma once
// The detection log in the window's format: a run header per source and one entry per
// detected report, appended; the file is opened and closed for each, as the window
// does. Failures are passed over: logging never stops a scan.
#include <string>

#include "cli/scan_sink.h"

class CLogSink final : public IScanSink {
public:
    explicit CLogSink(std::string path) : m_path(std::move(path)) {}

    void BeginSource(const ScanSource& source) override;
    void OnReport(const ScanReport& report) override;

private:
    std::string m_path;
};
