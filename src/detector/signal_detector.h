#pragma once
// The detection engine: parameters, reference sample list, capture device and
// capture thread, and the per-interval analysis that produces detection reports.
//
// Threads: every operation but ProcessBlock is called on the user interface thread;
// the capture thread runs ProcessBlock under m_captureLock. Parameters and the sample
// list change only while capture is stopped; the analysis reads them under
// m_captureLock only.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/result_codes.h"
#include "base/wave_format.h"
#include "capture/capture_system.h"
#include "detector/detector_parameters.h"
#include "detector/report_receiver.h"
#include "dsp/biquad.h"
#include "dsp/fft_correlator.h"
#include "samples/sound_sample.h"

class CSignalDetector {
public:
    // A span whose mean square (per value, full scale 1.0) is at or below this is too
    // quiet to judge (RMS 0.05 of full scale); a sample must be above it to be
    // evaluated at all.
    static constexpr double kPowerFloorPerValue = 0.0025;

    // Lists the capture devices of captureSystem. A null system lists nothing, so every
    // SelectDevice fails.
    explicit CSignalDetector(std::shared_ptr<ICaptureSystem> captureSystem);
    // Stops capture (joining the capture thread), releases the device and the samples.
    ~CSignalDetector();
    CSignalDetector(const CSignalDetector&) = delete;
    CSignalDetector& operator=(const CSignalDetector&) = delete;

    // Deletes every sample, then applies and validates the parameters. False when a
    // rule fails (FirstBrokenDetectorRule) or the analysis buffers cannot be allocated
    // (analysisDigit 28 and above). powerRecalcRate 0 acts as 1.
    bool SetParameters(std::uint32_t sampleRate, std::uint32_t analysisDigit,
                       std::uint32_t thresholdPercent, std::uint32_t lowFrequency,
                       std::uint32_t lowPassFilterSize, std::uint32_t powerRecalcRate);
    // Selects the first device whose description equals `description` byte for byte.
    // False (selection unchanged) when none does.
    bool SelectDevice(const std::string& description);
    // The input will be a recording handed to ProcessBlock, not a capture device: the
    // sample list may then be changed as with a selected device. StartCapture still
    // needs SelectDevice.
    void SelectRecordingInput();
    // Loads and prepares a reference from a sound file with the current parameters.
    // Returns its identifier (1, 2, 3, ..., never reused) or -1 (no device or recording
    // input selected, or the load failed; an identifier is used up by a failed load too).
    std::int32_t AddSample(const std::string& path);
    // Adds a reference prepared elsewhere for the current interval size (see
    // PrepareSpectrum) and gives it the next identifier, which it returns; -1 when no
    // device or recording input is selected or the sample is null.
    std::int32_t AddPreparedSample(std::unique_ptr<CSoundSample> sample);
    // Deletes the first sample with this identifier. False when no device (or recording
    // input) is selected or no sample has it.
    bool RemoveSample(std::int32_t id);
    // Deletes every sample and releases the analysis buffers. Takes no lock.
    void ClearSamples();

    // The samples in the order added. Sample() throws std::invalid_argument for an index
    // outside the list.
    std::size_t SampleCount() const { return m_samples.size(); }
    const CSoundSample& Sample(std::size_t index) const;
    // Sets whether sample `index` takes part in detection (its m_active flag). Made only
    // while capture is stopped; std::invalid_argument for an index outside the list.
    void SetSampleActive(std::size_t index, bool active);

    // Descriptions of the capture devices listed at construction, in the system's order.
    const std::vector<std::string>& DeviceNames() const { return m_deviceNames; }

    // Where reports go (null: none are sent). Set while capture is stopped.
    void SetReportReceiver(IReportReceiver* receiver) { m_notifyWindow = receiver; }
    // Lags per report (the window's samples per pixel). Set while capture is stopped.
    void SetLagsPerReport(std::int32_t lags) { m_lagsPerReport = lags; }
    // false (the window's way): one set of report accumulators takes the lags of every
    // enabled sample in turn, and a report goes out whenever lagsPerReport of them have
    // been counted, whichever sample they came from. true: every sample has accumulators
    // of its own, so each gets the reports it would get alone (N lags per interval, its
    // own report boundaries), posted with its index; the window's transform is still
    // made once per interval for all of them. With one enabled sample both give the same
    // reports. Set while capture is stopped; kept until changed.
    void SetReportPerSample(bool perSample) { m_reportPerSample = perSample; }

    // Opens the selected device, creates a looping ring of m_notifyCount periods with
    // a notification at the end of each, and starts the capture thread. False when a
    // platform step fails (what was made stays until StopCapture or the next
    // StartCapture). Throws std::invalid_argument when no device is selected.
    bool StartCapture();
    // Ends the capture thread (waiting up to 10 s), stops and releases the buffer.
    // Audio captured but not read is dropped. Safe to call when not capturing.
    void StopCapture();
    // Starts a run fed by ProcessBlock without capture (a recording): the report counter
    // and accumulators start empty and the enabled samples are counted, as StartCapture
    // does once the buffer runs.
    void BeginRecordingRun();
    // Starts the analysis of a recording again at a point where the power is summed in
    // full and a report has just ended: the window empty, the power phase at its start,
    // the high-pass in `highPassState` (the state after the recording's value before that
    // point), the report state empty; parameters and samples stay. The first N values
    // handed in then complete the interval before the point (they count towards the
    // input level of the report that starts there) when afterCut; at a recording's
    // start (afterCut false, the high-pass at rest) it is BeginRecordingRun after
    // SetParameters. A recording cut at such points that are also report boundaries,
    // each part analysed from there, gives part after part exactly the reports of
    // analysing it whole.
    // position: the input position of the point (values at the detection rate from the
    // recording's first), so reports' lags count from the recording's start.
    void BeginRecordingRunAt(const BiquadState& highPassState, bool afterCut,
                             std::uint64_t position);

    // Analyses `length` bytes of PCM in the capture format (capture thread, under the
    // capture lock, or a recording run with no capture running). False when refused
    // (null data, length <= 0, no samples, none enabled, no analysis buffers) or when
    // decoding fails; intervals completed before a failure stand.
    bool ProcessBlock(const std::uint8_t* data, std::int32_t length);
    // ProcessBlock for a recording run whose high-pass is done by the caller: filtered[i]
    // is the high-passed value of the block's frame i, exactly as this detector's own
    // section would give it from the state handed to BeginRecordingRunAt (the same
    // coefficients, every value in order). The PCM still gives the input levels. The
    // detector's own high-pass state is left as it was, so a run fed this way goes on
    // only through another BeginRecordingRunAt. A parallel scan filters a recording once,
    // in order, instead of once to find the state at each cut and again in each worker.
    bool ProcessFilteredBlock(const std::uint8_t* data, std::int32_t length,
                              const double* filtered);

    // Periods of captured audio overwritten before they were read, since StartCapture.
    std::uint64_t LostPeriods() const { return m_lostPeriods.load(std::memory_order_relaxed); }
    // Bytes handed to the analysis (or counted as lost) since StartCapture.
    std::uint64_t BytesHanded() const { return m_bytesHanded.load(std::memory_order_relaxed); }

    // Number of entries in m_notifyPositions; m_notifyCount of them are used.
    static constexpr int kMaxNotifyPositions = 40;

private:
    friend struct CSignalDetectorTestAccess;  // tests read and set the state below

    // The start of a run of reports: counter and accumulators empty.
    void ResetReportState();
    // What the lags since the last report showed, for one DetectionReport.
    struct ReportAccumulator {
        std::int32_t lagsSinceReport = 0;  // lags counted since the last report
        double minSimilarity = -1.0;       // -1.0 = nothing evaluated
        double maxSimilarity = -1.0;
        std::int64_t maxLag = -1;  // input position of maxSimilarity's lag; -1 = none
        std::int32_t detected = 0;
        std::int32_t weak = 0;
        double inputPeak = 0.0;  // the next report's inputPeak (see DetectionReport)
    };

    // Adds a prepared sample and its accumulators to the lists; false (nothing added,
    // the sample left in `sample`) when the lists cannot grow.
    bool AppendSample(std::unique_ptr<CSoundSample>& sample);
    // Raises the input level of every report in progress to at least `peak`.
    void RaiseReportInputPeaks(double peak);
    // m_enabledSampleCount = the samples present with m_active == 1.
    void CountEnabledSamples();
    // Creates the capture thread unless one still runs its loop (one that ended after a
    // failed read is joined first). True when a new thread runs.
    bool StartCaptureThread();
    // Body of the capture thread; returns its exit code 0.
    unsigned CaptureThreadProc();
    // Waits for {stop, notification} with an m_waitTimeout ms time-out and reads after
    // every notification or time-out, until the stop event is set or a read step fails
    // (then told once to the receiver, see IReportReceiver::OnCaptureFailed).
    void CaptureLoop();
    // Hands every whole period captured since the last read to ProcessBlock, under
    // m_captureLock. 1 when there was nothing to read (or no buffer any more), 0
    // after reading, or the failing platform call's code.
    HRESULT ReadCapturedData();
    // Enumeration callback: records one device. Always true, so listing goes on.
    bool OnCaptureDeviceFound(const std::string& identifier, const std::string& description);
    // Fills m_windowPower for the current, fully filtered window: a full sum on every
    // m_powerRecalcRate-th interval, sliding sums in between.
    void UpdateWindowPower();
    // Per-interval correlation of the window against every enabled sample, with the
    // report bookkeeping; samplesAtEntry = size of m_samples when the block arrived.
    void CorrelateInterval(std::size_t samplesAtEntry);
    // Decodes the whole frames of data[0 .. bytes-1], at most `capacity` of them, into
    // m_window[m_windowFill ..], raises m_newInputPeak to their largest magnitude,
    // high-passes them in order and advances m_windowFill. False (nothing written) when
    // the capture format cannot be decoded.
    bool DecodeIntoWindow(const std::uint8_t* data, std::uint32_t bytes, std::uint32_t capacity);
    // Shows one block of the ring to the receiver (IReportReceiver::OnCapturedAudio),
    // then analyses it (capture thread, under the capture lock).
    void HandOver(const std::uint8_t* data, std::uint32_t bytes);
    // Joins a capture thread that outlived StopCapture's wait, however long it takes.
    void JoinLingeringThread();
    // True when the sample list may change: a device or the recording input is selected.
    bool InputSelected() const { return m_deviceIndex != -1 || m_recordingInput; }

    // Analysis state (see ProcessBlock); N = m_intervalSize.
    std::uint32_t m_powerRecalcPhase = 0;     // intervals since the last full power sum
    std::uint32_t m_powerRecalcRate = 1;      // full power sum on every n-th interval
    std::int32_t m_lastSampleId = 0;          // last identifier given to a sample
    std::unique_ptr<double[]> m_windowPower;  // N: power of each N-sample span of the window
    double m_prevBoundarySquare = 0.0;        // m_window[N-1]^2 of the previous interval
    std::unique_ptr<double[]> m_window;       // 2N: high-passed input, oldest first
    std::uint32_t m_windowFill = 0;           // valid values in m_window
    std::uint64_t m_windowStart = 0;          // input position of m_window[0] (values)
    std::unique_ptr<double[]> m_correlation;  // N: correlation of the current sample, per lag
    CFftCorrelator m_correlator;
    std::vector<std::unique_ptr<CSoundSample>> m_samples;  // references, in the order added
    std::uint32_t m_lowFrequency = 0;                      // high-pass corner (Hz)
    std::uint32_t m_analysisDigit = 1;                     // N = 2^digit
    std::uint32_t m_intervalSize = 2;                      // N
    std::uint32_t m_lowPassFilterSize = 63;     // taps of the references' anti-alias pre-filter
    double m_thresholdFraction = 0.7;           // Threshold / 100
    BiquadState m_highPassState;                // high-pass state of the live input
    BiquadCoefficients m_highPass;              // high-pass of the live input
    std::int32_t m_enabledSampleCount = 0;      // active samples, counted at StartCapture
    IReportReceiver* m_notifyWindow = nullptr;  // receiver of reports; null = none sent
    std::int32_t m_lagsPerReport = 2;           // lags per report (samples per pixel)
    ReportAccumulator m_report;                 // shared by every sample (the window's way)
    bool m_reportPerSample = false;             // see SetReportPerSample
    // With m_reportPerSample: the accumulators of m_samples[i] are m_sampleReports[i].
    std::vector<ReportAccumulator> m_sampleReports;
    // Input level, largest |input value| before the high-pass (0 .. 1 of full scale):
    double m_newInputPeak = 0.0;       // of the values decoded since the last interval ran
    double m_intervalInputPeak = 0.0;  // of the new input of the current interval
    // Set by BeginRecordingRunAt until the first interval runs: the first N values of the
    // window are the new input of the interval before the cut, so their level goes to
    // the current report and not to the first interval's new input.
    bool m_firstHalfCarried = false;
    // During ProcessFilteredBlock: the caller's filtered values, and the block they
    // belong to (null otherwise).
    const double* m_filteredInput = nullptr;
    const std::uint8_t* m_filteredBlock = nullptr;

    // Capture state.
    std::shared_ptr<ICaptureSystem> m_captureSystem;  // where devices come from
    std::unique_ptr<ICaptureDevice> m_captureDevice;  // opened device; kept until the next start
    std::unique_ptr<ICaptureBuffer> m_captureBuffer;  // looping ring; null when not capturing
    ICaptureBuffer* m_captureNotify = nullptr;        // notification side of the buffer
    std::array<PositionNotify, kMaxNotifyPositions> m_notifyPositions{};
    CEvent m_notifyEvent{false, false};         // auto-reset; set at each notification offset
    std::int32_t m_deviceIndex = -1;            // selected device; -1 = none
    std::uint32_t m_readCursor = 0;             // ring offset of the first unread byte
    std::uint32_t m_captureBufferBytes = 0;     // ring size (bytes)
    std::uint32_t m_notifyPeriodBytes = 0;      // bytes between notifications
    std::uint32_t m_waitTimeout = 30;           // capture-thread wait time-out (ms)
    CEvent m_stopEvent{true, true};             // manual-reset; set = capture thread must end
    std::thread m_captureThread;                // running capture thread
    std::thread::id m_captureThreadId;          // its identifier
    std::mutex m_captureLock;                   // capture objects and the analysis
    std::mutex m_sampleListLock;                // m_samples during add and remove
    std::int32_t m_notifyCount = 5;             // notification periods in the ring
    std::int32_t m_notifyPeriodRequest = 4096;  // requested bytes per period
    WAVEFORMATEX m_captureFormat{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    std::vector<std::string> m_deviceIds;    // identifier per device; "" = default device
    std::vector<std::string> m_deviceNames;  // description per device, same order

    bool m_recordingInput = false;                // SelectRecordingInput was called
    CEvent m_threadDone{true, true};              // set when the capture thread has left its loop
    std::thread m_lingeringThread;                // a thread that outlived StopCapture's wait
    std::atomic<bool> m_readingEnded{false};      // the capture thread left its loop on a failure
    std::atomic<std::uint64_t> m_lostPeriods{0};  // see LostPeriods
    std::atomic<std::uint64_t> m_bytesHanded{0};  // see BytesHanded
};
