#pragma once
// A recording replayed as a run's input: a detector of its own is set up with the
// window's parameters and sample as brimlock-scan sets up for a recording (the same
// reference preparation, the same 16-bit mono stream at the detection rate, the same
// 4096-byte periods), and a worker thread hands the periods to its analysis, either
// as fast as it goes or at the pace the audio would arrive live. The analysis posts
// its reports to the receiver (the window) as the capture thread does, so the reports
// are those brimlock-scan gives for the file.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detector/detector_parameters.h"
#include "detector/report_receiver.h"
#include "detector/signal_detector.h"
#include "recording/recording_stream.h"
#include "scan/scan_references.h"
#include "scan/scan_sink.h"

class CReplayRun {
public:
    // Bytes handed to the analysis at a time: one capture period.
    static constexpr std::size_t kPeriodBytes = 4096;

    // How the replay ended (worker thread): the bytes of 16-bit audio at the detection
    // rate it delivered, and why reading stopped early (empty when it reached the end).
    // Not called when Stop ended it.
    using EndFunction = std::function<void(std::uint64_t deliveredBytes, const std::string& error)>;

    CReplayRun();
    ~CReplayRun();
    CReplayRun(const CReplayRun&) = delete;
    CReplayRun& operator=(const CReplayRun&) = delete;

    // Sets the detector up for `recording` with parameters p (p.samplePath the
    // reference) and opens the recording; reports will go to receiver. False with
    // *error (the window's message, naming the file at fault). On success *source is
    // what the outputs are told of the recording (as brimlock-scan tells them).
    bool Prepare(const std::string& recording, const DetectorParameters& p,
                 IReportReceiver* receiver, ScanSource* source, std::string* error);

    // Starts the worker on a prepared replay. paced: one period no sooner than the
    // audio up to its end would have been captured live since the start.
    void Start(bool paced, EndFunction onEnd);

    // Ends the replay and waits for the worker; harmless when none runs.
    void Stop();
    bool Running() const { return m_worker.joinable(); }

    // The length, in seconds, of the reference as the analysis uses it (the lesser of
    // its length and one interval), for cutting clips.
    double ReferenceSeconds() const { return m_referenceSeconds; }

private:
    void Run(bool paced, const EndFunction& onEnd);

    CSignalDetector m_detector;
    CScanReferences m_references;
    std::unique_ptr<CRecordingStream> m_stream;
    std::int32_t m_sampleRate = 1;
    double m_referenceSeconds = 0.0;
    std::vector<std::uint8_t> m_period;

    std::thread m_worker;
    std::mutex m_stopLock;  // guards m_stopping for the paced wait
    std::condition_variable m_stopWake;
    std::atomic<bool> m_stopping{false};
};
