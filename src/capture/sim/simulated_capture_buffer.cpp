/*
 * Forwards every call to the wrapped capture buffer and returns its result unchanged, recording
 * successful notification tables, position queries and successful locks in the shared
 * CSimulatedRing so a test can see what the reader did.
 */
#include "capture/sim/simulated_capture_buffer.h"

#include <utility>

CSimulatedCaptureBuffer::CSimulatedCaptureBuffer(std::unique_ptr<ICaptureBuffer> buffer,
                                                 std::shared_ptr<CSimulatedRing> ring)
    : m_buffer(std::move(buffer)), m_ring(std::move(ring)) {}

CSimulatedCaptureBuffer::~CSimulatedCaptureBuffer() {
    // The wrapped buffer goes first, so by the time the ring reports released, the buffer and its
    // stream are already gone.
    m_buffer.reset();
    m_ring->MarkReleased();
}

HRESULT CSimulatedCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                          const PositionNotify* positions) {
    const HRESULT hr = m_buffer->SetNotificationPositions(count, positions);
    if (Succeeded(hr)) {
        m_ring->RecordNotifications(count, positions);
    }
    return hr;
}

HRESULT CSimulatedCaptureBuffer::Start(bool looping) {
    return m_buffer->Start(looping);
}

HRESULT CSimulatedCaptureBuffer::Stop() {
    return m_buffer->Stop();
}

HRESULT CSimulatedCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePosition,
                                                    std::uint32_t* readPosition) {
    m_ring->CountPositionQuery();
    return m_buffer->GetCurrentPosition(capturePosition, readPosition);
}

HRESULT CSimulatedCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                                      std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
    const HRESULT hr = m_buffer->Lock(offset, bytes, part1, bytes1, part2, bytes2);
    if (Succeeded(hr)) {
        // A second part counts only when the caller asked for one and it came back non-null: a
        // lock that wraps into 100 and 200 bytes is counted as 300 bytes in two parts.
        const bool twoParts = part2 != nullptr && *part2 != nullptr;
        m_ring->CountLock(twoParts, static_cast<std::uint64_t>(*bytes1) + (twoParts ? *bytes2 : 0));
    }
    return hr;
}

HRESULT CSimulatedCaptureBuffer::Unlock(void* part1, std::uint32_t bytes1, void* part2,
                                        std::uint32_t bytes2) {
    return m_buffer->Unlock(part1, bytes1, part2, bytes2);
}

std::uint64_t CSimulatedCaptureBuffer::TotalBytesCaptured() {
    return m_buffer->TotalBytesCaptured();
}
