#include "cli/event_text_sink.h"

#include "cli/scan_output.h"

void CEventTextSink::BeginSource(const ScanSource& source) {
    // Text names the recording when there are several; JSON always does, so the lines
    // of several runs (shards of one list) can be put together.
    m_prefix =
        source.several || (m_format == Format::Json && !source.live) ? source.name : std::string();
    m_live = source.live;
    m_rates = {source.parameters.sampleRate, source.sourceRate, source.sourceOrigin,
               source.referenceStartLag};
}

void CEventTextSink::OnEvent(const DetectionEvent& event) {
    const std::string line = m_format == Format::Json
                                 ? FormatEventJson(event, m_prefix, m_live, m_rates)
                                 : FormatEventText(event, m_prefix, m_live, m_rates);
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}
