/*
 * Replays a recording through a detector owned by this object, on a worker thread. Prepare must
 * come first: it stops any earlier worker, loads the reference into the detector, opens the
 * recording as a stream and resets the analysis. Start then launches Run, which reads fixed-size
 * periods from that stream and feeds each to the detector, either at once or only when the period
 * would have finished arriving live. Stop sets a flag that is shared with the worker, wakes any
 * paced wait and joins the thread. A stopped replay never calls its end callback.
 */
#include "ui/replay_run.h"

#include <algorithm>
#include <chrono>

#include "dsp/biquad.h"
#include "outputs/clip_sink.h"
#include "scan/recording_source.h"

CReplayRun::CReplayRun() : m_detector(nullptr), m_period(kPeriodBytes) {}

CReplayRun::~CReplayRun() {
    Stop();
}

bool CReplayRun::Prepare(const std::string& recording, const DetectorParameters& p,
                         IReportReceiver* receiver, ScanSource* source, std::string* error) {
    Stop();
    // Reports stay detached while the detector is reconfigured, so none from a setup or failed
    // Prepare reach the window; the receiver is attached again only after the reset below.
    m_detector.SetReportReceiver(nullptr);
    if (!m_references.Prepare({p.samplePath}, error)) return false;
    if (p.samplesPerPixel >= 1) m_detector.SetLagsPerReport(p.samplesPerPixel);
    if (!m_references.Load(m_detector, p, RunInput::Recording, error)) return false;
    m_stream = std::make_unique<CRecordingStream>();
    ChannelChoice firstChannel;
    // On failure the message gains the recording's name, and the stream is dropped so a later
    // Start does nothing.
    if (!m_stream->Open(recording, static_cast<std::uint32_t>(p.sampleRate),
                        static_cast<std::uint32_t>(p.lowPassFilterSize), firstChannel, error)) {
        *error = recording + ": " + *error;
        m_stream.reset();
        return false;
    }
    // Each recording starts the analysis afresh: window, high-pass, power sums and
    // reports at rest.
    m_detector.BeginRecordingRunAt(BiquadState{}, false, 0);
    m_detector.SetReportReceiver(receiver);
    m_sampleRate = p.sampleRate;
    // The analysis uses the reference's first interval at most (the detector took the
    // digit, so the shift is defined).
    const double interval = static_cast<double>(std::uint64_t{1} << p.analysisDigit) / p.sampleRate;
    m_referenceSeconds = std::min(CClipSink::SoundSeconds(m_references.LoaderPath(0)), interval);
    *source = RecordingSource(recording, false, p, *m_stream, m_references.Described(m_detector));
    return true;
}

void CReplayRun::Start(bool paced, EndFunction onEnd) {
    Stop();
    if (!m_stream) return;
    m_stopping = false;
    m_worker = std::thread([this, paced, end = std::move(onEnd)] { Run(paced, end); });
}

void CReplayRun::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        // The flag is set under the lock, so a paced wait that has just checked its predicate
        // cannot miss the notification; the flag stays set until the next Start clears it.
        m_stopping = true;
    }
    m_stopWake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void CReplayRun::Run(bool paced, const EndFunction& onEnd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::uint64_t delivered = 0;
    std::size_t got = 0;
    std::string error;
    // Reading ends on a stop, on a read failure (error set) or on zero bytes (end of recording).
    while (!m_stopping.load() && m_stream->Read(m_period.data(), m_period.size(), &got, &error) &&
           got > 0) {
        delivered += got;
        if (paced) {
            // Live, a period reaches the analysis once its last value was captured.
            const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(
                                         static_cast<double>(delivered / 2) * 1e6 / m_sampleRate));
            std::unique_lock<std::mutex> lock(m_stopLock);
            // A true return means Stop woke the wait, so the period is neither analysed nor
            // reported through onEnd.
            if (m_stopWake.wait_until(lock, due, [this] { return m_stopping.load(); })) return;
        }
        m_detector.ProcessBlock(m_period.data(), static_cast<std::int32_t>(got));
    }
    if (m_stopping.load()) return;
    std::string damage = m_stream->Damage();
    // Damage in the recording is reported only when reading itself did not fail; the run still
    // counts as finished.
    if (error.empty() && !damage.empty()) error = damage + "; scanned what is there";
    if (onEnd) onEnd(delivered, error);
}
