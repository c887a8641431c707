#pragma once
// The looping ring of captured PCM bytes behind every capture buffer. A backend's
// thread writes into it (Write); the reader asks for positions and locks regions of
// it. One short internal mutex guards the bytes, the positions, the notification
// table and the state, so writer and reader may be on different threads. Lock copies
// the region into a second array of the ring's size, so the reader analyses bytes the
// writer no longer touches. Every argument of the reader's calls is checked here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture_system.h"

class CCaptureRing {
public:
    CCaptureRing() = default;
    CCaptureRing(const CCaptureRing&) = delete;
    CCaptureRing& operator=(const CCaptureRing&) = delete;

    // Allocates a zeroed ring of bytes (> 0). E_INVALIDARG for 0, E_OUTOFMEMORY when
    // the memory is not there. Call once, before any other use.
    HRESULT Allocate(std::uint32_t bytes);
    // Ring size in bytes; 0 before Allocate.
    std::uint32_t Size() const { return m_size; }

    // Replaces the notification table. E_FAIL once failed; positions may be null only
    // when count is 0 (E_POINTER); every offset must lie inside the ring and every event
    // must be non-null (E_INVALIDARG). The events must outlive the ring or the next call.
    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions);

    // Starts accepting data at offset 0 with a zero byte count. Without looping the
    // ring fills once and then ignores further data.
    void Begin(bool looping);
    // Stops accepting data; later writes are dropped.
    void End();
    bool IsRunning() const;
    // The mode of the last Begin (false before the first).
    bool IsLooping() const;

    // Copies bytes into the ring at the write position, wrapping at the end; data ==
    // nullptr writes silence (zero samples) for a hole in the stream. Sets the event of
    // every notification offset the write position passes. Dropped when not running.
    // Never allocates; holds the internal mutex only for the copy.
    void Write(const void* data, std::size_t bytes);

    // Marks the stream as gone: every later notification, position, lock and unlock
    // call fails, and writes are dropped.
    void MarkFailed();
    bool HasFailed() const;

    // Capture and read position are both the write position: every byte before it is
    // complete. Either pointer may be null, not both (E_POINTER). E_FAIL once failed.
    HRESULT GetCurrentPosition(std::uint32_t* capturePosition, std::uint32_t* readPosition) const;

    // Gives a copy of [offset, offset + bytes) of the ring, taken now, as one part, or
    // as two when it wraps past the end (part2 then starts the copy). The copy stays
    // as it is until the next Lock. part1 and bytes1 are required, and part2 and bytes2
    // come together (E_POINTER); E_FAIL once failed; offset < Size() and
    // 0 < bytes <= Size(), and part2 is given when the region wraps (E_INVALIDARG).
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2) const;
    // Checks that the parts are regions of the ring as Lock gives them (E_INVALIDARG
    // otherwise; E_FAIL once failed); nothing is held, so nothing is released.
    HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) const;

    // Bytes written into the ring since Begin, wraps not undone.
    std::uint64_t TotalBytes() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<std::uint8_t[]> m_bytes;   // the ring the writer fills
    std::unique_ptr<std::uint8_t[]> m_locked;  // what Lock handed out, at the same offsets
    std::uint32_t m_size = 0;
    std::uint32_t m_writePos = 0;
    std::uint64_t m_total = 0;
    bool m_running = false;
    bool m_looping = false;
    bool m_failed = false;
    std::vector<PositionNotify> m_notify;
};
