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
    std::unique_ptr<CTuningSink> sink(
        new CTuningSink(options, recordings.size(), p.threshold, json, out));
    if (!sink->m_annotations.Load(options.truthPath, recordings, error)) return nullptr;
    for (const std::string& empty : sink->m_annotations.EmptyFiles()) {
        Warn(empty + ": no annotations in it, so every event scores as a false alarm");
    }
    return sink;
}

void CTuningSink::Warn(const std::string& message) {
    std::fprintf(stderr, "brimlock-scan: warning: %s\n", message.c_str());
}

void CTuningSink::BeginSource(const ScanSource& source) {
    TuningRecording r;
    r.name = source.name;
    r.hours = source.expectedSeconds / 3600.0;  // until EndSource gives the scanned length
    r.lagsPerReport = source.parameters.samplesPerPixel;
    r.sampleRate = source.parameters.sampleRate;
    r.annotations = m_annotations.For(source.name);
    // One maximum per report: reserving the count the length implies keeps the vector
    // at 8 bytes a report instead of up to twice that from doubling.
    const double reports = r.hours * 3600.0 * r.sampleRate / std::max(r.lagsPerReport, 1);
    r.maxima.reserve(static_cast<std::size_t>(std::max(0.0, reports)) + 1);
    m_recordings.push_back(std::move(r));
    m_open = true;
}

void CTuningSink::OnReport(const ScanReport& report) {
    if (m_open) m_recordings.back().maxima.push_back(report.report.maxSimilarity);
}

void CTuningSink::OnEvent(const DetectionEvent& event) {
    if (m_open) m_recordings.back().events.push_back(event);
}

void CTuningSink::EndSource(double seconds) {
    if (!m_open) return;
    // False alarms per hour are counted over the audio actually scanned.
    TuningRecording& r = m_recordings.back();
    r.hours = seconds / 3600.0;
    m_open = false;
    // Annotations that begin after the audio ends can match nothing: most often times
    // written in milliseconds or for another recording.
    const auto past = std::count_if(r.annotations.begin(), r.annotations.end(),
                                    [seconds](const Annotation& a) { return a.start > seconds; });
    if (past > 0) {
        char length[32];
        std::snprintf(length, sizeof length, "%.3f", seconds);
        Warn(r.name + ": " + std::to_string(past) + " of its " +
             std::to_string(r.annotations.size()) + " annotations begin after its end (" + length +
             " s); are their times in seconds, and for this recording?");
    }
}

bool CTuningSink::Finish(std::string* error) {
    if (m_recordings.size() != m_expected) {
        *error = "--truth: " + std::to_string(m_expected - m_recordings.size()) + " of " +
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
    for (const TuningRecording& r : m_recordings) {
        summary.recordings.emplace_back(r.name, ScoreEvents(r, r.events, tolerance));
        summary.total += summary.recordings.back().second;
    }
    const std::vector<SweepRow> sweep = SweepThresholds(m_recordings, tolerance);
    // The sweep rebuilds the run's events from the kept maxima: at the run's own
    // threshold it must score exactly what the run reported.
    const auto own = std::find_if(sweep.begin(), sweep.end(), [&](const SweepRow& row) {
        return row.threshold == m_threshold;
    });
    if (own == sweep.end() || !(own->total == summary.total)) {
        *error = "--truth: the sweep does not reproduce the run's scores at threshold " +
                 std::to_string(m_threshold) + "; nothing is written";
        return false;
    }
    summary.recommendation = RecommendThreshold(sweep, m_recordings, tolerance);
    summary.heldOut = LeaveOneRecordingOut(m_recordings, tolerance);

    std::string failure;  // the first output that failed
    if (!m_options.sweepPath.empty()) {
        COutputFile file;
        if (file.Open(m_options.sweepPath, &failure)) {
            file.Write(FormatSweepCsv(sweep));
            if (file.Commit(&failure)) summary.sweepPath = m_options.sweepPath;
        }
    }
    if (!m_options.plotPath.empty() && failure.empty()) {
        const TuningPlotData data =
            MakeTuningPlotData(sweep, summary.recommendation, m_recordings, m_threshold, tolerance);
        if (WriteTuningPlot(m_options.plotPath, data, &failure)) {
            summary.plotPath = m_options.plotPath;
        }
    }
    if (m_options.apply && failure.empty()) {
        if (!summary.recommendation.bestF1) {
            failure = "--apply: no threshold to apply (no threshold finds any annotation)";
        } else if (WriteStoredThreshold(*summary.recommendation.bestF1, &summary.registryFile,
                                        &failure)) {
            summary.appliedThreshold = summary.recommendation.bestF1;
        }
    }
    const std::string text = m_json ? FormatTuningJson(summary) + "\n" : FormatTuningText(summary);
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
    if (!failure.empty()) *error = failure;
    return failure.empty();
}
