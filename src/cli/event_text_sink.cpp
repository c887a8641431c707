#include "cli/event_text_sink.h"

#include "cli/scan_output.h"

void CEventTextSink::BeginSource(const ScanSource& source) {
    m_prefix = source.several ? source.name : std::string();
    m_live = source.live;
}

void CEventTextSink::OnEvent(const DetectionEvent& event) {
    const std::string line = m_format == Format::Json ? FormatEventJson(event, m_prefix, m_live)
                                                      : FormatEventText(event, m_prefix, m_live);
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}
