#pragma once
// Receives the detector's reports for brimlock-scan and hands them to the outputs
// (sinks) with their position and time, folding detected reports into events. From a
// recording, reports are handled as the analysis posts them; from live input they are
// queued by the capture thread and handled on the main thread, which also takes the
// wall-clock time then.
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "detector/report_position.h"
#include "detector/report_receiver.h"
#include "scan/detection_events.h"
#include "scan/live_audio.h"
#include "scan/scan_sink.h"

class CScanSession : public IReportReceiver {
public:
    // sinks: the outputs, in the order they get each call; they outlive the session.
    explicit CScanSession(std::vector<IScanSink*> sinks);

    // Starts a source (a recording or a live run): report numbering, positions and the
    // time base start again. startMs: local wall-clock time of its first sample (live:
    // until the first audio arrives and times it, see OnCapturedAudio).
    void BeginSource(const ScanSource& source, std::int64_t startMs);
    // Ends the source: closes an open event. seconds: the length of the audio it
    // delivered at the detection rate.
    void EndSource(double seconds);

    // IReportReceiver. Handles the report at once from a recording; queues it when live.
    // sampleIndex: the reference's index in the source's list (0 when out of it).
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override;

    // IReportReceiver: capture ended because the server or the device went away. Kept
    // for the main thread, which it wakes.
    void OnCaptureFailed(HRESULT code) override;

    // IReportReceiver: live audio as it is analysed, kept for clips when SetLiveAudio
    // gave somewhere to keep it (capture thread). Its arrival also sets the live clock:
    // every sample handed over was captured by now, so now less the audio handed so far
    // bounds the local time of the first sample from above, and the earliest such bound
    // (taken as a period arrives) places the onsets of live events to within the
    // server's capture latency, however long the stream took to deliver its first data.
    void OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) override;
    // Where live audio is kept (null: nowhere); set before capture starts.
    void SetLiveAudio(CLiveAudio* audio) { m_liveAudio = audio; }

    // Live: handles queued reports, waiting up to timeoutMs for the first one (or for a
    // capture failure).
    void DrainQueue(int timeoutMs);

    // Live: whether capture failed, with the failing code and the local time (ms since
    // the epoch) it was learnt.
    bool CaptureFailed(HRESULT* code, std::int64_t* whenMs) const;

    // Live, capture stopped after a failure, before it starts again: events still open
    // close, and the next capture's lags and clock continue the run's (lags count on
    // from the audio handed so far, so live clips still find their audio; the clock is
    // timed again by the new stream's first data).
    void BeginLiveGap();
    // Capture runs again (or the run ends, gap.ended false): the failure is forgotten and
    // the sinks are told of the gap.
    void EndLiveGap(const ScanGap& gap);

    // Finishes every sink; false when one failed, with each failure's message appended
    // to *errors.
    bool Finish(std::vector<std::string>* errors);

    std::uint64_t Reports() const { return m_totalReports; }
    std::uint64_t Events() const { return m_totalEvents; }

private:
    // Reports and events of one reference within the current source.
    struct PerReference {
        double startLag = 0.0;          // ScanReference::startLag
        std::uint64_t reportIndex = 0;  // reports of it so far
        std::unique_ptr<CDetectionEvents> events;
    };

    // Report counters and event folders for these references (one when none are named).
    void StartReferences(const std::vector<ScanReference>& references);
    void Handle(int sampleIndex, const DetectionReport& report, std::int64_t nowMs);
    void OnEvent(const DetectionEvent& event);

    std::vector<IScanSink*> m_sinks;
    CLiveAudio* m_liveAudio = nullptr;
    std::vector<PerReference> m_references;  // one per reference of the source (at least one)
    bool m_live = false;
    std::int32_t m_lagsPerReport = 1;
    std::int32_t m_sampleRate = 1;
    std::int64_t m_startMs = 0;
    // Live: samples handed over so far (capture thread only), and the earliest bound of
    // the first sample's local time, ms since the epoch (kNoAnchor until audio came).
    static constexpr std::int64_t kNoAnchor = INT64_MAX;
    std::uint64_t m_liveSamples = 0;
    std::int64_t m_lagOffset = 0;  // live: audio handed before the current capture, samples
    std::atomic<std::int64_t> m_liveAnchorMs{kNoAnchor};
    std::uint64_t m_totalReports = 0;  // over all sources
    std::uint64_t m_totalEvents = 0;

    mutable std::mutex m_queueLock;  // guards m_queue (capture thread -> main thread)
    std::condition_variable m_queued;
    std::deque<std::pair<int, std::unique_ptr<DetectionReport>>> m_queue;  // sample index, report
    bool m_captureFailed = false;  // also guarded by m_queueLock
    HRESULT m_failureCode = S_OK;
    std::int64_t m_failureMs = 0;
};
