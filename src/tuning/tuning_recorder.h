#pragma once
// What a scan keeps to be scored: as an output of the scan, each recording's report
// maxima and events, one entry per recording and scored reference (see
// reference_labels.h for which annotations each reference is scored against). The
// events of a reference without any annotation of its label in the scan are counted
// as unscored instead.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annotations/annotation_set.h"
#include "scan/scan_sink.h"
#include "scoring/tuning_recording.h"

// A reference whose events are not scored: no annotation of the scan has its label.
struct UnscoredReference {
    std::string reference;     // its path, as given
    std::string label;         // the label text it was to be scored against
    std::uint64_t events = 0;  // its events over every recording
};

class CTuningRecorder final : public IScanSink {
public:
    using WarnFunction = std::function<void(const std::string&)>;

    // annotations: loaded for `recordings` (every recording of the scan), outliving this.
    // warn: told of annotations that cannot match (null: nobody).
    CTuningRecorder(const CAnnotationSet& annotations, std::vector<std::string> recordings,
                    std::vector<std::pair<std::string, std::string>> truthLabels,
                    WarnFunction warn);

    void BeginSource(const ScanSource& source) override;
    void OnReport(const ScanReport& report) override;
    void OnEvent(const DetectionEvent& event) override;
    void EndSource(double seconds) override;

    // The entries of the recordings scanned to the end, in scan order.
    const std::vector<TuningRecording>& Recordings() const { return m_recordings; }
    // Recordings scanned to the end, and their audio in all (h).
    std::size_t Scanned() const { return m_scanned; }
    double Hours() const { return m_hours; }
    const std::vector<UnscoredReference>& Unscored() const { return m_unscored; }
    // Why the references could not be tied to labels (--truth-label); empty when they were.
    const std::string& Error() const { return m_error; }

private:
    // At the first source: each reference's label, and whether any annotation has it.
    void TieReferences(const std::vector<ScanReference>& references);

    const CAnnotationSet& m_annotations;
    std::vector<std::string> m_scanRecordings;
    std::vector<std::pair<std::string, std::string>> m_truthLabels;
    WarnFunction m_warn;

    bool m_tied = false;
    std::vector<std::optional<std::string>> m_labels;  // per reference; nothing: every annotation
    std::vector<std::int64_t> m_unscoredOf;            // per reference: index in m_unscored, or -1

    std::vector<TuningRecording> m_recordings;
    std::vector<std::int64_t> m_entryOf;  // per reference of the open source: its entry, or -1
    std::size_t m_firstEntry = 0;         // the open source's first entry
    bool m_open = false;                  // a source has begun and not ended
    std::size_t m_scanned = 0;
    double m_hours = 0.0;
    std::vector<UnscoredReference> m_unscored;
    std::string m_error;
};
