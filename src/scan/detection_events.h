#pragma once
// Folds consecutive detected reports into detection events.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct DetectionEvent {
    std::uint64_t firstReport = 0;  // index of the event's first report in its recording
    std::uint64_t reportCount = 0;  // consecutive detected reports in the event
    double positionSeconds = 0.0;   // position of the first report's last lag in the input, s
    double peakSimilarity = 0.0;    // largest maxSimilarity of its reports, 0 .. 1
    std::int64_t wallClockMs = 0;   // local wall-clock time of its first report, ms since epoch
    // The onset: where the reference's first value lies at the lag of peakSimilarity
    // (values at the detection rate from the source's first); -1 when not known.
    std::int64_t onsetLag = -1;
    std::int64_t onsetWallClockMs = 0;  // local wall-clock time of the onset, ms since epoch
    std::size_t reference = 0;          // the reference found (ScanSource::references)
};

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
