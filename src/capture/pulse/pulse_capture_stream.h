#pragma once
// The PulseAudio record stream behind a capture buffer: 16-bit mono at the format's
// rate, delivered in fragments of about 20 ms. The stream's read callback, on the
// main-loop thread, only copies the fragments into the ring, which sets the
// notification events; it never takes the reader's locks. A server, source or stream
// that goes away marks the ring failed from the stream's callbacks.
#include <cstddef>
#include <memory>
#include <string>

#include "capture/capture_ring.h"
#include "capture/capture_stream.h"
#include "capture/pulse/pulse_connection.h"

class CPulseCaptureStream final : public ICaptureStream {
public:
    // Fragment size asked of the server, in milliseconds of audio.
    static constexpr unsigned kFragmentMs = 20;

    // A stream on sourceName (empty: the server's default source) over connection
    // (non-null); nothing is connected before Open.
    CPulseCaptureStream(std::shared_ptr<CPulseConnection> connection, std::string sourceName);
    CPulseCaptureStream(const CPulseCaptureStream&) = delete;
    CPulseCaptureStream& operator=(const CPulseCaptureStream&) = delete;
    // Disconnects the stream; no callback runs on this object afterwards.
    ~CPulseCaptureStream() override;

    // E_INVALIDARG for anything but 16-bit mono integer PCM at a rate the server takes.
    HRESULT CheckFormat(const WAVEFORMATEX& format) const override;
    // Connects a corked record stream to the source, waiting for the server's answer
    // within the connection's time-out. E_FAIL when the source does not exist or the
    // server is gone or silent.
    HRESULT Open(const WAVEFORMATEX& format, std::shared_ptr<CCaptureRing> ring) override;
    // Begins the ring and uncorks the stream. E_FAIL when the stream is gone or the
    // server does not confirm in time.
    HRESULT Start(bool looping) override;
    // Ends the ring and corks the stream. E_FAIL when the stream is gone.
    HRESULT Stop() override;
    // Always false: loss shows as a failed ring, marked by the stream's callbacks.
    bool IsLost() const override { return false; }

private:
    // Corks (true) or uncorks the stream and waits for the server's confirmation.
    bool CorkLocked(bool cork);
    bool IsStreamReadyLocked() const;

    static void OnStreamState(pa_stream* stream, void* self);
    static void OnStreamRead(pa_stream* stream, std::size_t bytes, void* self);
    static void OnSuccess(pa_stream* stream, int success, void* result);

    std::shared_ptr<CPulseConnection> m_connection;
    std::string m_sourceName;
    std::shared_ptr<CCaptureRing> m_ring;
    pa_stream* m_stream = nullptr;
};
