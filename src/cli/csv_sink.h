#pragma once
// One CSV row per report: file, report index, position (s), minimum and maximum
// similarity, detected, weak. The file is created with its header when the sink is
// opened, before any scanning.
#include <cstdio>
#include <string>

#include "cli/scan_sink.h"

class CCsvSink final : public IScanSink {
public:
    ~CCsvSink() override;

    // Creates (truncates) the file and writes the header. False with *error set.
    bool Open(const std::string& path, std::string* error);

    void BeginSource(const ScanSource& source) override { m_source = source.name; }
    void OnReport(const ScanReport& report) override;
    bool Finish(std::string* error) override;

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::string m_source;
};
