#pragma once
// The steps that set up and start a detection run, in the order the window's Start
// takes them; the window and brimlock-scan both run them, so a run starts the same
// way in either, with the same messages for the same failures.
#include <cstdint>

#include "detector/detector_parameters.h"
#include "detector/signal_detector.h"

// Where a run's audio comes from.
enum class RunInput {
    CaptureDevice,  // the capture device the parameters name
    Recording,      // bytes handed to ProcessBlock (a recording being replayed)
};

// How a set-up or start ended.
enum class RunSetup {
    Ready,
    DeviceNotFound,     // no capture device has the parameters' description
    InvalidParameters,  // the detector refused the parameters
    SampleNotLoaded,    // the reference could not be prepared
    StartFailed,        // capture did not start
};

// The string-table entry (workflow/app_strings.h) that tells the operator about a
// failed set-up; 0 for Ready.
int RunSetupMessageId(RunSetup result);

// Hands the record's detector parameters to detector.SetParameters (sample rate,
// analysis digit, threshold, low frequency, low-pass filter size, power recalc rate),
// a negative number as 0 (so the samples are cleared as by any SetParameters). True
// when the detector took them and none is negative. Every caller that has the
// parameters as a record goes through here, so a new parameter is passed in one place.
bool ApplyDetectorParameters(CSignalDetector& detector, const DetectorParameters& parameters);

// Sets up detector for a run: lags per report (only when samplesPerPixel is at least
// 1), the input (SelectDevice with deviceName, or the recording input), the parameters
// (ApplyDetectorParameters), the sample *sampleId out when it is not -1,
// samplePath in (its identifier, or -1, into *sampleId) and enabled. Stops at the
// first failing step and leaves what the earlier steps did.
RunSetup PrepareDetectionRun(CSignalDetector& detector, const DetectorParameters& parameters,
                             RunInput input, std::int32_t* sampleId);

// Starts a prepared run: StartCapture for a capture device (StartFailed when it
// fails), BeginRecordingRun for a recording (always Ready).
RunSetup StartDetectionRun(CSignalDetector& detector, RunInput input);
