#pragma once
// Detection events on a stream as text, one line each: position (or live, local time),
// peak similarity, reports, onset and, with several references, the one found. Each
// line is flushed at once, so a pipe sees events as they are found.
#include <cstdio>
#include <string>

#include "scan/scan_sink.h"

class CTextSink final : public IScanSink {
public:
    explicit CTextSink(std::FILE* out) : m_out(out) {}

    void BeginSource(const ScanSource& source) override;
    void OnEvent(const DetectionEvent& event) override;
    void OnGap(const ScanGap& gap) override;

private:
    std::FILE* m_out;
    std::string m_prefix;  // the recording, named when there are several; else empty
    ScanSource m_source;
};
