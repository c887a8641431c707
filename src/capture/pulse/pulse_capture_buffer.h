#pragma once
// A capture buffer fed by a PulseAudio record stream: 16-bit mono at the buffer
// format's rate, delivered in fragments of about 20 ms. The stream's read callback,
// on the main-loop thread, only copies the fragments into the ring and sets the
// notification events; it never takes the reader's locks.
#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture_ring.h"
#include "capture/capture_system.h"
#include "capture/pulse/pulse_connection.h"

class CPulseCaptureBuffer final : public ICaptureBuffer {
public:
    // Fragment size asked of the server, in milliseconds of audio.
    static constexpr unsigned kFragmentMs = 20;

    // Creates the ring and connects a corked record stream to sourceName (empty: the
    // server's default source), waiting for the server's answer within the
    // connection's time-out. E_POINTER for a null format or out, E_INVALIDARG for a
    // format other than 16-bit mono PCM at a rate the server takes, or a size that is
    // zero or not whole frames; E_FAIL when the source does not exist or the server
    // is gone or silent.
    static HRESULT Create(std::shared_ptr<CPulseConnection> connection,
                          const std::string& sourceName, const CaptureBufferDesc& desc,
                          std::unique_ptr<ICaptureBuffer>* buffer);

    CPulseCaptureBuffer(const CPulseCaptureBuffer&) = delete;
    CPulseCaptureBuffer& operator=(const CPulseCaptureBuffer&) = delete;
    // Disconnects the stream; no callback runs on this object afterwards.
    ~CPulseCaptureBuffer() override;

    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions) override;
    // Restarts at ring offset 0 with a zero byte count and uncorks the stream.
    // E_FAIL when the stream is gone or the server does not confirm in time.
    HRESULT Start(bool looping) override;
    // Corks the stream; data still in flight is dropped. E_FAIL when the stream is gone.
    HRESULT Stop() override;
    HRESULT GetCurrentPosition(std::uint32_t* capturePosition,
                               std::uint32_t* readPosition) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2) override;
    HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override;
    std::uint64_t TotalBytesCaptured() override;

private:
    explicit CPulseCaptureBuffer(std::shared_ptr<CPulseConnection> connection);

    // Corks (true) or uncorks the stream and waits for the server's confirmation.
    bool CorkLocked(bool cork);
    bool IsStreamReadyLocked() const;

    static void OnStreamState(pa_stream* stream, void* self);
    static void OnStreamRead(pa_stream* stream, std::size_t bytes, void* self);
    static void OnSuccess(pa_stream* stream, int success, void* result);

    std::shared_ptr<CPulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    CCaptureRing m_ring;
};
