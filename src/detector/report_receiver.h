#pragma once
// Where the analysis sends its detection reports (the main window, or a test's collector).
#include <cstdint>
#include <memory>

#include "base/result_codes.h"
#include "detector/detection_report.h"

class IReportReceiver {
public:
    virtual ~IReportReceiver() = default;
    // Called on the capture thread, once per report boundary, in analysis order.
    // sampleIndex: position in the detector's sample list of the sample whose lag
    // completed the report. report: owned by the receiver from here on; null when the
    // record could not be allocated (the receiver then has nothing to show).
    // Must not block for long: the capture lock is held while it runs.
    virtual void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) = 0;
    // Called on the capture thread, at most once per capture run and after the run's
    // last report, when a read step failed with a platform error (the sound server or
    // the device is gone): the thread reads nothing more until StopCapture. code: the
    // failing call's result, e.g. E_FAIL. The capture lock is not held. The default
    // does nothing.
    virtual void OnCaptureFailed(HRESULT /*code*/) {}
    // Called on the capture thread, under the capture lock, with each block of captured
    // audio (capture format, bytes > 0) just before it is handed to the analysis. The
    // blocks follow one another without gaps, so the n-th value since StartCapture is
    // input position n (DetectionReport::peakLag). Must not block for long. The default
    // does nothing.
    virtual void OnCapturedAudio(const std::uint8_t* /*data*/, std::int32_t /*bytes*/) {}
};
