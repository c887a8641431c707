#pragma once
// The events of the current or last run, as brimlock-scan finds them: the reports the
// window handles go through a scan session (the same folding of detected reports into
// events, with onsets), which keeps the run's reports and events. The reports can be
// written as brimlock-scan's CSV (one row per report), and an event cut as brimlock-scan's
// clip of it: from a replayed recording, or from the last seconds of a live run's audio,
// which are kept as they are captured (input positions, the peak lags' count, index it).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detector/detection_event.h"
#include "detector/detection_report.h"
#include "scan/live_audio.h"
#include "scan/scan_sink.h"

class CScanSession;

class CRunEvents {
public:
    // What a clip holds before the onset and after the reference's used length, s.
    static constexpr double kClipMarginSeconds = 0.5;
    // What a live run keeps beyond one clip's length, for the reports that close an
    // event and the time the operator takes to save it, s.
    static constexpr double kLiveSlackSeconds = 30.0;

    CRunEvents();
    ~CRunEvents();
    CRunEvents(const CRunEvents&) = delete;
    CRunEvents& operator=(const CRunEvents&) = delete;

    // A run begins on `source`: the last run's reports and events go, and the audio a
    // live run kept. startMs: local wall-clock time of its first sample (ms since the
    // epoch; a live run's is then taken from its audio as it arrives).
    void Begin(const ScanSource& source, std::int64_t startMs);
    // A live run, after Begin and before capture starts: the last seconds of its audio
    // are kept for clips (both margins, referenceSeconds and kLiveSlackSeconds at the
    // detection rate), allocated now. False when that memory cannot be had.
    bool KeepLiveAudio(double referenceSeconds);
    // Capture thread, during a live run: one block of captured audio (16-bit mono at
    // the detection rate, following the one before). Kept when KeepLiveAudio was, and
    // it times the onsets. Allocates nothing.
    void OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes);
    // One report of the run, in the order the analysis made them (sampleIndex: the
    // reference's index). Ignored when no run is open.
    void Add(int sampleIndex, std::unique_ptr<DetectionReport> report);
    // The run ended after `seconds` of audio at the detection rate: an event still open
    // closes. Reports after this are ignored until the next Begin.
    void End(double seconds);
    bool Open() const { return m_open; }

    // Told of every event as it closes, with its index in Events().
    std::function<void(std::size_t index)> onEvent;

    const ScanSource& Source() const { return m_source; }
    const std::vector<DetectionEvent>& Events() const { return m_events; }
    std::size_t ReportCount() const { return m_reports.size(); }
    // Every report of the run, in order, and the run's audio (s) once it ended.
    const std::vector<ScanReport>& Reports() const { return m_reports; }
    double Seconds() const { return m_seconds; }
    // The events can be cut into clips: a recording's, or a live run's that keeps its audio.
    bool ClipsPossible() const {
        return m_source.live ? m_liveAudio != nullptr : m_source.sourceRate != 0;
    }
    // Live: the seconds of audio kept (the newest).
    double LiveSecondsKept() const { return m_liveSeconds; }

    // Columns of event i: its time (position in the recording, hh:mm:ss.mmm; live, the
    // local time of its first report), the onset (seconds on the recording's clock, to
    // the sample; live, its local time, timed by the audio's arrival), the peak
    // similarity in percent and the reference's name.
    std::string TimeText(std::size_t i) const;
    std::string OnsetText(std::size_t i) const;
    std::string PeakText(std::size_t i) const;
    std::string ReferenceText(std::size_t i) const;

    // Writes the run's reports as brimlock-scan --csv does; false with *error.
    bool SaveCsv(const std::string& path, std::string* error) const;
    // Cuts event i as brimlock-scan --clips does into folder (kClipMarginSeconds each side;
    // referenceSeconds: the part of the reference the analysis uses). False with *error.
    bool SaveClip(std::size_t i, const std::string& folder, double referenceSeconds,
                  std::string* error) const;
    // Live: the kept audio of event i's clip (the stretch SaveClip writes), from input
    // position *first on. False with *error, a sentence for the operator, when it is no
    // longer all kept or, while the run goes on, not all captured yet.
    bool LiveStretch(std::size_t i, double referenceSeconds, std::uint64_t* first,
                     std::vector<std::int16_t>* values, std::string* error) const;

private:
    class CKeeper;

    std::unique_ptr<CKeeper> m_keeper;
    std::unique_ptr<CScanSession> m_session;
    ScanSource m_source;
    bool m_open = false;
    double m_seconds = 0.0;
    std::vector<ScanReport> m_reports;
    std::vector<DetectionEvent> m_events;
    // Live: the audio kept for clips (the capture thread appends to it) and its length.
    std::unique_ptr<CLiveAudio> m_liveAudio;
    double m_liveSeconds = 0.0;
};
