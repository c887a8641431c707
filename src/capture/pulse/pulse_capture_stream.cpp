#include "capture/pulse/pulse_capture_stream.h"

#include <utility>

namespace {

// The server's sample format for 16-bit mono at rate Hz.
pa_sample_spec MonoSpec(std::uint32_t rate) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = rate;
    spec.channels = 1;
    return spec;
}

}  // namespace

CPulseCaptureStream::CPulseCaptureStream(std::shared_ptr<CPulseConnection> connection,
                                         std::string sourceName)
    : m_connection(std::move(connection)), m_sourceName(std::move(sourceName)) {}

HRESULT CPulseCaptureStream::CheckFormat(const WAVEFORMATEX& format) const {
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != 1 ||
        format.wBitsPerSample != 16 || format.nBlockAlign != 2) {
        return E_INVALIDARG;
    }
    const pa_sample_spec spec = MonoSpec(format.nSamplesPerSec);
    if (pa_sample_spec_valid(&spec) == 0) {
        return E_INVALIDARG;  // rate 0 or above what the server takes
    }
    return S_OK;
}

HRESULT CPulseCaptureStream::Open(const WAVEFORMATEX& format, std::shared_ptr<CCaptureRing> ring) {
    m_ring = std::move(ring);
    const pa_sample_spec spec = MonoSpec(format.nSamplesPerSec);
    const CPulseConnection& link = *m_connection;
    CPulseConnection::CLock lock(link);
    if (!link.IsReadyLocked()) {
        return E_FAIL;
    }
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    m_stream = pa_stream_new(link.Context(), "Brimlock capture", &spec, &map);
    if (m_stream == nullptr) {
        return E_FAIL;
    }
    pa_stream_set_state_callback(m_stream, &CPulseCaptureStream::OnStreamState, this);
    pa_stream_set_read_callback(m_stream, &CPulseCaptureStream::OnStreamRead, this);

    // Small fragments keep the ring's notifications close to the audio; the server
    // chooses the rest of the queue.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
    // A named source that goes away ends the stream instead of moving it elsewhere.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                       (m_sourceName.empty() ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(m_stream, m_sourceName.empty() ? nullptr : m_sourceName.c_str(),
                                 &attr, flags) < 0) {
        return E_FAIL;
    }
    const bool settled = link.WaitLocked([&] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || !IsStreamReadyLocked()) {
        return E_FAIL;  // e.g. no such source; the caller destroys this after `lock` is gone
    }
    return S_OK;
}

CPulseCaptureStream::~CPulseCaptureStream() {
    if (m_stream == nullptr) {
        return;
    }
    // After this block no callback of the stream can run, so none reaches a freed object.
    CPulseConnection::CLock lock(*m_connection);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
        pa_stream_disconnect(m_stream);
    }
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool CPulseCaptureStream::IsStreamReadyLocked() const {
    return m_connection->IsReadyLocked() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

HRESULT CPulseCaptureStream::Start(bool looping) {
    CPulseConnection::CLock lock(*m_connection);
    if (!IsStreamReadyLocked()) {
        return E_FAIL;
    }
    m_ring->Begin(looping);
    if (!CorkLocked(false)) {
        m_ring->End();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CPulseCaptureStream::Stop() {
    CPulseConnection::CLock lock(*m_connection);
    m_ring->End();
    if (!IsStreamReadyLocked()) {
        return E_FAIL;
    }
    return CorkLocked(true) ? S_OK : E_FAIL;
}

bool CPulseCaptureStream::CorkLocked(bool cork) {
    int success = 0;
    pa_operation* operation =
        pa_stream_cork(m_stream, cork ? 1 : 0, &CPulseCaptureStream::OnSuccess, &success);
    // A cancelled operation never calls back, so `success` on this stack stays safe.
    return m_connection->WaitOperationLocked(operation) && success != 0;
}

void CPulseCaptureStream::OnStreamState(pa_stream* stream, void* self) {
    auto* owner = static_cast<CPulseCaptureStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        owner->m_ring->MarkFailed();  // server gone, source gone or stream killed
    }
    pa_threaded_mainloop_signal(owner->m_connection->Mainloop(), 0);
}

void CPulseCaptureStream::OnStreamRead(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    CCaptureRing& ring = *static_cast<CPulseCaptureStream*>(self)->m_ring;
    // Drain every fragment the stream holds; a fragment is whole frames.
    for (;;) {
        const std::size_t readable = pa_stream_readable_size(stream);
        if (readable == static_cast<std::size_t>(-1)) {
            ring.MarkFailed();
            return;
        }
        if (readable == 0) {
            break;
        }
        const void* data = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0) {
            ring.MarkFailed();
            return;
        }
        if (length == 0) {
            break;  // queue empty (data == nullptr too): nothing to drop
        }
        // data == nullptr with a length is a hole in the stream: it becomes silence.
        ring.Write(data, length);
        pa_stream_drop(stream);
    }
}

void CPulseCaptureStream::OnSuccess(pa_stream* /*stream*/, int success, void* result) {
    *static_cast<int*>(result) = success;
}
