// CSignalDetector: sound capture over the capture interfaces, and the capture thread.
//
// The ring holds m_notifyCount periods of m_notifyPeriodBytes (5 x 4096 bytes, 1.28 s
// at 8000 Hz); the device signals m_notifyEvent at the last byte of each period. The
// capture thread wakes on that event, on the stop event or every m_waitTimeout ms, and
// hands every whole period captured since the last read to ProcessBlock, until the
// stop event or a failed read step ends it.
#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "detector/signal_detector.h"

namespace {

// How long StopCapture waits for the capture thread before going on without it (ms).
constexpr int kThreadStopWaitMs = 10000;

}  // namespace

void CSignalDetector::ResetReportState() {
    // The level of the run's first reports counts only input decoded from now on.
    m_report = ReportAccumulator{};
    std::fill(m_sampleReports.begin(), m_sampleReports.end(), ReportAccumulator{});
    m_newInputPeak = 0.0;
    m_intervalInputPeak = 0.0;
}

void CSignalDetector::BeginRecordingRun() {
    ResetReportState();
    m_firstHalfCarried = false;
    CountEnabledSamples();
}

void CSignalDetector::BeginRecordingRunAt(const BiquadState& highPassState, bool afterCut,
                                          std::uint64_t position) {
    m_windowFill = 0;
    m_windowStart = position;
    m_powerRecalcPhase = 0;
    m_prevBoundarySquare = 0.0;
    m_highPassState = highPassState;
    BeginRecordingRun();
    m_firstHalfCarried = afterCut;
}

void CSignalDetector::CountEnabledSamples() {
    std::int32_t enabled = 0;
    for (const auto& sample : m_samples) {
        if (sample && sample->m_active == 1) {
            ++enabled;
        }
    }
    m_enabledSampleCount = enabled;
}

bool CSignalDetector::StartCapture() {
    ResetReportState();

    // A thread that outlived an earlier stop must be gone before a new one may start.
    JoinLingeringThread();
    std::lock_guard<std::mutex> lock(m_captureLock);

    // The buffer goes before the device that made it.
    if (m_captureBuffer) {
        m_captureBuffer->Stop();
    }
    m_captureNotify = nullptr;
    m_captureBuffer.reset();
    m_captureDevice.reset();

    if (m_deviceIndex < 0 || static_cast<std::size_t>(m_deviceIndex) >= m_deviceIds.size()) {
        throw std::invalid_argument("CSignalDetector::StartCapture: no capture device selected");
    }
    if (!m_captureSystem ||
        Failed(m_captureSystem->OpenDevice(m_deviceIds[static_cast<std::size_t>(m_deviceIndex)],
                                           &m_captureDevice)) ||
        !m_captureDevice) {
        m_captureDevice.reset();
        return false;
    }

    const std::int32_t blockAlign = m_captureFormat.nBlockAlign;
    m_notifyPeriodBytes =
        static_cast<std::uint32_t>(m_notifyPeriodRequest - (m_notifyPeriodRequest % blockAlign));
    m_captureBufferBytes = static_cast<std::uint32_t>(m_notifyCount) * m_notifyPeriodBytes;

    CaptureBufferDesc desc;
    desc.bufferBytes = m_captureBufferBytes;
    desc.format = &m_captureFormat;
    if (Failed(m_captureDevice->CreateCaptureBuffer(desc, &m_captureBuffer)) || !m_captureBuffer) {
        m_captureBuffer.reset();
        return false;
    }
    m_captureNotify = m_captureBuffer.get();

    m_notifyPositions.fill(PositionNotify{});
    for (std::int32_t i = 0; i < m_notifyCount; ++i) {
        m_notifyPositions[static_cast<std::size_t>(i)].offset =
            static_cast<std::uint32_t>(i + 1) * m_notifyPeriodBytes - 1;
        m_notifyPositions[static_cast<std::size_t>(i)].event = &m_notifyEvent;
    }
    if (Failed(m_captureNotify->SetNotificationPositions(static_cast<std::uint32_t>(m_notifyCount),
                                                         m_notifyPositions.data()))) {
        return false;
    }

    // The thread's first read waits for m_captureLock, so it sees the cursor, the
    // started buffer and the sample count set below.
    StartCaptureThread();
    m_readCursor = 0;
    m_bytesHanded.store(0, std::memory_order_relaxed);
    m_lostPeriods.store(0, std::memory_order_relaxed);

    if (Failed(m_captureBuffer->Start(true))) {
        return false;
    }

    CountEnabledSamples();
    return true;
}

void CSignalDetector::StopCapture() {
    if (m_captureThread.joinable()) {
        m_stopEvent.Set();
        if (m_threadDone.Wait(kThreadStopWaitMs)) {
            m_captureThread.join();
        } else {
            // Still busy (a long analysis or a blocked platform call). It leaves at its
            // next wait because the stop event stays set, and finds no buffer if it
            // reads once more; it is joined by the next start or the destructor.
            m_lingeringThread = std::move(m_captureThread);
        }
    }

    std::lock_guard<std::mutex> lock(m_captureLock);
    if (m_captureBuffer) {
        m_captureBuffer->Stop();
    }
    m_captureNotify = nullptr;
    m_captureBuffer.reset();
    const std::int32_t blockAlign = m_captureFormat.nBlockAlign;
    m_notifyPeriodBytes =
        static_cast<std::uint32_t>(m_notifyPeriodRequest - (m_notifyPeriodRequest % blockAlign));
}

bool CSignalDetector::StartCaptureThread() {
    if (m_captureThread.joinable()) {
        // A thread that ended after a failed read reads no more: it makes way for a new
        // one. A thread still in its loop goes on serving the new buffer.
        if (!m_threadDone.IsSet() && !m_readingEnded.load()) {
            return false;
        }
        m_captureThread.join();  // at most the rest of the receiver's failure call
    }
    m_readingEnded.store(false);
    m_stopEvent.Reset();
    m_threadDone.Reset();
    try {
        m_captureThread = std::thread([this] { CaptureThreadProc(); });
    } catch (const std::system_error&) {
        m_stopEvent.Set();
        m_threadDone.Set();
        return false;
    }
    m_captureThreadId = m_captureThread.get_id();
    return true;
}

unsigned CSignalDetector::CaptureThreadProc() {
    // Raising the priority needs privileges that a desktop session does not have; the
    // five-period ring leaves the thread over a second to come back.
    CaptureLoop();
    m_threadDone.Set();
    return 0;
}

void CSignalDetector::CaptureLoop() {
    m_waitTimeout = 30;
    CEvent* const events[2] = {&m_stopEvent, &m_notifyEvent};
    for (;;) {
        const int woken = CEvent::WaitAny(events, 2, static_cast<int>(m_waitTimeout));
        if (woken != 1 && woken != CEvent::kTimeout) {
            break;  // the stop event, which wins when both are set
        }
        const HRESULT read = ReadCapturedData();
        if (Failed(read)) {
            // The platform failed (server, device or stream gone): reading again would
            // bring no audio back. The receiver hears of it once, and the thread ends;
            // StopCapture joins it as usual.
            // Marked first, so a StartCapture the receiver's answer leads to knows this
            // thread reads no more and starts another.
            m_readingEnded.store(true);
            if (m_notifyWindow != nullptr) {
                m_notifyWindow->OnCaptureFailed(read);
            }
            break;
        }
    }
}

HRESULT CSignalDetector::ReadCapturedData() {
    std::lock_guard<std::mutex> lock(m_captureLock);
    // The buffer is gone when StopCapture released it while this thread outlived its wait.
    if (!m_captureBuffer || m_captureBufferBytes == 0 || m_notifyPeriodBytes == 0) {
        return 1;
    }
    std::uint32_t capturePosition = 0;
    std::uint32_t readPosition = 0;
    HRESULT hr = m_captureBuffer->GetCurrentPosition(&capturePosition, &readPosition);
    if (Failed(hr)) {
        return hr;
    }
    const std::uint32_t ringBytes = m_captureBufferBytes;
    readPosition %= ringBytes;
    const std::uint32_t available = readPosition >= m_readCursor
                                        ? readPosition - m_readCursor
                                        : readPosition + ringBytes - m_readCursor;

    // The ring distance hides whole laps the capture made past the reader. The running
    // byte count, read after the position, exceeds the bytes handed plus the distance
    // by whole rings that were overwritten unread (plus what arrived in between, less
    // than a ring).
    const std::uint64_t captured = m_captureBuffer->TotalBytesCaptured();
    const std::uint64_t handed = m_bytesHanded.load(std::memory_order_relaxed);
    if (captured > handed + available) {
        const std::uint64_t laps = (captured - handed - available) / ringBytes;
        if (laps > 0) {
            m_lostPeriods.fetch_add(laps * static_cast<std::uint64_t>(m_notifyCount),
                                    std::memory_order_relaxed);
            m_bytesHanded.fetch_add(laps * ringBytes, std::memory_order_relaxed);
        }
    }

    const std::uint32_t chunk = available - (available % m_notifyPeriodBytes);
    if (chunk == 0) {
        return 1;
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    hr = m_captureBuffer->Lock(m_readCursor, chunk, &part1, &bytes1, &part2, &bytes2);
    if (Failed(hr)) {
        return hr;
    }
    HandOver(static_cast<const std::uint8_t*>(part1), bytes1);
    m_readCursor = (m_readCursor + bytes1) % ringBytes;
    if (part2 != nullptr) {
        HandOver(static_cast<const std::uint8_t*>(part2), bytes2);
        m_readCursor = (m_readCursor + bytes2) % ringBytes;
    }
    m_bytesHanded.fetch_add(static_cast<std::uint64_t>(bytes1) + (part2 != nullptr ? bytes2 : 0),
                            std::memory_order_relaxed);
    m_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
    return 0;
}

void CSignalDetector::HandOver(const std::uint8_t* data, std::uint32_t bytes) {
    if (data == nullptr || bytes == 0) return;
    if (m_notifyWindow != nullptr) {
        m_notifyWindow->OnCapturedAudio(data, static_cast<std::int32_t>(bytes));
    }
    ProcessBlock(data, static_cast<std::int32_t>(bytes));
}

void CSignalDetector::JoinLingeringThread() {
    if (m_lingeringThread.joinable()) {
        m_lingeringThread.join();
    }
}
