#pragma once
// Folds consecutive detected reports into detection events.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "detector/detection_event.h"

class CDetectionEvents {
public:
    using Sink = std::function<void(const DetectionEvent&)>;

    // reference: what the events' `reference` field says.
    explicit CDetectionEvents(Sink sink, std::size_t reference = 0)
        : m_sink(std::move(sink)), m_reference(reference) {}

    // Feeds report `index` (0, 1, 2, ... without gaps). A detected report opens or
    // extends the current event; an undetected one closes it. peakLag: the report's
    // DetectionReport::peakLag.
    void Add(std::uint64_t index, bool detected, double maxSimilarity, double positionSeconds,
             std::int64_t wallClockMs, std::int64_t peakLag = -1);

    // Closes an event still open at the end of the input.
    void Finish();

    std::uint64_t EventCount() const { return m_eventCount; }

private:
    Sink m_sink;
    std::optional<DetectionEvent> m_open;
    std::uint64_t m_eventCount = 0;
    std::size_t m_reference = 0;
};
