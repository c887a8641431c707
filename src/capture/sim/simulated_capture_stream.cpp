/*
 * Stands in for a live capture stream: Open only stores the ring and format, Start begins the ring
 * and launches one of the system's sources, and Stop and the destructor destroy the source, which
 * joins its thread, before the ring is ended. The system's shared flags are read on every call, so
 * a test can make the server vanish or starting fail at any moment.
 */
#include "capture/sim/simulated_capture_stream.h"

#include <utility>

CSimulatedCaptureStream::CSimulatedCaptureStream(
    std::shared_ptr<CSimulatedCaptureSystem::Shared> shared)
    : m_shared(std::move(shared)) {}

CSimulatedCaptureStream::~CSimulatedCaptureStream() {
    m_source.reset();
    m_timeline.reset();
}

HRESULT CSimulatedCaptureStream::CheckFormat(const WAVEFORMATEX& /*format*/) const {
    return S_OK;
}

HRESULT CSimulatedCaptureStream::Open(const WAVEFORMATEX& format,
                                      std::shared_ptr<CCaptureRing> ring) {
    if (m_shared->serverGone.load()) {
        return E_FAIL;
    }
    m_ring = std::move(ring);
    m_format = format;
    return S_OK;
}

HRESULT CSimulatedCaptureStream::Start(bool looping) {
    if (m_shared->startFails.load()) {
        return E_FAIL;
    }
    // A restart destroys the previous sources before a new one writes into the same ring.
    m_source.reset();
    m_timeline.reset();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->timelineAudio) {
        if (!m_view || m_format.nChannels != 1 || m_format.wBitsPerSample != 16) {
            return E_FAIL;
        }
        const CSimulatedCaptureSystem::Shared& s = *m_shared;
        m_timeline = std::make_unique<CSimulatedTimelineSource>(
            m_view, s.timelineAudio, m_format.nSamplesPerSec, s.timelineSpeed,
            s.timelineChunkFrames, s.timelineSetAt);
        // The first frame is the one the clock has reached as the ring begins to take
        // values; the view has it before the ring runs.
        const std::uint64_t first = CSimulatedTimelineSource::PositionAt(
            s.timelineSetAt, CSimulatedTimelineSource::Clock::now(), m_format.nSamplesPerSec,
            s.timelineSpeed);
        // Recorded before the ring begins, so a reader never sees data without knowing its first
        // frame.
        m_view->SetTimelineStart(first);
        m_ring->Begin(looping);
        m_timeline->Start(first);
        return S_OK;
    }
    // Without a source the ring still runs, with nothing written into it.
    m_ring->Begin(looping);
    if (!m_shared->sourcePcm.empty()) {
        m_source = std::make_unique<CSimulatedPacedSource>(
            m_ring, m_shared->sourcePcm, m_format.nAvgBytesPerSec, m_shared->sourceSpeed,
            m_shared->sourceChunkBytes, m_shared->sourceFirstDataSeconds);
        m_source->Start();
    }
    return S_OK;
}

HRESULT CSimulatedCaptureStream::Stop() {
    m_source.reset();
    m_timeline.reset();
    m_ring->End();
    return S_OK;
}

bool CSimulatedCaptureStream::IsLost() const {
    return m_shared->serverGone.load();
}
