#pragma once
// Detection events on a stream, one line each: as text (position, peak similarity,
// reports) or as one JSON object per line. Each line is flushed at once, so a pipe
// sees events as they are found.
#include <cstdio>
#include <string>

#include "outputs/scan_output.h"
#include "scan/scan_sink.h"

class CEventTextSink final : public IScanSink {
public:
    enum class Format { Text, Json };

    CEventTextSink(std::FILE* out, Format format) : m_out(out), m_format(format) {}

    void BeginSource(const ScanSource& source) override;
    void OnEvent(const DetectionEvent& event) override;

private:
    std::FILE* m_out;
    Format m_format;
    std::string m_prefix;  // the recording named when there are several, else empty
    ScanSource m_source;
};
