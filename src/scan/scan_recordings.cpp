#include "scan/scan_recordings.h"

#include <algorithm>
#include <vector>

#include "dsp/biquad.h"
#include "recording/recording_stream.h"
#include "recording/sound_file_reader.h"
#include "scan/recording_end.h"
#include "scan/recording_source.h"
#include "workflow/detection_run.h"

namespace {

// Bytes per ProcessBlock call: one capture period, as the capture thread hands them over.
constexpr std::size_t kPeriodBytes = 4096;

}  // namespace

int ScanRecordings(const ScanPlan& plan, const CScanReferences& references,
                   CSignalDetector& detector, CScanSession& session, CScanProgress& progress,
                   std::int64_t scanStartMs, const ScanFailFunction& fail) {
    detector.SetReportReceiver(&session);
    const DetectorParameters& p = plan.parameters;
    int status = kExitNothing;
    std::vector<std::uint8_t> period(kPeriodBytes);
    // The references are prepared once for the whole list: each recording then starts
    // the analysis afresh (window, high-pass, power sums and reports at rest), as the
    // parallel scan starts each part, so a list of many short recordings costs what one
    // long one does.
    std::string error;
    if (!references.Load(detector, p, RunInput::Recording, &error)) {
        progress.Clear();
        fail(error);
        return kExitError;
    }
    for (const std::string& path : plan.recordings) {
        CRecordingStream stream;
        if (!stream.Open(path, static_cast<std::uint32_t>(p.sampleRate),
                         static_cast<std::uint32_t>(p.lowPassFilterSize), plan.channel, &error)) {
            status = RecordingNotOpened(path, error, p.sampleRate, progress, fail, plan.ledger);
            continue;
        }
        detector.BeginRecordingRunAt(BiquadState{}, false, 0);
        session.BeginSource(RecordingSource(path, plan.listedRecordings > 1, p, stream,
                                            references.Described(detector)),
                            scanStartMs);
        RecordingEnd end{path};
        const std::uint64_t eventsBefore = session.Events();
        std::size_t got = 0;
        while (stream.Read(period.data(), period.size(), &got, &end.readError) && got > 0) {
            end.deliveredBytes += got;
            detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
            progress.Show(path, stream.Progress());
        }
        end.damage = stream.Damage();
        status = EndRecording(end, p.sampleRate, eventsBefore, status, session, progress, fail,
                              plan.ledger);
    }
    progress.Clear();
    return status;
}

double PlannedSeconds(const ScanPlan& plan) {
    const DetectorParameters& p = plan.parameters;
    double total = 0.0;
    for (const std::string& path : plan.recordings) {
        if (CSoundFileReader::IsStreamPath(path)) continue;
        CRecordingStream probe;
        std::string ignored;
        if (probe.Open(path, static_cast<std::uint32_t>(std::max(p.sampleRate, 1)),
                       static_cast<std::uint32_t>(std::max(p.lowPassFilterSize, 1)), plan.channel,
                       &ignored)) {
            total += probe.SourceSeconds();
        }
    }
    return total;
}
