#pragma once
// A test's view of the ring behind one simulated capture buffer: it writes into the
// ring as the device would, and reads back the buffer's state and what the reader did
// with it (position queries and locks, counted by CSimulatedCaptureBuffer). It stays
// valid after the buffer is released. Thread-safe: writer and reader may be on
// different threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture_ring.h"

class CSimulatedRing {
public:
    // ring: the buffer's ring, allocated.
    explicit CSimulatedRing(std::shared_ptr<CCaptureRing> ring);
    CSimulatedRing(const CSimulatedRing&) = delete;
    CSimulatedRing& operator=(const CSimulatedRing&) = delete;

    std::uint32_t Size() const { return m_ring->Size(); }

    // Writer side, as the device: writes bytes at the write position, wrapping at the
    // end and overwriting unread data; every notification offset the write passes is
    // signalled. Dropped while the buffer is not started.
    void Write(const std::uint8_t* data, std::uint32_t bytes);
    // Moves the write position forward to position (mod size) by writing silence.
    void SetWritePosition(std::uint32_t position);
    std::uint32_t WritePosition() const;
    // Bytes written since the buffer was started, without wrapping.
    std::uint64_t TotalBytesCaptured() const { return m_ring->TotalBytes(); }

    // The buffer's state: started and how, and released.
    bool Started() const { return m_ring->IsRunning(); }
    bool Looping() const { return m_ring->IsLooping(); }
    bool Released() const;
    // Offsets of the notification table the buffer was last given; none once released.
    std::vector<std::uint32_t> NotificationOffsets() const;

    // What the reader did: successful locks, those of them in two parts, the bytes they
    // gave (both parts), and position queries (failed ones too).
    std::uint32_t LockCount() const;
    std::uint32_t TwoPartLockCount() const;
    std::uint64_t BytesLocked() const;
    std::uint32_t PositionQueries() const;

    // With a timeline source (CSimulatedTimelineSource): the timeline frame of the first
    // value the buffer captured, set before its ring began; 0 otherwise.
    std::uint64_t TimelineStart() const;

    // Kept up by CSimulatedCaptureBuffer as the reader calls it.
    void CountPositionQuery();
    void CountLock(bool twoParts, std::uint64_t bytes);
    // Kept up by the simulated stream as it starts a timeline source.
    void SetTimelineStart(std::uint64_t frame);
    void RecordNotifications(std::uint32_t count, const PositionNotify* positions);
    void MarkReleased();

private:
    std::shared_ptr<CCaptureRing> m_ring;
    mutable std::mutex m_mutex;  // guards the fields below
    std::vector<std::uint32_t> m_offsets;
    std::uint32_t m_lockCount = 0;
    std::uint32_t m_twoPartLockCount = 0;
    std::uint32_t m_positionQueries = 0;
    std::uint64_t m_bytesLocked = 0;
    std::uint64_t m_timelineStart = 0;
    bool m_released = false;
};
