/*
 * Plays a copy of 16-bit samples through one PulseAudio stream on the default sink. Play checks
 * the format, ends any earlier sound, keeps the connection while its context is ready or connects
 * anew, then connects the stream and waits under the lock until it is ready or failed. From then
 * on the main-loop thread drives it: writes feed the copy, the last byte queues a drain, and the
 * drain disconnects the stream.
 */
#include "capture/pulse/pulse_playback.h"

#include <algorithm>
#include <cstring>
#include <string>

CPulsePlayback::~CPulsePlayback() {
    // Closes under the lock before m_connection is released with the other members, so no stream
    // callback is left pointing at this object.
    Stop();
}

bool CPulsePlayback::Play(std::span<const std::int16_t> samples, std::uint32_t rate,
                          std::uint16_t channels, std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    // Only whole frames pass: with 2 channels, 6 samples (3 frames) are played and 5 are refused;
    // zero channels is refused before the modulo divides by it.
    if (channels == 0 || samples.empty() || samples.size() % channels != 0) {
        why = "There is no sound to play.";
        return false;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = rate;
    // Clamped before the narrowing cast so a count such as 256 cannot wrap to 0; the unclamped
    // count is still compared with PA_CHANNELS_MAX below.
    spec.channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(channels, 255));
    if (channels > PA_CHANNELS_MAX || pa_sample_spec_valid(&spec) == 0) {
        why = "The sound server cannot play " + std::to_string(channels) + " channel(s) at " +
              std::to_string(rate) + " Hz.";
        return false;
    }
    Stop();
    bool ready = false;
    if (m_connection) {
        CPulseConnection::CLock lock(*m_connection);
        ready = m_connection->IsReadyLocked();
    }
    if (!ready) {
        m_connection.reset();
        if (Failed(CPulseConnection::Connect(CPulseConnection::kDefaultTimeoutMs, &m_connection))) {
            why = "No sound server answers, so nothing can be played.";
            return false;
        }
    }
    const CPulseConnection& link = *m_connection;
    // Held for the rest of Play, so no callback can run until the copy, m_written and both
    // callbacks are in place.
    CPulseConnection::CLock lock(link);
    try {
        m_bytes.resize(samples.size() * sizeof(std::int16_t));
    } catch (const std::bad_alloc&) {
        why = "There is not enough memory to play the sound.";
        return false;
    }
    std::memcpy(m_bytes.data(), samples.data(), m_bytes.size());
    m_written = 0;
    m_stream = pa_stream_new(link.Context(), "Brimlock listen", &spec, nullptr);
    if (m_stream == nullptr) {
        why = std::string("The sound server refused the playback stream: ") +
              pa_strerror(pa_context_errno(link.Context()));
        return false;
    }
    pa_stream_set_state_callback(m_stream, &CPulsePlayback::OnStreamState, this);
    pa_stream_set_write_callback(m_stream, &CPulsePlayback::OnStreamWrite, this);
    // Set before connecting because the state callback may clear it during the wait; the check
    // after the wait reads the stream state, not this flag.
    m_playing = true;
    const bool connected = pa_stream_connect_playback(m_stream, nullptr, nullptr, PA_STREAM_NOFLAGS,
                                                      nullptr, nullptr) >= 0;
    const bool settled = connected && link.WaitLocked([&] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        why = std::string("The sound server did not open a playback stream: ") +
              pa_strerror(pa_context_errno(link.Context()));
        CloseLocked();
        return false;
    }
    return true;
}

void CPulsePlayback::Stop() {
    if (!m_connection) {
        return;
    }
    CPulseConnection::CLock lock(*m_connection);
    CloseLocked();
}

void CPulsePlayback::CloseLocked() {
    m_playing = false;
    if (m_drain != nullptr) {
        pa_operation_cancel(m_drain);  // its callback must not run on a closed stream
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_stream != nullptr) {
        // The callbacks are detached first so disconnecting does not call back into this object; a
        // stream that already failed is only unreferenced.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
            pa_stream_disconnect(m_stream);
        }
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_bytes.clear();
    m_written = 0;
}

void CPulsePlayback::FeedLocked(std::size_t bytes) {
    while (bytes > 0 && m_written < m_bytes.size()) {
        const std::size_t chunk = std::min(bytes, m_bytes.size() - m_written);
        // Without a free function the library copies the bytes.
        if (pa_stream_write(m_stream, m_bytes.data() + m_written, chunk, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            m_playing = false;
            return;
        }
        m_written += chunk;
        bytes -= chunk;
    }
    // Also reached when the loop wrote nothing; the m_drain check keeps a later write callback
    // from queueing a second drain.
    if (m_written == m_bytes.size() && m_drain == nullptr) {
        // Also starts a sound shorter than the server's pre-buffer.
        m_drain = pa_stream_drain(m_stream, &CPulsePlayback::OnDrained, this);
        if (m_drain == nullptr) m_playing = false;
    }
}

void CPulsePlayback::OnStreamState(pa_stream* stream, void* self) {
    auto* owner = static_cast<CPulsePlayback*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        owner->m_playing = false;  // server gone, sink gone or stream killed
    }
    pa_threaded_mainloop_signal(owner->m_connection->Mainloop(), 0);
}

void CPulsePlayback::OnStreamWrite(pa_stream* /*stream*/, std::size_t bytes, void* self) {
    // Callbacks of the threaded main loop run with its lock held, so FeedLocked's precondition
    // holds here.
    static_cast<CPulsePlayback*>(self)->FeedLocked(bytes);
}

void CPulsePlayback::OnDrained(pa_stream* stream, int /*success*/, void* self) {
    auto* owner = static_cast<CPulsePlayback*>(self);
    owner->m_playing = false;
    // Played out: the stream leaves the sink now rather than idling on it.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
}
