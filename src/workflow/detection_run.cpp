/*
 * Drives a CSignalDetector through a run's set-up and start, reporting each outcome as a RunSetup
 * value that RunSetupMessageId turns into a string-table identifier. PrepareDetectionRun must
 * succeed before StartDetectionRun. It also replaces the sample whose identifier the caller keeps
 * between runs in *sampleId.
 */
#include "workflow/detection_run.h"

#include "workflow/app_strings.h"

int RunSetupMessageId(RunSetup result) {
    switch (result) {
        case RunSetup::DeviceNotFound:
            return kIdsDeviceNotFound;
        case RunSetup::InvalidParameters:
            return kIdsInvalidParameters;
        case RunSetup::SampleNotLoaded:
            return kIdsSampleNotLoaded;
        case RunSetup::StartFailed:
            return kIdsStartFailed;
        case RunSetup::Ready:
            break;
    }
    // Ready leaves the switch and returns 0, meaning no message.
    return 0;
}

bool ApplyDetectorParameters(CSignalDetector& detector, const DetectorParameters& p) {
    // The detector takes unsigned numbers: a negative one is passed as 0 and refused.
    const auto u = [](std::int32_t v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); };
    const bool applied =
        detector.SetParameters(u(p.sampleRate), u(p.analysisDigit), u(p.threshold),
                               u(p.lowFrequency), u(p.lowPassFilterSize), u(p.powerRecalcRate));
    // The record's own rules are checked only after SetParameters, so a record refused here has
    // still been passed to the detector.
    return applied && !FirstBrokenDetectorRule(p);
}

RunSetup PrepareDetectionRun(CSignalDetector& detector, const DetectorParameters& p, RunInput input,
                             std::int32_t* sampleId) {
    // A samplesPerPixel below 1 leaves the detector's current lags per report unchanged.
    if (p.samplesPerPixel >= 1) detector.SetLagsPerReport(p.samplesPerPixel);
    if (input == RunInput::Recording) {
        detector.SelectRecordingInput();
    } else if (!detector.SelectDevice(p.deviceName)) {
        return RunSetup::DeviceNotFound;
    }
    if (!ApplyDetectorParameters(detector, p)) return RunSetup::InvalidParameters;
    // The previous run's sample is removed before the new one is added, so repeated Starts do not
    // pile up references; -1 means none has been added yet.
    if (*sampleId != -1) detector.RemoveSample(*sampleId);
    *sampleId = detector.AddSample(p.samplePath);
    // Both the returned identifier and the sample count must show a loaded sample before index 0
    // is enabled.
    if (*sampleId == -1 || detector.SampleCount() == 0) return RunSetup::SampleNotLoaded;
    detector.SetSampleActive(0, true);
    return RunSetup::Ready;
}

RunSetup StartDetectionRun(CSignalDetector& detector, RunInput input) {
    if (input == RunInput::Recording) {
        detector.BeginRecordingRun();
        return RunSetup::Ready;
    }
    return detector.StartCapture() ? RunSetup::Ready : RunSetup::StartFailed;
}
