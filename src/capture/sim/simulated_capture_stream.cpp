#include "capture/sim/simulated_capture_stream.h"

#include <utility>

CSimulatedCaptureStream::CSimulatedCaptureStream(
    std::shared_ptr<CSimulatedCaptureSystem::Shared> shared)
    : m_shared(std::move(shared)) {}

CSimulatedCaptureStream::~CSimulatedCaptureStream() {
    m_source.reset();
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
    m_bytesPerSecond = format.nAvgBytesPerSec;
    return S_OK;
}

HRESULT CSimulatedCaptureStream::Start(bool looping) {
    if (m_shared->startFails.load()) {
        return E_FAIL;
    }
    m_source.reset();
    m_ring->Begin(looping);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->sourcePcm.empty()) {
        m_source = std::make_unique<CSimulatedPacedSource>(
            m_ring, m_shared->sourcePcm, m_bytesPerSecond, m_shared->sourceSpeed,
            m_shared->sourceChunkBytes, m_shared->sourceFirstDataSeconds);
        m_source->Start();
    }
    return S_OK;
}

HRESULT CSimulatedCaptureStream::Stop() {
    m_source.reset();
    m_ring->End();
    return S_OK;
}

bool CSimulatedCaptureStream::IsLost() const {
    return m_shared->serverGone.load();
}
