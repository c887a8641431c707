#include "outputs/event_text_sink.h"

#include "outputs/scan_output.h"

void CEventTextSink::BeginSource(const ScanSource& source) {
    // Text names the recording when there are several; JSON always does, so the lines
    // of several runs (shards of one list) can be put together.
    m_prefix =
        source.several || (m_format == Format::Json && !source.live) ? source.name : std::string();
    m_source = source;
}

void CEventTextSink::OnEvent(const DetectionEvent& event) {
    // With several references each event names its own.
    const std::string reference = m_source.ReferenceLabel(event.reference);
    const OnsetRates rates = m_source.Rates(event.reference);
    const std::string line =
        m_format == Format::Json
            ? FormatEventJson(event, m_prefix, m_source.live, rates, reference)
            : FormatEventText(event, m_prefix, m_source.live, rates, reference);
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}
