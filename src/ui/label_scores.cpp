/*
 * Holds the labels of one recording and scores an ended replay against them. Load replaces the
 * labels and marks them unscored. Score must follow a run to fill the per-event hits, the
 * threshold sweep and the recommendation. ScoresAt and the accessors read those until the next
 * Score, Load or Clear.
 */
#include "ui/label_scores.h"

#include <algorithm>

#include "scoring/event_matching.h"
#include "ui/run_events.h"

bool CLabelScores::Load(const std::string& truth, const std::string& recording,
                        std::string* error) {
    CAnnotationSet set;
    // The held labels are replaced only after the read succeeds, so a failed Load keeps what was
    // there.
    if (!set.Load(truth, {recording}, error)) return false;
    m_recording = recording;
    m_labelsFile = truth;
    m_annotations = set.For(recording);
    m_scored = false;
    return true;
}

void CLabelScores::Clear() {
    *this = CLabelScores();
}

bool CLabelScores::Score(const CRunEvents& events) {
    // Everything from an earlier score is dropped first, so a run that cannot be scored leaves
    // nothing scored behind.
    m_scored = false;
    m_sweep.clear();
    m_hits.clear();
    m_recommendation = TuningRecommendation();
    const ScanSource& source = events.Source();
    // Scored only when labels are held, the run has ended, it replayed a file rather than a live
    // input, and that file is the labelled one.
    if (!HasLabels() || events.Open() || source.live || source.name != m_recording) return false;

    // One reference: every annotation counts, as brimlock-scan scores a single one.
    m_run = TuningRecording();
    m_run.name = source.name;
    // A run of 5400 s counts as 1.5 hours.
    m_run.hours = events.Seconds() / 3600.0;
    m_run.lagsPerReport = source.parameters.samplesPerPixel;
    m_run.sampleRate = source.parameters.sampleRate;
    m_run.annotations = m_annotations;
    m_run.maxima.reserve(events.Reports().size());
    for (const ScanReport& report : events.Reports())
        m_run.maxima.push_back(report.report.maxSimilarity);
    m_run.events = events.Events();

    const EventMatch match = MatchDetectionEvents(m_run.events, m_annotations, kToleranceSeconds);
    // annotationOf gives, per event, the matched annotation's index or a negative value, so this
    // yields one hit flag per event in the run's order.
    for (const std::int64_t annotation : match.annotationOf) m_hits.push_back(annotation >= 0);
    m_sweep = SweepThresholds({m_run}, kToleranceSeconds);
    for (SweepRow& row : m_sweep) row.total.hours = m_run.hours;
    m_recommendation = RecommendThreshold(m_sweep, {m_run}, kToleranceSeconds);
    m_scored = true;
    return true;
}

TuningScores CLabelScores::ScoresAt(int thresholdPercent) const {
    if (!m_scored) return {};
    const auto row = std::find_if(m_sweep.begin(), m_sweep.end(), [&](const SweepRow& r) {
        return r.threshold == thresholdPercent;
    });
    // A threshold the sweep holds reuses its row; any other is scored afresh from the events the
    // kept maxima give at that threshold.
    TuningScores scores =
        row != m_sweep.end()
            ? row->total
            : ScoreEvents(m_run, EventsAtThreshold(m_run, thresholdPercent), kToleranceSeconds);
    scores.hours = m_run.hours;
    return scores;
}
