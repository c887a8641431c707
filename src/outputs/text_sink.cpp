/*
 * Writes each detection event and capture gap of the current source as one flushed text line;
 * BeginSource must come first, since it sets the name prefix and the rates and labels events use.
 */
#include "outputs/text_sink.h"

#include "outputs/scan_output.h"

void CTextSink::BeginSource(const ScanSource& source) {
    m_prefix = source.several ? source.name : std::string();
    m_source = source;
}

void CTextSink::OnEvent(const DetectionEvent& event) {
    // With several references each event names its own.
    const std::string line =
        FormatEventText(event, m_prefix, m_source.live, m_source.Rates(event.reference),
                        m_source.ReferenceLabel(event.reference));
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void CTextSink::OnGap(const ScanGap& gap) {
    std::fprintf(m_out, "%s\n", FormatGapText(gap, m_source.name).c_str());
    std::fflush(m_out);
}
