/*
 * Wraps the capture ring of one simulated buffer. Device-side writes go straight into that ring.
 * The reader's tallies, the notification table, the timeline start and the released flag sit
 * behind m_mutex, so a playing thread and the test can use them at the same time.
 * CSimulatedCaptureBuffer and the stream call the Count, Set, Record and Mark methods, and tests
 * read the getters.
 */
#include "capture/sim/simulated_ring.h"

#include <utility>

CSimulatedRing::CSimulatedRing(std::shared_ptr<CCaptureRing> ring) : m_ring(std::move(ring)) {}

void CSimulatedRing::Write(const std::uint8_t* data, std::uint32_t bytes) {
    m_ring->Write(data, bytes);
}

// Writes as many bytes of silence as carry the write position forward to the target, wrapping past
// the end. With size 1000, position 900 and target 1100, the target becomes 100 and 100 + 1000 -
// 900 = 200 bytes are written. A target equal to the current position writes nothing.
void CSimulatedRing::SetWritePosition(std::uint32_t position) {
    const std::uint32_t size = Size();
    const std::uint32_t from = WritePosition();
    position %= size;
    m_ring->Write(nullptr, position >= from ? position - from : position + size - from);
}

std::uint32_t CSimulatedRing::WritePosition() const {
    std::uint32_t position = 0;
    // Only the second output is asked for. The position stays 0 if the ring does not set it.
    m_ring->GetCurrentPosition(nullptr, &position);
    return position;
}

bool CSimulatedRing::Released() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
}

std::vector<std::uint32_t> CSimulatedRing::NotificationOffsets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offsets;
}

std::uint32_t CSimulatedRing::LockCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lockCount;
}

std::uint32_t CSimulatedRing::TwoPartLockCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_twoPartLockCount;
}

std::uint64_t CSimulatedRing::BytesLocked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesLocked;
}

std::uint64_t CSimulatedRing::TimelineStart() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timelineStart;
}

std::uint32_t CSimulatedRing::PositionQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_positionQueries;
}

void CSimulatedRing::CountPositionQuery() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_positionQueries;
}

void CSimulatedRing::CountLock(bool twoParts, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_lockCount;
    m_bytesLocked += bytes;
    if (twoParts) {
        ++m_twoPartLockCount;
    }
}

void CSimulatedRing::SetTimelineStart(std::uint64_t frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timelineStart = frame;
}

// Replaces the previous table rather than adding to it, so positions must hold count entries.
void CSimulatedRing::RecordNotifications(std::uint32_t count, const PositionNotify* positions) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offsets.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        m_offsets.push_back(positions[i].offset);
    }
}

void CSimulatedRing::MarkReleased() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_offsets.clear();
}
