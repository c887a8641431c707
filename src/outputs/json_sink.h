#pragma once
// Detection events on a stream as JSON Lines: one object per event, flushed at once so
// a pipe sees events as they are found. Every object from a recording names it, even
// the only one, so the lines of several runs (shards of one list) can be put together.
#include <cstdio>
#include <string>

#include "scan/scan_sink.h"

class CJsonSink final : public IScanSink {
public:
    explicit CJsonSink(std::FILE* out) : m_out(out) {}

    void BeginSource(const ScanSource& source) override;
    void OnEvent(const DetectionEvent& event) override;
    void OnGap(const ScanGap& gap) override;

private:
    std::FILE* m_out;
    std::string m_file;  // the recording each object names; empty for live input
    ScanSource m_source;
};
