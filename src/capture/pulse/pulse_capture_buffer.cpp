/*
 * Turns a PulseAudio record stream into an ICaptureBuffer by copying each delivered fragment into
 * an owned CCaptureRing, which the reader-side methods query and lock. Create checks the format,
 * allocates the ring, then under the connection's lock builds a corked stream, registers this
 * object as its callback data, connects it and waits until it is ready or has failed. Start and
 * Stop take the same lock, begin or end the ring and uncork or cork the stream, waiting for the
 * server's reply. The stream's callbacks run on the main-loop thread, and the destructor detaches
 * them under the lock before releasing the stream.
 */
#include "capture/pulse/pulse_capture_buffer.h"

#include <new>
#include <utility>

CPulseCaptureBuffer::CPulseCaptureBuffer(std::shared_ptr<CPulseConnection> connection)
    : m_connection(std::move(connection)) {}

HRESULT CPulseCaptureBuffer::Create(std::shared_ptr<CPulseConnection> connection,
                                    const std::string& sourceName, const CaptureBufferDesc& desc,
                                    std::unique_ptr<ICaptureBuffer>* buffer) {
    if (buffer == nullptr || desc.format == nullptr || !connection) {
        return E_POINTER;
    }
    // The out is cleared first, so every failing return below leaves it empty.
    buffer->reset();
    const WAVEFORMATEX& format = *desc.format;
    // Only 16-bit mono PCM in whole frames passes: bufferBytes 4800 with nBlockAlign 2 is
    // accepted, 4801 is rejected.
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != 1 ||
        format.wBitsPerSample != 16 || format.nBlockAlign != 2 || desc.bufferBytes == 0 ||
        desc.bufferBytes % format.nBlockAlign != 0) {
        return E_INVALIDARG;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = format.nSamplesPerSec;
    spec.channels = 1;
    if (pa_sample_spec_valid(&spec) == 0) {
        return E_INVALIDARG;  // rate 0 or above what the server takes
    }

    // The nothrow form yields null instead of throwing, so an allocation failure becomes
    // E_OUTOFMEMORY.
    std::unique_ptr<CPulseCaptureBuffer> made(new (std::nothrow)
                                                  CPulseCaptureBuffer(std::move(connection)));
    if (!made) {
        return E_OUTOFMEMORY;
    }
    const HRESULT allocated = made->m_ring.Allocate(desc.bufferBytes);
    if (Failed(allocated)) {
        return allocated;
    }

    const CPulseConnection& link = *made->m_connection;
    // Stream creation, callback registration and connect all run under the loop's lock, so no
    // callback of the new stream runs until the setup is complete.
    CPulseConnection::CLock lock(link);
    if (!link.IsReadyLocked()) {
        return E_FAIL;
    }
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    made->m_stream = pa_stream_new(link.Context(), "Brimlock capture", &spec, &map);
    if (made->m_stream == nullptr) {
        return E_FAIL;
    }
    // made.get() stays valid after the move into *buffer, because only the owning pointer moves,
    // not the object.
    pa_stream_set_state_callback(made->m_stream, &CPulseCaptureBuffer::OnStreamState, made.get());
    pa_stream_set_read_callback(made->m_stream, &CPulseCaptureBuffer::OnStreamRead, made.get());

    // Small fragments keep the ring's notifications close to the audio; the server
    // chooses the rest of the queue.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // At 48000 Hz, 20 ms is 960 frames of 2 bytes, so fragsize is 1920 bytes.
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
    // A named source that goes away ends the stream instead of moving it elsewhere.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                       (sourceName.empty() ? 0 : PA_STREAM_DONT_MOVE));
    // An empty name passes null, which records from the server's default source without DONT_MOVE.
    if (pa_stream_connect_record(made->m_stream, sourceName.empty() ? nullptr : sourceName.c_str(),
                                 &attr, flags) < 0) {
        return E_FAIL;
    }
    // OnStreamState signals the loop on every state change, so this predicate is re-checked;
    // settled is false when the wait gives up.
    const bool settled = link.WaitLocked([&] {
        const pa_stream_state_t state = pa_stream_get_state(made->m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // IsStreamReadyLocked also requires a ready context.
    if (!settled || !made->IsStreamReadyLocked()) {
        return E_FAIL;  // e.g. no such source; `made` is destroyed after `lock` is released
    }
    *buffer = std::move(made);
    return S_OK;
}

CPulseCaptureBuffer::~CPulseCaptureBuffer() {
    // Null when Create failed before pa_stream_new; there is no stream to detach.
    if (m_stream == nullptr) {
        return;
    }
    // After this block no callback of the stream can run, so none reaches a freed object.
    CPulseConnection::CLock lock(*m_connection);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    // A stream already failed or terminated is not disconnected again, only unreferenced.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
        pa_stream_disconnect(m_stream);
    }
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

// True only when both the context and the stream are READY; callers hold the connection's lock.
bool CPulseCaptureBuffer::IsStreamReadyLocked() const {
    return m_connection->IsReadyLocked() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

HRESULT CPulseCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                      const PositionNotify* positions) {
    return m_ring.SetNotificationPositions(count, positions);
}

HRESULT CPulseCaptureBuffer::Start(bool looping) {
    CPulseConnection::CLock lock(*m_connection);
    if (!IsStreamReadyLocked()) {
        return E_FAIL;
    }
    // The ring begins before the uncork so the first fragment finds it started; End undoes Begin
    // when the server does not confirm.
    m_ring.Begin(looping);
    if (!CorkLocked(false)) {
        m_ring.End();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CPulseCaptureBuffer::Stop() {
    CPulseConnection::CLock lock(*m_connection);
    // The ring ends even when the stream is gone, so E_FAIL reports only the stream.
    m_ring.End();
    if (!IsStreamReadyLocked()) {
        return E_FAIL;
    }
    return CorkLocked(true) ? S_OK : E_FAIL;
}

bool CPulseCaptureBuffer::CorkLocked(bool cork) {
    int success = 0;
    // success stays 0 unless OnSuccess ran with a nonzero flag; WaitOperationLocked is false for a
    // null operation, a time-out or a lost context.
    pa_operation* operation =
        pa_stream_cork(m_stream, cork ? 1 : 0, &CPulseCaptureBuffer::OnSuccess, &success);
    // A cancelled operation never calls back, so `success` on this stack stays safe.
    return m_connection->WaitOperationLocked(operation) && success != 0;
}

HRESULT CPulseCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePosition,
                                                std::uint32_t* readPosition) {
    return m_ring.GetCurrentPosition(capturePosition, readPosition);
}

// Position, lock, unlock and the byte count go straight to the ring without the connection's lock,
// so readers never wait on the main loop.
HRESULT CPulseCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                                  std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) {
    return m_ring.Lock(offset, bytes, part1, bytes1, part2, bytes2);
}

HRESULT CPulseCaptureBuffer::Unlock(void* part1, std::uint32_t bytes1, void* part2,
                                    std::uint32_t bytes2) {
    return m_ring.Unlock(part1, bytes1, part2, bytes2);
}

std::uint64_t CPulseCaptureBuffer::TotalBytesCaptured() {
    return m_ring.TotalBytes();
}

void CPulseCaptureBuffer::OnStreamState(pa_stream* stream, void* self) {
    auto* buffer = static_cast<CPulseCaptureBuffer*>(self);
    // FAILED or TERMINATED marks the ring failed; the signal then wakes any wait on the
    // connection, such as the one in Create.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        buffer->m_ring.MarkFailed();  // server gone, source gone or stream killed
    }
    pa_threaded_mainloop_signal(buffer->m_connection->Mainloop(), 0);
}

void CPulseCaptureBuffer::OnStreamRead(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    auto* buffer = static_cast<CPulseCaptureBuffer*>(self);
    // Drain every fragment the stream holds; a fragment is whole frames.
    for (;;) {
        // The byte count passed in is ignored; the loop asks the stream itself until nothing is
        // readable, and -1 reports an error.
        const std::size_t readable = pa_stream_readable_size(stream);
        if (readable == static_cast<std::size_t>(-1)) {
            buffer->m_ring.MarkFailed();
            return;
        }
        if (readable == 0) {
            break;
        }
        const void* data = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0) {
            buffer->m_ring.MarkFailed();
            return;
        }
        if (length == 0) {
            break;  // queue empty (data == nullptr too): nothing to drop
        }
        // data == nullptr with a length is a hole in the stream: it becomes silence.
        buffer->m_ring.Write(data, length);
        // Releases the fragment just peeked; each peek that returned a length is matched by
        // exactly one drop.
        pa_stream_drop(stream);
    }
}

// Stores the server's flag in CorkLocked's local int, which it reads once the wait ends.
void CPulseCaptureBuffer::OnSuccess(pa_stream* /*stream*/, int success, void* result) {
    *static_cast<int*>(result) = success;
}
