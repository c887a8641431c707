/*
 * Builds a capture buffer from a checked description and a backend stream, then forwards each
 * reader call to the shared ring once it has asked the stream whether it is lost. Create checks
 * pointers, size and format in that order, allocates the ring, and only then opens the stream with
 * it. The destructor tears down the stream before it ends the ring.
 */
#include "capture/capture_buffer.h"

#include <new>
#include <utility>

CCaptureBuffer::CCaptureBuffer(std::shared_ptr<CCaptureRing> ring,
                               std::unique_ptr<ICaptureStream> stream)
    : m_ring(std::move(ring)), m_stream(std::move(stream)) {}

HRESULT CCaptureBuffer::Create(const CaptureBufferDesc& desc,
                               std::unique_ptr<ICaptureStream> stream,
                               std::unique_ptr<ICaptureBuffer>* buffer) {
    if (buffer == nullptr || desc.format == nullptr || !stream) {
        return E_POINTER;
    }
    buffer->reset();
    const WAVEFORMATEX& format = *desc.format;
    const std::uint32_t frame = format.nBlockAlign;
    // Example: with a 2-byte frame, 4096 bytes pass and 4095 is refused because it ends in half a
    // frame.
    if (desc.bufferBytes == 0 || frame == 0 || desc.bufferBytes % frame != 0) {
        return E_INVALIDARG;
    }
    // The format is judged before the ring is allocated: a refused format costs nothing.
    const HRESULT accepted = stream->CheckFormat(format);
    if (Failed(accepted)) {
        return accepted;
    }
    std::shared_ptr<CCaptureRing> ring;
    try {
        ring = std::make_shared<CCaptureRing>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT allocated = ring->Allocate(desc.bufferBytes);
    if (Failed(allocated)) {
        return allocated;
    }
    // Made without throwing, so an allocation failure comes back as E_OUTOFMEMORY. If Open fails
    // below, made and its stream are destroyed on return and *buffer stays empty.
    std::unique_ptr<CCaptureBuffer> made(new (std::nothrow)
                                             CCaptureBuffer(ring, std::move(stream)));
    if (!made) {
        return E_OUTOFMEMORY;
    }
    const HRESULT opened = made->m_stream->Open(format, std::move(ring));
    if (Failed(opened)) {
        return opened;
    }
    *buffer = std::move(made);
    return S_OK;
}

CCaptureBuffer::~CCaptureBuffer() {
    m_stream.reset();
    // End and the emptied table act on the ring itself, so anyone still holding it neither takes
    // data nor sets the caller's events after this.
    m_ring->End();
    m_ring->SetNotificationPositions(0, nullptr);
}

HRESULT CCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                 const PositionNotify* positions) {
    if (m_stream->IsLost()) {
        return E_FAIL;
    }
    return m_ring->SetNotificationPositions(count, positions);
}

HRESULT CCaptureBuffer::Start(bool looping) {
    if (m_stream->IsLost()) {
        return E_FAIL;
    }
    return m_stream->Start(looping);
}

HRESULT CCaptureBuffer::Stop() {
    // Unlike the other calls, Stop reaches the stream even while it is lost. The lost check comes
    // after it, so a lost stream still stops but reports E_FAIL.
    const HRESULT stopped = m_stream->Stop();
    return m_stream->IsLost() ? E_FAIL : stopped;
}

HRESULT CCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePosition,
                                           std::uint32_t* readPosition) {
    if (m_stream->IsLost()) {
        return E_FAIL;
    }
    return m_ring->GetCurrentPosition(capturePosition, readPosition);
}

HRESULT CCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                             std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
    if (m_stream->IsLost()) {
        return E_FAIL;
    }
    return m_ring->Lock(offset, bytes, part1, bytes1, part2, bytes2);
}

HRESULT CCaptureBuffer::Unlock(void* part1, std::uint32_t bytes1, void* part2,
                               std::uint32_t bytes2) {
    if (m_stream->IsLost()) {
        return E_FAIL;
    }
    return m_ring->Unlock(part1, bytes1, part2, bytes2);
}

std::uint64_t CCaptureBuffer::TotalBytesCaptured() {
    return m_ring->TotalBytes();
}
