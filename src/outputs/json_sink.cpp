/*
 * Writes each event and each gap as one JSON line on the stream, flushed at once so a reader sees
 * it as soon as it is found.
 */
#include "outputs/json_sink.h"

#include "outputs/scan_output.h"

void CJsonSink::BeginSource(const ScanSource& source) {
    // Only a single live source leaves the name empty.
    m_file = source.several || !source.live ? source.name : std::string();
    m_source = source;
}

void CJsonSink::OnEvent(const DetectionEvent& event) {
    // With several references each event names its own.
    const std::string line =
        FormatEventJson(event, m_file, m_source.live, m_source.Rates(event.reference),
                        m_source.ReferenceLabel(event.reference));
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void CJsonSink::OnGap(const ScanGap& gap) {
    std::fprintf(m_out, "%s\n", FormatGapJson(gap, m_source.name).c_str());
    std::fflush(m_out);
}
