#pragma once
// The annotations of the replayed recording and the last run scored against them, as
// brimlock-scan --truth scores a scan: the run's events matched one to one within the
// tolerance, every threshold swept from the kept report maxima, and the recommended
// threshold with its margins. Qt-free.
#include <optional>
#include <string>
#include <vector>

#include "annotations/annotation_set.h"
#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recommendation.h"
#include "scoring/tuning_recording.h"
#include "scoring/tuning_scores.h"

class CRunEvents;

class CLabelScores {
public:
    // How far an event may lie outside an annotation and still match it, s: the
    // tolerance brimlock-scan --truth uses unless told otherwise.
    static constexpr double kToleranceSeconds = 0.5;

    // Reads the annotations of `recording` from truth: a label file, or "auto" for the
    // one beside the recording (X.txt, X.Table.1.selections.txt). Any score goes. False
    // with *error (naming the file and the cause); the labels held before stay.
    bool Load(const std::string& truth, const std::string& recording, std::string* error);
    // Forgets the labels and the scores.
    void Clear();
    bool HasLabels() const { return !m_recording.empty(); }
    // The recording the labels are for, and the file they came from ("auto" as given).
    const std::string& Recording() const { return m_recording; }
    const std::string& LabelsFile() const { return m_labelsFile; }
    const std::vector<Annotation>& Annotations() const { return m_annotations; }

    // Scores the ended run of `events` when it replayed the labelled recording;
    // otherwise the scores go. True when the run is scored.
    bool Score(const CRunEvents& events);
    bool Scored() const { return m_scored; }
    // Scores at thresholdPercent (0 .. 100) from the kept report maxima: the events a run
    // at that threshold would have reported, matched. hours: the run's audio.
    TuningScores ScoresAt(int thresholdPercent) const;
    // Per event of the run, as the run reported them: matched to an annotation.
    const std::vector<bool>& EventHits() const { return m_hits; }
    const TuningRecommendation& Recommendation() const { return m_recommendation; }

private:
    std::string m_recording;
    std::string m_labelsFile;
    std::vector<Annotation> m_annotations;
    bool m_scored = false;
    TuningRecording m_run;  // the run as the sweep needs it
    std::vector<SweepRow> m_sweep;
    std::vector<bool> m_hits;
    TuningRecommendation m_recommendation;
};
