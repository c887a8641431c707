#pragma once
// The one capture buffer of every backend. It checks the creation arguments and, before
// every call, the state of the stream; the ring it owns checks the arguments of the
// reader's calls. The backend's stream (ICaptureStream) does only what differs between
// backends: accepting a format, opening, starting and stopping.
#include <cstdint>
#include <memory>

#include "capture/capture_ring.h"
#include "capture/capture_stream.h"
#include "capture/capture_system.h"

class CCaptureBuffer final : public ICaptureBuffer {
public:
    // Makes a buffer of desc.bufferBytes over stream. E_POINTER for a null out, format
    // or stream; E_INVALIDARG for a size that is zero or not whole frames of the
    // format, or a format the stream refuses; E_OUTOFMEMORY when the ring cannot be
    // allocated; otherwise what the stream's Open returns. Once the pointers are found
    // good *buffer is emptied, and set only on success; a stream not used is destroyed.
    static HRESULT Create(const CaptureBufferDesc& desc, std::unique_ptr<ICaptureStream> stream,
                          std::unique_ptr<ICaptureBuffer>* buffer);

    CCaptureBuffer(const CCaptureBuffer&) = delete;
    CCaptureBuffer& operator=(const CCaptureBuffer&) = delete;
    // Destroys the stream first, so nothing writes any more, then ends the ring and
    // forgets its events, also when someone else still holds the ring.
    ~CCaptureBuffer() override;

    // E_FAIL while the stream is lost; otherwise as CCaptureRing::SetNotificationPositions.
    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions) override;
    // Restarts at ring offset 0 with a zero byte count. E_FAIL while the stream is
    // lost or when it does not start.
    HRESULT Start(bool looping) override;
    // Stops taking data, also while the stream is lost; E_FAIL then or when the
    // stream is gone.
    HRESULT Stop() override;
    // E_FAIL while the stream is lost; otherwise as CCaptureRing::GetCurrentPosition.
    HRESULT GetCurrentPosition(std::uint32_t* capturePosition,
                               std::uint32_t* readPosition) override;
    // E_FAIL while the stream is lost; otherwise as CCaptureRing::Lock.
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2) override;
    // E_FAIL while the stream is lost; otherwise as CCaptureRing::Unlock.
    HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override;
    // Bytes written since the last Start, wraps not undone.
    std::uint64_t TotalBytesCaptured() override;

private:
    CCaptureBuffer(std::shared_ptr<CCaptureRing> ring, std::unique_ptr<ICaptureStream> stream);

    std::shared_ptr<CCaptureRing> m_ring;
    std::unique_ptr<ICaptureStream> m_stream;
};
