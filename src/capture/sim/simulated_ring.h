#pragma once
// The ring of PCM bytes behind a simulated capture buffer. A test (or a paced source)
// writes into it and moves its write position by hand; the capture buffer reads it
// through the same calls a real device offers. Thread-safe: writer and reader may be
// on different threads.
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/capture_system.h"

class CSimulatedRing {
public:
    // bytes: ring size (> 0).
    explicit CSimulatedRing(std::uint32_t bytes);
    CSimulatedRing(const CSimulatedRing&) = delete;
    CSimulatedRing& operator=(const CSimulatedRing&) = delete;

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_data.size()); }

    // Writer side. Writes `bytes` bytes at the write position, wrapping at the end and
    // overwriting unread data as a real device does; every notification offset that
    // the write covers is signalled once, in ring order.
    void Write(const std::uint8_t* data, std::uint32_t bytes);
    // As Write, leaving the ring's contents as they are.
    void Advance(std::uint32_t bytes);
    // Moves the write position forward to `position` (mod size), as Advance would.
    void SetWritePosition(std::uint32_t position);
    std::uint32_t WritePosition() const;
    // Bytes written or advanced since the buffer was started, without wrapping.
    std::uint64_t TotalBytesCaptured() const;

    // Notification side: replaces the offsets and their events. Offsets must lie in
    // the ring (E_INVALIDARG otherwise); null events are refused too.
    HRESULT SetNotifications(std::uint32_t count, const PositionNotify* positions);
    std::vector<std::uint32_t> NotificationOffsets() const;

    // Reader side. Copies [offset, offset + bytes) into a staging area and returns the
    // part up to the end of the ring and, when the region wraps, the part from the
    // start. E_INVALIDARG when offset or bytes fall outside the ring.
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2);
    std::uint32_t LockCount() const;
    std::uint32_t TwoPartLockCount() const;
    std::uint32_t PositionQueries() const;
    // Counts a position query (the buffer's GetCurrentPosition).
    void CountPositionQuery();

    // Capture state as the buffer reports it: Start resets the running byte count.
    void MarkStarted(bool looping);
    void MarkStopped();
    // The buffer was released: its events are forgotten, so nothing signals a dead event.
    void MarkReleased();
    bool Started() const;
    bool Looping() const;
    bool Released() const;

private:
    void WriteLocked(const std::uint8_t* data, std::uint32_t bytes);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_data;
    std::vector<std::uint8_t> m_staging;  // what the last Lock handed out
    std::vector<PositionNotify> m_notifications;
    std::uint32_t m_writePosition = 0;
    std::uint64_t m_totalBytes = 0;
    std::uint32_t m_lockCount = 0;
    std::uint32_t m_twoPartLockCount = 0;
    std::uint32_t m_positionQueries = 0;
    bool m_started = false;
    bool m_looping = false;
    bool m_released = false;
};
