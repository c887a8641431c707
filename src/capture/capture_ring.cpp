/*
 * Keeps captured PCM bytes in a fixed ring under one mutex. Allocate sizes it, Begin and End gate
 * Write, and Write copies in pieces that never cross the ring's end and sets notification events
 * as it goes. MarkFailed makes every later reader call fail. Lock copies a region into a second
 * array of the same size, so the reader works on a snapshot; Unlock only checks that its parts lie
 * in that array.
 */
#include "capture/capture_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

HRESULT CCaptureRing::Allocate(std::uint32_t bytes) {
    if (bytes == 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both arrays start zeroed. If either allocation fails, both are dropped and the size is
    // reset, so the ring never has one array without the other.
    m_bytes.reset(new (std::nothrow) std::uint8_t[bytes]());
    m_locked.reset(new (std::nothrow) std::uint8_t[bytes]());
    if (!m_bytes || !m_locked) {
        m_bytes.reset();
        m_locked.reset();
        m_size = 0;
        return E_OUTOFMEMORY;
    }
    m_size = bytes;
    m_writePos = 0;
    m_total = 0;
    return S_OK;
}

HRESULT CCaptureRing::SetNotificationPositions(std::uint32_t count,
                                               const PositionNotify* positions) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) {
        return E_FAIL;
    }
    if (count > 0 && positions == nullptr) {
        return E_POINTER;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (positions[i].offset >= m_size || positions[i].event == nullptr) {
            return E_INVALIDARG;
        }
    }
    try {
        m_notify.assign(positions, positions + count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CCaptureRing::Begin(bool looping) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writePos = 0;
    m_total = 0;
    m_looping = looping;
    // A ring that was never allocated stays stopped: with a size of 0, Write would take pieces of
    // zero bytes and never finish.
    m_running = m_size > 0;
}

void CCaptureRing::End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

bool CCaptureRing::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

bool CCaptureRing::IsLooping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_looping;
}

void CCaptureRing::Write(const void* data, std::size_t bytes) {
    const auto* source = static_cast<const std::uint8_t*>(data);
    std::lock_guard<std::mutex> lock(m_mutex);
    while (bytes > 0 && m_running) {
        // One piece up to the end of the ring, so that [start, end) never wraps.
        const std::uint32_t start = m_writePos;
        // Example: a 4096-byte ring at position 4000 given 200 bytes writes 96 now, wraps to 0,
        // and writes the other 104 in the next pass.
        const std::uint32_t piece = static_cast<std::uint32_t>(
            std::min<std::size_t>(bytes, static_cast<std::size_t>(m_size - start)));
        if (source != nullptr) {
            std::memcpy(m_bytes.get() + start, source, piece);
            source += piece;
        } else {
            std::memset(m_bytes.get() + start, 0, piece);
        }
        const std::uint32_t end = start + piece;
        for (const PositionNotify& n : m_notify) {
            // An offset is signalled when it falls inside the piece just written, so its event is
            // set once on each trip round the ring.
            if (n.offset >= start && n.offset < end) {
                n.event->Set();
            }
        }
        bytes -= piece;
        m_total += piece;
        m_writePos = end == m_size ? 0 : end;
        // m_total counts every byte written since Begin, so a one-shot ring stops once it has been
        // filled. The rest of the same call is then dropped by the loop condition.
        if (!m_looping && m_total >= m_size) {
            m_running = false;  // a one-shot ring is full: capture ends here
        }
    }
}

void CCaptureRing::MarkFailed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
    m_running = false;
}

bool CCaptureRing::HasFailed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

HRESULT CCaptureRing::GetCurrentPosition(std::uint32_t* capturePosition,
                                         std::uint32_t* readPosition) const {
    if (capturePosition == nullptr && readPosition == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) {
        return E_FAIL;
    }
    if (capturePosition != nullptr) {
        *capturePosition = m_writePos;
    }
    if (readPosition != nullptr) {
        *readPosition = m_writePos;
    }
    return S_OK;
}

HRESULT CCaptureRing::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                           std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) const {
    if (part1 == nullptr || bytes1 == nullptr || (part2 == nullptr) != (bytes2 == nullptr)) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) {
        return E_FAIL;
    }
    if (offset >= m_size || bytes == 0 || bytes > m_size) {
        return E_INVALIDARG;
    }
    // Example: in a 4096-byte ring, offset 4000 with 200 bytes gives 96 bytes at offset 4000 and
    // the other 104 from the start.
    const std::uint32_t first = std::min(bytes, m_size - offset);
    const std::uint32_t second = bytes - first;
    if (second > 0 && part2 == nullptr) {
        return E_INVALIDARG;
    }
    // The region is copied, under the mutex, into a second buffer at the same offsets:
    // the writer's thread goes on writing into the ring while the reader analyses, and
    // a reader a whole ring behind would otherwise read bytes that are being written.
    std::memcpy(m_locked.get() + offset, m_bytes.get() + offset, first);
    if (second > 0) {
        std::memcpy(m_locked.get(), m_bytes.get(), second);
    }
    *part1 = m_locked.get() + offset;
    *bytes1 = first;
    // part2 is set to null when the region does not wrap, so a caller may always pass it.
    if (part2 != nullptr) {
        *part2 = second > 0 ? m_locked.get() : nullptr;
        *bytes2 = second;
    }
    return S_OK;
}

HRESULT CCaptureRing::Unlock(void* part1, std::uint32_t bytes1, void* part2,
                             std::uint32_t bytes2) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) {
        return E_FAIL;
    }
    // Compared as addresses: the parts may be any pointers the caller passes.
    const auto begin = reinterpret_cast<std::uintptr_t>(m_locked.get());
    const auto end = begin + m_size;
    const auto p1 = reinterpret_cast<std::uintptr_t>(part1);
    // bytes1 is compared with end - p1 rather than adding p1 + bytes1, because the subtraction
    // cannot overflow once p1 < end.
    if (p1 < begin || p1 >= end || bytes1 == 0 || bytes1 > end - p1) {
        return E_INVALIDARG;
    }
    if (part2 == nullptr) {
        return bytes2 == 0 ? S_OK : E_INVALIDARG;
    }
    // A second part starts the ring, follows a first part that ends it, and reaches at
    // most up to where the first part starts.
    const auto p2 = reinterpret_cast<std::uintptr_t>(part2);
    // Example: parts at offset 4000 for 96 bytes and at 0 for 104 bytes pass, because 96 reaches
    // the end and 104 is at most 4000.
    const bool secondOk = p2 == begin && bytes2 > 0 && p1 + bytes1 == end && bytes2 <= p1 - begin;
    return secondOk ? S_OK : E_INVALIDARG;
}

std::uint64_t CCaptureRing::TotalBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}
