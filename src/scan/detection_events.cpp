/*
 * Holds at most one open event: a detected report opens or extends it, keeping the lag of its
 * highest similarity so far. An undetected report or Finish hands that event to the sink, counts
 * it and clears it.
 */
#include "scan/detection_events.h"

void CDetectionEvents::Add(std::uint64_t index, bool detected, double maxSimilarity,
                           double positionSeconds, std::int64_t wallClockMs, std::int64_t peakLag) {
    if (!detected) {
        Finish();
        return;
    }
    if (!m_open) {
        m_open = DetectionEvent{index, 0, positionSeconds, maxSimilarity, wallClockMs, peakLag};
        m_open->reference = m_reference;
    }
    m_open->reportCount += 1;
    if (maxSimilarity > m_open->peakSimilarity) {
        m_open->peakSimilarity = maxSimilarity;
        m_open->onsetLag = peakLag;
    }
}

void CDetectionEvents::Finish() {
    if (!m_open) return;
    ++m_eventCount;
    m_sink(*m_open);
    m_open.reset();
}
