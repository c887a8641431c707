/*
 * Collects a run's reports and events by feeding the reports to a scan session whose only sink,
 * CKeeper, appends what it is handed to this object's vectors. The expected order is Begin,
 * optionally KeepLiveAudio, then OnCapturedAudio and Add during the run, and End. For a live
 * source each posted report is drained at once on the calling thread. The text accessors format
 * the kept events. SaveCsv replays the kept reports into a new CSV sink, and SaveClip replays one
 * event into a new clip sink. For live runs, LiveStretch checks beforehand that the clip's audio
 * is still held in the ring.
 */
#include "ui/run_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "outputs/clip_sink.h"
#include "outputs/csv_sink.h"
#include "outputs/scan_output.h"
#include "scan/onset.h"
#include "scan/scan_session.h"

// The session's only sink: keeps what it is handed.
class CRunEvents::CKeeper final : public IScanSink {
public:
    explicit CKeeper(CRunEvents& owner) : m_owner(owner) {}
    void OnReport(const ScanReport& report) override { m_owner.m_reports.push_back(report); }
    void OnEvent(const DetectionEvent& event) override {
        m_owner.m_events.push_back(event);
        // The index is that of the event just appended, so the callback can read Events()[index]
        // at once.
        if (m_owner.onEvent) m_owner.onEvent(m_owner.m_events.size() - 1);
    }

private:
    CRunEvents& m_owner;
};

CRunEvents::CRunEvents() : m_keeper(std::make_unique<CKeeper>(*this)) {}

CRunEvents::~CRunEvents() = default;

void CRunEvents::Begin(const ScanSource& source, std::int64_t startMs) {
    m_reports.clear();
    m_events.clear();
    m_liveAudio.reset();
    m_liveSeconds = 0.0;
    m_source = source;
    m_seconds = 0.0;
    // Room for every report of a recording of known length, so the reports of the run
    // are kept without growing the list as they come.
    const std::int32_t lags = std::max(source.parameters.samplesPerPixel, 1);
    const double reportsPerSecond =
        static_cast<double>(std::max(source.parameters.sampleRate, 1)) / lags;
    const double expected = source.expectedSeconds * reportsPerSecond + 2.0;
    if (expected > 0.0 && expected < 1e7) m_reports.reserve(static_cast<std::size_t>(expected));
    m_session = std::make_unique<CScanSession>(std::vector<IScanSink*>{m_keeper.get()});
    m_session->BeginSource(source, startMs);
    m_open = true;
}

bool CRunEvents::KeepLiveAudio(double referenceSeconds) {
    if (!m_open || !m_source.live) return false;
    // As many values as brimlock-scan keeps for the same clips.
    const CClipSink sizing({}, kClipMarginSeconds, {referenceSeconds}, [](const std::string&) {});
    const std::int32_t rate = std::max(m_source.parameters.sampleRate, 1);
    const std::size_t values = sizing.LiveValuesNeeded(rate, kLiveSlackSeconds);
    auto audio = std::make_unique<CLiveAudio>(values);
    // If the allocation fails, nothing is attached and m_liveAudio stays null after Begin, so
    // ClipsPossible stays false.
    if (!audio->Ready()) return false;
    m_liveAudio = std::move(audio);
    // For example, 560000 values at 16000 Hz make 35 seconds.
    m_liveSeconds = static_cast<double>(values) / rate;
    m_session->SetLiveAudio(m_liveAudio.get());
    return true;
}

void CRunEvents::OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) {
    // The session keeps the audio in the ring it was given and times the onsets by it.
    if (m_session && m_source.live) m_session->OnCapturedAudio(data, bytes);
}

void CRunEvents::Add(int sampleIndex, std::unique_ptr<DetectionReport> report) {
    if (!m_open || !report) return;
    m_session->PostReport(sampleIndex, std::move(report));
    // A live source's reports wait in the session's queue for the thread that times
    // them; here that is this thread, now.
    if (m_source.live) m_session->DrainQueue(0);
}

void CRunEvents::End(double seconds) {
    if (!m_open) return;
    // Clearing the flag first makes a second End do nothing. EndSource may close an open event,
    // which reaches CKeeper::OnEvent and onEvent.
    m_open = false;
    m_seconds = seconds;
    m_session->EndSource(seconds);
}

std::string CRunEvents::TimeText(std::size_t i) const {
    // at() throws std::out_of_range for a bad index, as the other text methods do.
    const DetectionEvent& e = m_events.at(i);
    return m_source.live ? FormatLocalTime(e.wallClockMs) : FormatPosition(e.positionSeconds);
}

std::string CRunEvents::OnsetText(std::size_t i) const {
    const DetectionEvent& e = m_events.at(i);
    // A negative onset lag means the event has no onset, which shows as an empty column.
    if (e.onsetLag < 0) return {};
    if (m_source.live) return FormatLocalTime(e.onsetWallClockMs);
    const Onset onset = OnsetOf(e.onsetLag, m_source.Rates(e.reference));
    char text[64];
    // OnsetOf picks the number of decimals along with the seconds.
    std::snprintf(text, sizeof text, "%.*f s", onset.decimals, onset.seconds);
    return text;
}

std::string CRunEvents::PeakText(std::size_t i) const {
    // Percent as the log writes it: truncated toward zero.
    const double peak = m_events.at(i).peakSimilarity;
    // The cast truncates: 0.657 shows as 65% and -0.004 as 0%.
    return std::to_string(static_cast<int>(peak * 100.0)) + "%";
}

std::string CRunEvents::ReferenceText(std::size_t i) const {
    const std::size_t reference = m_events.at(i).reference;
    // A reference index outside the source's list gives an empty name.
    return reference < m_source.references.size() ? m_source.references[reference].name
                                                  : std::string();
}

bool CRunEvents::SaveCsv(const std::string& path, std::string* error) const {
    CCsvSink csv;
    if (!csv.Open(path, m_source.SeveralReferences(), error)) return false;
    csv.BeginSource(m_source);
    for (const ScanReport& report : m_reports) csv.OnReport(report);
    // Before End, m_seconds is still 0.
    csv.EndSource(m_seconds);
    return csv.Finish(error);
}

bool CRunEvents::SaveClip(std::size_t i, const std::string& folder, double referenceSeconds,
                          std::string* error) const {
    if (i >= m_events.size() || !ClipsPossible()) {
        *error = m_source.live ? "no clip: the audio of this live run was not kept"
                               : "no clip: the run's input is no recording";
        return false;
    }
    // Only the error message is wanted here; the copied values are thrown away.
    if (m_source.live) {
        // Said here as Listen says it; the sink would only name the folder.
        std::uint64_t first = 0;
        std::vector<std::int16_t> values;
        if (!LiveStretch(i, referenceSeconds, &first, &values, error)) return false;
    }
    std::string told;
    // There is one entry per reference, and at least one, all set to the same used length.
    std::vector<double> used(std::max<std::size_t>(m_source.references.size(), 1),
                             referenceSeconds);
    CClipSink clips(folder, kClipMarginSeconds, std::move(used),
                    [&told](const std::string& message) {
                        // Only the sink's first message is kept.
                        if (told.empty()) told = message;
                    });
    if (m_source.live) clips.SetLiveAudio(m_liveAudio.get());
    clips.BeginSource(m_source);
    clips.OnEvent(m_events[i]);
    clips.EndSource(m_seconds);
    std::string failure;
    // Success needs both a Finish that succeeds and no message from the sink.
    if (clips.Finish(&failure) && told.empty()) return true;
    *error = told.empty() ? failure : told;
    return false;
}

bool CRunEvents::LiveStretch(std::size_t i, double referenceSeconds, std::uint64_t* first,
                             std::vector<std::int16_t>* values, std::string* error) const {
    values->clear();
    if (i >= m_events.size() || !m_source.live || !m_liveAudio) {
        *error = "The audio of this run was not kept.";
        return false;
    }
    const DetectionEvent& event = m_events[i];
    if (event.onsetLag < 0) {
        *error = "This event has no onset to cut around.";
        return false;
    }
    // As CClipSink cuts a live clip: input positions at the detection rate.
    const Onset onset = OnsetOf(event.onsetLag, m_source.Rates(event.reference));
    const double rate = m_source.parameters.sampleRate;
    const auto at = static_cast<std::int64_t>(std::llround(onset.detectionSamples));
    const auto margin = static_cast<std::int64_t>(std::llround(kClipMarginSeconds * rate));
    const auto used = static_cast<std::int64_t>(std::llround(referenceSeconds * rate));
    const auto from = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at - margin));
    const auto end = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at + used + margin));
    // While the run is open, a stretch that has not been fully captured is refused; after End,
    // whatever was captured is copied.
    if (m_open && end > m_liveAudio->Total()) {
        *error = "The audio just after this event is still being captured. Try again in a moment.";
        return false;
    }
    // Once the run ended, what was captured up to its end.
    *first = m_liveAudio->Copy(from, end - from, values);
    // Copy returns the first position it actually holds. If that is later than from, the older
    // audio was already overwritten.
    if (values->empty() || *first != from) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The audio of this event is no longer held: a live run keeps only its "
                      "last %.0f seconds.",
                      m_liveSeconds);
        *error = text;
        values->clear();
        return false;
    }
    return true;
}
