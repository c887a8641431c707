/*
 * Connects the scan to tuning: the four scan callbacks pass straight to a CTuningRecorder, and
 * Finish does all the scoring once the scan is over. Finish refuses to score when references could
 * not be tied to labels, when a recording was not scanned to the end, or when the sweep rebuilt at
 * the run's threshold disagrees with the run's own scores. It then writes the sweep CSV, the plot
 * and the registry threshold in that order, as asked, each skipped after an earlier failure. The
 * summary is printed even after a failure, and the first failure is returned.
 */
#include "tuning/tuning_sink.h"

#include <algorithm>
#include <cstdio>

#include "outputs/output_file.h"
#include "recording/recording_stream.h"
#include "scoring/event_matching.h"
#include "scoring/held_out_scores.h"
#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recommendation.h"
#include "tuning/stored_threshold.h"
#include "tuning/tuning_plot.h"
#include "tuning/tuning_report.h"

std::unique_ptr<CTuningSink> CTuningSink::Create(const TuningOptions& options,
                                                 const std::vector<std::string>& recordings,
                                                 const DetectorParameters& p, bool json,
                                                 std::FILE* out, std::string* error) {
    std::unique_ptr<CTuningSink> sink(new CTuningSink(options, recordings, p.threshold, json, out));
    // m_annotations is filled only after the sink, and the recorder referring to it, are built; a
    // failed load drops the whole sink.
    if (!sink->m_annotations.Load(options.truthPath, recordings, error)) return nullptr;
    for (const std::string& empty : sink->m_annotations.EmptyFiles()) {
        Warn(empty + ": no annotations in it, so every event scores as a false alarm");
    }
    return sink;
}

// Static, so it can be handed to the recorder as a plain function without a sink.
void CTuningSink::Warn(const std::string& message) {
    std::fprintf(stderr, "brimlock-scan: warning: %s\n", message.c_str());
}

void CTuningSink::BeginSource(const ScanSource& source) {
    m_recorder.BeginSource(source);
}

void CTuningSink::OnReport(const ScanReport& report) {
    m_recorder.OnReport(report);
}

void CTuningSink::OnEvent(const DetectionEvent& event) {
    m_recorder.OnEvent(event);
}

void CTuningSink::EndSource(double seconds) {
    m_recorder.EndSource(seconds);
}

bool CTuningSink::Finish(std::string* error) {
    if (!m_recorder.Error().empty()) {
        *error = m_recorder.Error();
        return false;
    }
    const std::vector<TuningRecording>& recordings = m_recorder.Recordings();
    // E.g. 5 recordings given and 4 scanned to the end gives "1 of 5 recordings could not be
    // scanned".
    if (m_recorder.Scanned() != m_expected) {
        *error = "--truth: " + std::to_string(m_expected - m_recorder.Scanned()) + " of " +
                 std::to_string(m_expected) +
                 " recordings could not be scanned, so nothing is scored";
        return false;
    }
    const double tolerance = m_options.toleranceSeconds;
    TuningSummary summary;
    summary.threshold = m_threshold;
    summary.tolerance = tolerance;
    summary.leftOut = m_annotations.LeftOut();
    summary.firstLeftOut = m_annotations.FirstLeftOutName();
    // The run's own events, scored.
    for (const TuningRecording& r : recordings) {
        // The reference goes in parentheses, so one recording scored against several references
        // gets distinct rows.
        const std::string name = r.reference.empty() ? r.name : r.name + " (" + r.reference + ")";
        summary.recordings.emplace_back(name, ScoreEvents(r, r.events, tolerance));
        summary.total += summary.recordings.back().second;
    }
    summary.unscored = m_recorder.Unscored();
    // False alarms per hour of audio: each recording counted once, however many
    // references scored it.
    summary.total.hours = m_recorder.Hours();
    std::vector<SweepRow> sweep = SweepThresholds(recordings, tolerance);
    // Each sweep row gets the same hours as the total, so false alarms per hour compare across
    // rows and with the run.
    for (SweepRow& row : sweep) row.total.hours = m_recorder.Hours();
    // The sweep rebuilds the run's events from the kept maxima: at the run's own
    // threshold it must score exactly what the run reported.
    const auto own = std::find_if(sweep.begin(), sweep.end(), [&](const SweepRow& row) {
        return row.threshold == m_threshold;
    });
    // The hours were set alike on both sides just above, so a mismatch can only come from the rest
    // of the scores.
    if (own == sweep.end() || !(own->total == summary.total)) {
        *error = "--truth: the sweep does not reproduce the run's scores at threshold " +
                 std::to_string(m_threshold) + "; nothing is written";
        return false;
    }
    summary.recommendation = RecommendThreshold(sweep, recordings, tolerance);
    summary.heldOut = LeaveOneRecordingOut(recordings, tolerance);

    // Each later output runs only while this is empty, so it ends up holding the first failure.
    std::string failure;  // the first output that failed
    if (!m_options.sweepPath.empty()) {
        COutputFile file;
        if (file.Open(m_options.sweepPath, &failure)) {
            file.Write(FormatSweepCsv(sweep));
            // The sweep path is reported only once Commit succeeds.
            if (file.Commit(&failure)) summary.sweepPath = m_options.sweepPath;
        }
    }
    if (!m_options.plotPath.empty() && failure.empty()) {
        const TuningPlotData data =
            MakeTuningPlotData(sweep, summary.recommendation, recordings, m_threshold, tolerance);
        if (WriteTuningPlot(m_options.plotPath, data, &failure)) {
            summary.plotPath = m_options.plotPath;
        }
    }
    if (m_options.apply && failure.empty()) {
        // Applying needs a best-F1 threshold; without one this is recorded as the failure.
        if (!summary.recommendation.bestF1) {
            failure = "--apply: no threshold to apply (no threshold finds any annotation)";
        } else if (WriteStoredThreshold(*summary.recommendation.bestF1, &summary.registryFile,
                                        &failure)) {
            summary.appliedThreshold = summary.recommendation.bestF1;
        }
    }
    // The JSON is one line without a line end, so one is added; the text already ends its lines.
    const std::string text = m_json ? FormatTuningJson(summary) + "\n" : FormatTuningText(summary);
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
    if (!failure.empty()) *error = failure;
    return failure.empty();
}
