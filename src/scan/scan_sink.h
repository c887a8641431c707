#pragma once
// One output of brimlock-scan. The session hands every sink the same sequence: per
// source (a recording or a live device) BeginSource, each report in order with its
// position and time, each detection event as it closes, EndSource with the audio's
// length; Finish once at
// the end. A new output format is one new sink.
#include <cstdint>
#include <string>
#include <vector>

#include "detector/detection_report.h"
#include "detector/detector_parameters.h"
#include "scan/detection_events.h"
#include "scan/onset.h"

// One reference of a scan.
struct ScanReference {
    std::string name;       // its path as given
    double startLag = 0.0;  // CSoundSample::m_startLag of it as prepared
};

struct ScanSource {
    std::string name;               // the recording's path, or the live device
    bool live = false;              // a live device: times are the wall clock
    bool several = false;           // one of several recordings (outputs name it)
    DetectorParameters parameters;  // in force; deviceName is what the log shows
    double expectedSeconds = 0.0;   // its length when known before the scan, else 0
    std::uint32_t sourceRate = 0;   // a recording's own rate (Hz); 0: the detection rate
    double sourceOrigin = 0.0;      // CRecordingStream::SourceOrigin, source samples
    // The references, in the order given (at least one); reports and events carry an
    // index into this list.
    std::vector<ScanReference> references{};

    // How the peak lags of reference i's reports become places in this source.
    OnsetRates Rates(std::size_t i) const {
        return {parameters.sampleRate, sourceRate, sourceOrigin,
                i < references.size() ? references[i].startLag : 0.0};
    }
    // Several references: outputs name the one of each report and event.
    bool SeveralReferences() const { return references.size() > 1; }
    // What outputs name reference i by: its name when there are several, else empty.
    std::string ReferenceLabel(std::size_t i) const {
        return SeveralReferences() && i < references.size() ? references[i].name : std::string();
    }
};

// A stretch of a live run without audio: the sound server or the device went away at
// startMs and capture ran again from endMs (local wall-clock times, ms since the epoch).
struct ScanGap {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool ended = true;  // false: the run ended before capture came back (endMs is its end)
};

struct ScanReport {
    std::size_t reference = 0;     // index in ScanSource::references
    std::uint64_t index = 0;       // 0, 1, 2, ... within the source (and the reference)
    double positionSeconds = 0.0;  // the report's last lag in the input, s
    std::int64_t wallClockMs = 0;  // local wall-clock time of it, ms since the epoch
    DetectionReport report;
};

class IScanSink {
public:
    virtual ~IScanSink() = default;
    virtual void BeginSource(const ScanSource& /*source*/) {}
    virtual void OnReport(const ScanReport& /*report*/) {}
    virtual void OnEvent(const DetectionEvent& /*event*/) {}
    // Live with reconnection: a gap in the audio, after the events before it closed.
    virtual void OnGap(const ScanGap& /*gap*/) {}
    // seconds: the length of the audio the source delivered, at the detection rate.
    virtual void EndSource(double /*seconds*/) {}
    // After the last source. False with *error set (naming the output) when the output
    // could not be completed.
    virtual bool Finish(std::string* /*error*/) { return true; }
};
