/*
 * Gives a test read and write access to a detector's private members, one reference per field
 * bound when the accessor is built, plus a direct call into the read step. Because the members are
 * references, an assignment through the accessor changes the detector itself at once, and a read
 * shows the detector's current value. The accessor keeps no state of its own, so it must not
 * outlive the detector, or every reference dangles.
 */
#pragma once
// Reaches the detector's private state for the tests that check it: every field by
// its own name, as a reference, and the capture thread's read step. Only tests include
// this header.
#include "detector/signal_detector.h"

// Naming private members here compiles only if CSignalDetector grants this struct friendship; a
// renamed or retyped detector field must be changed both in the initializer list and in the field
// list below.
struct CSignalDetectorTestAccess {
    // Each reference is bound once here and cannot be reseated, so an accessor stays tied to the
    // detector it was built from.
    explicit CSignalDetectorTestAccess(CSignalDetector& d)
        : m_powerRecalcPhase(d.m_powerRecalcPhase),
          m_powerRecalcRate(d.m_powerRecalcRate),
          m_lastSampleId(d.m_lastSampleId),
          m_windowPower(d.m_windowPower),
          m_prevBoundarySquare(d.m_prevBoundarySquare),
          m_window(d.m_window),
          m_windowFill(d.m_windowFill),
          m_correlation(d.m_correlation),
          m_samples(d.m_samples),
          m_lowFrequency(d.m_lowFrequency),
          m_analysisDigit(d.m_analysisDigit),
          m_intervalSize(d.m_intervalSize),
          m_lowPassFilterSize(d.m_lowPassFilterSize),
          m_thresholdFraction(d.m_thresholdFraction),
          m_highPassState(d.m_highPassState),
          m_highPass(d.m_highPass),
          m_enabledSampleCount(d.m_enabledSampleCount),
          m_notifyWindow(d.m_notifyWindow),
          m_lagsPerReport(d.m_lagsPerReport),
          m_lagsSinceReport(d.m_report.lagsSinceReport),
          m_minSimilarity(d.m_report.minSimilarity),
          m_maxSimilarity(d.m_report.maxSimilarity),
          m_detected(d.m_report.detected),
          m_weak(d.m_report.weak),
          m_captureDevice(d.m_captureDevice),
          m_captureBuffer(d.m_captureBuffer),
          m_notifyEvent(d.m_notifyEvent),
          m_deviceIndex(d.m_deviceIndex),
          m_readCursor(d.m_readCursor),
          m_captureBufferBytes(d.m_captureBufferBytes),
          m_notifyPeriodBytes(d.m_notifyPeriodBytes),
          m_waitTimeout(d.m_waitTimeout),
          m_stopEvent(d.m_stopEvent),
          m_captureThread(d.m_captureThread),
          m_captureThreadId(d.m_captureThreadId),
          m_captureLock(d.m_captureLock),
          m_notifyCount(d.m_notifyCount),
          m_captureFormat(d.m_captureFormat),
          m_deviceIds(d.m_deviceIds),
          m_deviceNames(d.m_deviceNames),
          m_detector(d) {}

    // The capture thread's read step (see CSignalDetector::ReadCapturedData).
    HRESULT ReadCapturedData() { return m_detector.ReadCapturedData(); }

    std::uint32_t& m_powerRecalcPhase;
    std::uint32_t& m_powerRecalcRate;
    std::int32_t& m_lastSampleId;
    std::unique_ptr<double[]>& m_windowPower;
    double& m_prevBoundarySquare;
    std::unique_ptr<double[]>& m_window;
    std::uint32_t& m_windowFill;
    std::unique_ptr<double[]>& m_correlation;
    std::vector<std::unique_ptr<CSoundSample>>& m_samples;
    std::uint32_t& m_lowFrequency;
    std::uint32_t& m_analysisDigit;
    std::uint32_t& m_intervalSize;
    std::uint32_t& m_lowPassFilterSize;
    double& m_thresholdFraction;
    BiquadState& m_highPassState;
    BiquadCoefficients& m_highPass;
    std::int32_t& m_enabledSampleCount;
    // A reference to the pointer itself, so a test can swap which receiver the detector reports
    // to, not only the receiver's contents.
    IReportReceiver*& m_notifyWindow;
    std::int32_t& m_lagsPerReport;
    // These four and the two after them live inside the detector's m_report and appear here
    // flattened; setting m_lagsSinceReport changes m_report.lagsSinceReport.
    std::int32_t& m_lagsSinceReport;
    double& m_minSimilarity;
    double& m_maxSimilarity;
    std::int32_t& m_detected;
    std::int32_t& m_weak;
    std::unique_ptr<ICaptureDevice>& m_captureDevice;
    std::unique_ptr<ICaptureBuffer>& m_captureBuffer;
    CEvent& m_notifyEvent;
    std::int32_t& m_deviceIndex;
    std::uint32_t& m_readCursor;
    std::uint32_t& m_captureBufferBytes;
    std::uint32_t& m_notifyPeriodBytes;
    std::uint32_t& m_waitTimeout;
    CEvent& m_stopEvent;
    std::thread& m_captureThread;
    std::thread::id& m_captureThreadId;
    std::mutex& m_captureLock;
    std::int32_t& m_notifyCount;
    WAVEFORMATEX& m_captureFormat;
    std::vector<std::string>& m_deviceIds;
    std::vector<std::string>& m_deviceNames;

private:
    // Kept only for calls such as ReadCapturedData that need the detector rather than one of its
    // fields.
    CSignalDetector& m_detector;
};

// The private state of `detector`, for reading and setting in a test.
inline CSignalDetectorTestAccess Inside(CSignalDetector& detector) {
    // Returned by value, but the copy's references still name this detector's fields, so a
    // temporary works, as in Inside(d).m_windowFill = 0.
    return CSignalDetectorTestAccess(detector);
}
