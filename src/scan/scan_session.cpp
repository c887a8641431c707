/*
 * Routes detector reports to the sinks. From recordings each report is handled as it is posted;
 * live reports are queued under m_queueLock and handled by DrainQueue on the main thread, which
 * also reads capture failures. Each report gets a per-reference index, a position from that index
 * and a wall-clock time. It is then added to its reference's event folder, whose closed events
 * come back through OnEvent with an onset time. BeginSource resets counters and the time base,
 * while BeginLiveGap and EndLiveGap carry lags and the clock across a reconnection.
 */
#include "scan/scan_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CScanSession::CScanSession(std::vector<IScanSink*> sinks) : m_sinks(std::move(sinks)) {
    // Starts with one folder, so m_references is never empty, even before any source.
    StartReferences({});
}

void CScanSession::StartReferences(const std::vector<ScanReference>& references) {
    m_references.clear();
    // At least one entry, so Handle's fallback to index 0 always finds one.
    const std::size_t count = std::max<std::size_t>(references.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        PerReference r;
        r.startLag = i < references.size() ? references[i].startLag : 0.0;
        r.events =
            std::make_unique<CDetectionEvents>([this](const DetectionEvent& e) { OnEvent(e); }, i);
        m_references.push_back(std::move(r));
    }
}

void CScanSession::OnEvent(const DetectionEvent& e) {
    ++m_totalEvents;
    DetectionEvent event = e;
    // A negative onsetLag means no onset is known, and the event's wall-clock onset is left as
    // given.
    if (event.onsetLag >= 0) {
        // Lag 8000 with start lag 0 at 16000 Hz is 500 ms after the anchor.
        const double ms =
            (static_cast<double>(event.onsetLag) + m_references[event.reference].startLag) *
            1000.0 / m_sampleRate;
        // Live events use the audio-derived anchor once audio has arrived, and the source's start
        // time before that.
        const std::int64_t anchor = m_live ? m_liveAnchorMs.load() : kNoAnchor;
        event.onsetWallClockMs =
            (anchor != kNoAnchor ? anchor : m_startMs) + static_cast<std::int64_t>(std::floor(ms));
    }
    for (IScanSink* sink : m_sinks) sink->OnEvent(event);
}

void CScanSession::BeginSource(const ScanSource& source, std::int64_t startMs) {
    m_live = source.live;
    m_lagsPerReport = source.parameters.samplesPerPixel;
    m_sampleRate = source.parameters.sampleRate;
    m_startMs = startMs;
    m_liveSamples = 0;
    m_lagOffset = 0;
    // Reset so that the first audio of this source sets the anchor.
    m_liveAnchorMs.store(kNoAnchor);
    StartReferences(source.references);
    for (IScanSink* sink : m_sinks) sink->BeginSource(source);
}

void CScanSession::EndSource(double seconds) {
    for (PerReference& r : m_references) r.events->Finish();
    for (IScanSink* sink : m_sinks) sink->EndSource(seconds);
}

void CScanSession::PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) {
    if (!report) return;  // the analysis could not allocate it: nothing to show
    if (!m_live) {
        // When not live, Handle ignores nowMs and times the report from the start plus its
        // position.
        Handle(sampleIndex, *report, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.emplace_back(sampleIndex, std::move(report));
    }
    // Notifies after the lock is released, so the woken main thread can take it at once.
    m_queued.notify_one();
}

void CScanSession::OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) {
    if (bytes <= 0) return;
    // Audio is kept whenever a keeper is set; only the live clock below depends on m_live.
    if (m_liveAudio != nullptr) m_liveAudio->Append(data, static_cast<std::size_t>(bytes));
    if (!m_live) return;
    m_liveSamples += static_cast<std::uint64_t>(bytes) / 2;
    const std::int64_t bound =
        NowMs() - static_cast<std::int64_t>(
                      std::ceil(static_cast<double>(m_liveSamples) * 1000.0 / m_sampleRate));
    // Only a smaller bound replaces the anchor, so the anchor only ever moves earlier.
    if (bound < m_liveAnchorMs.load(std::memory_order_relaxed)) m_liveAnchorMs.store(bound);
}

void CScanSession::OnCaptureFailed(HRESULT code) {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Set under the lock that DrainQueue's wait checks, so the wake-up cannot be missed.
        m_captureFailed = true;
        m_failureCode = code;
        m_failureMs = NowMs();
    }
    m_queued.notify_one();
}

void CScanSession::BeginLiveGap() {
    for (PerReference& r : m_references) r.events->Finish();
    // Lags of the next capture are offset by all the audio handed so far: after 48000 samples, a
    // peak lag of 100 becomes 48100.
    m_lagOffset = static_cast<std::int64_t>(m_liveSamples);
    // The new stream's first data times the clock again.
    m_liveAnchorMs.store(kNoAnchor);
}

void CScanSession::EndLiveGap(const ScanGap& gap) {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Cleared so the scan loop's next CaptureFailed call does not see the old failure as a new
        // one.
        m_captureFailed = false;
        m_failureCode = S_OK;
    }
    for (IScanSink* sink : m_sinks) sink->OnGap(gap);
}

bool CScanSession::CaptureFailed(HRESULT* code, std::int64_t* whenMs) const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    *code = m_failureCode;
    *whenMs = m_failureMs;
    return m_captureFailed;
}

void CScanSession::DrainQueue(int timeoutMs) {
    std::deque<std::pair<int, std::unique_ptr<DetectionReport>>> batch;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !m_queue.empty() || m_captureFailed; });
        batch.swap(m_queue);
    }
    // Reports are handled after the lock is released, so sinks do not hold up the capture thread,
    // and each is timed when handled rather than when posted.
    for (const auto& [sampleIndex, report] : batch) Handle(sampleIndex, *report, NowMs());
}

bool CScanSession::Finish(std::vector<std::string>* errors) {
    bool ok = true;
    // Every sink is finished, even after one of them fails.
    for (IScanSink* sink : m_sinks) {
        std::string failure;
        if (!sink->Finish(&failure)) {
            errors->push_back(failure);
            ok = false;
        }
    }
    return ok;
}

void CScanSession::Handle(int sampleIndex, const DetectionReport& report, std::int64_t nowMs) {
    // A sample index outside the reference list is counted under reference 0.
    const std::size_t reference =
        sampleIndex >= 0 && static_cast<std::size_t>(sampleIndex) < m_references.size()
            ? static_cast<std::size_t>(sampleIndex)
            : 0;
    PerReference& per = m_references[reference];
    ScanReport r;
    r.reference = reference;
    r.index = per.reportIndex++;
    ++m_totalReports;
    // The position follows from the reference's report count, not from any clock.
    r.positionSeconds = ReportPositionSeconds(r.index, m_lagsPerReport, m_sampleRate);
    r.wallClockMs =
        m_live ? nowMs : m_startMs + static_cast<std::int64_t>(r.positionSeconds * 1000.0);
    r.report = report;
    // After a reconnection the detector counts lags from its new capture's start.
    if (r.report.peakLag >= 0) r.report.peakLag += m_lagOffset;
    for (IScanSink* sink : m_sinks) sink->OnReport(r);
    // The event folder gets the offset peak lag, the same one the sinks saw.
    per.events->Add(r.index, report.detected != 0, report.maxSimilarity, r.positionSeconds,
                    r.wallClockMs, r.report.peakLag);
}
