#pragma once
// --truth and its outputs as one sink: keeps each recording's report maxima and events
// while the scan runs (CTuningRecorder, per reference against its label); at the end scores the run
// against the annotations, sweeps every threshold from what it kept, recommends thresholds, prints
// the summary (a table or one JSON object), and writes the sweep, the plot and the applied
// threshold as asked.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "annotations/annotation_set.h"
#include "scan/scan_sink.h"
#include "scoring/tuning_recording.h"
#include "tuning/tuning_options.h"
#include "tuning/tuning_recorder.h"

class CTuningSink final : public IScanSink {
public:
    // Reads the annotations of the recordings and measures their lengths. Nothing, with
    // *error naming the file, the line and the cause, when the annotations cannot be read.
    static std::unique_ptr<CTuningSink> Create(const TuningOptions& options,
                                               const std::vector<std::string>& recordings,
                                               const DetectorParameters& parameters, bool json,
                                               std::FILE* out, std::string* error);

    void BeginSource(const ScanSource& source) override;
    void OnReport(const ScanReport& report) override;
    void OnEvent(const DetectionEvent& event) override;
    void EndSource(double seconds) override;
    bool Finish(std::string* error) override;

private:
    // A warning on standard error: the run goes on and its status does not change.
    static void Warn(const std::string& message);

    CTuningSink(TuningOptions options, const std::vector<std::string>& recordings, int threshold,
                bool json, std::FILE* out)
        : m_options(std::move(options)),
          m_expected(recordings.size()),
          m_threshold(threshold),
          m_json(json),
          m_out(out),
          m_recorder(m_annotations, recordings, m_options.truthLabels, &CTuningSink::Warn) {}

    TuningOptions m_options;
    std::size_t m_expected;  // recordings the scan was given
    int m_threshold;         // the run's, percent
    bool m_json;
    std::FILE* m_out;
    CAnnotationSet m_annotations;
    CTuningRecorder m_recorder;  // what is scored, kept as the scan runs
};
