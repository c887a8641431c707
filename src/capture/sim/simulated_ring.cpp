#include "capture/sim/simulated_ring.h"

#include <algorithm>
#include <cstring>

CSimulatedRing::CSimulatedRing(std::uint32_t bytes)
    : m_data(bytes == 0 ? 1 : bytes, 0), m_staging(m_data.size(), 0) {}

void CSimulatedRing::Write(const std::uint8_t* data, std::uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteLocked(data, bytes);
}

void CSimulatedRing::Advance(std::uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteLocked(nullptr, bytes);
}

void CSimulatedRing::SetWritePosition(std::uint32_t position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint32_t size = Size();
    position %= size;
    const std::uint32_t distance = position >= m_writePosition ? position - m_writePosition
                                                               : position + size - m_writePosition;
    WriteLocked(nullptr, distance);
}

void CSimulatedRing::WriteLocked(const std::uint8_t* data, std::uint32_t bytes) {
    const std::uint32_t size = Size();
    const std::uint32_t start = m_writePosition;
    if (data != nullptr) {
        // Only the last `size` bytes survive a write longer than the ring.
        std::uint32_t skip = bytes > size ? bytes - size : 0;
        std::uint32_t position =
            static_cast<std::uint32_t>((start + static_cast<std::uint64_t>(skip)) % size);
        std::uint32_t left = bytes - skip;
        const std::uint8_t* from = data + skip;
        while (left > 0) {
            const std::uint32_t run = std::min(left, size - position);
            std::memcpy(m_data.data() + position, from, run);
            from += run;
            left -= run;
            position = (position + run) % size;
        }
    }
    m_writePosition =
        static_cast<std::uint32_t>((start + static_cast<std::uint64_t>(bytes)) % size);
    m_totalBytes += bytes;
    // A notification fires once its byte has been written.
    if (!m_released) {
        for (const PositionNotify& n : m_notifications) {
            const std::uint32_t ahead =
                n.offset >= start ? n.offset - start : n.offset + size - start;
            if (bytes >= size || ahead < bytes) {
                n.event->Set();
            }
        }
    }
}

std::uint32_t CSimulatedRing::WritePosition() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writePosition;
}

std::uint64_t CSimulatedRing::TotalBytesCaptured() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalBytes;
}

HRESULT CSimulatedRing::SetNotifications(std::uint32_t count, const PositionNotify* positions) {
    if (count > 0 && positions == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (positions[i].offset >= Size() || positions[i].event == nullptr) {
            return E_INVALIDARG;
        }
    }
    m_notifications.assign(positions, positions + count);
    return S_OK;
}

std::vector<std::uint32_t> CSimulatedRing::NotificationOffsets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> offsets;
    for (const PositionNotify& n : m_notifications) {
        offsets.push_back(n.offset);
    }
    return offsets;
}

HRESULT CSimulatedRing::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                             std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
    if (part1 == nullptr || bytes1 == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint32_t size = Size();
    if (offset >= size || bytes == 0 || bytes > size) {
        return E_INVALIDARG;
    }
    const std::uint32_t first = std::min(bytes, size - offset);
    const std::uint32_t second = bytes - first;
    if (second > 0 && (part2 == nullptr || bytes2 == nullptr)) {
        return E_POINTER;
    }
    std::memcpy(m_staging.data(), m_data.data() + offset, first);
    std::memcpy(m_staging.data() + first, m_data.data(), second);
    *part1 = m_staging.data();
    *bytes1 = first;
    if (part2 != nullptr) {
        *part2 = second > 0 ? m_staging.data() + first : nullptr;
    }
    if (bytes2 != nullptr) {
        *bytes2 = second;
    }
    ++m_lockCount;
    if (second > 0) {
        ++m_twoPartLockCount;
    }
    return S_OK;
}

std::uint32_t CSimulatedRing::LockCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lockCount;
}

std::uint32_t CSimulatedRing::TwoPartLockCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_twoPartLockCount;
}

std::uint32_t CSimulatedRing::PositionQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_positionQueries;
}

void CSimulatedRing::CountPositionQuery() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_positionQueries;
}

void CSimulatedRing::MarkStarted(bool looping) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = true;
    m_looping = looping;
    m_totalBytes = 0;
    m_writePosition = 0;
}

void CSimulatedRing::MarkStopped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
}

void CSimulatedRing::MarkReleased() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_released = true;
    m_notifications.clear();
}

bool CSimulatedRing::Started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

bool CSimulatedRing::Looping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_looping;
}

bool CSimulatedRing::Released() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
}
