#pragma once
// A PulseAudio source opened for capture: a connection to the server and the source's
// name (empty: whatever the server's default source is when a buffer is made).
#include <memory>
#include <string>

#include "capture/capture_system.h"
#include "capture/pulse/pulse_connection.h"

class CPulseCaptureDevice final : public ICaptureDevice {
public:
    CPulseCaptureDevice(std::shared_ptr<CPulseConnection> connection, std::string sourceName);

    // Makes a buffer over a corked record stream on the source (CPulseCaptureStream),
    // waiting for the server's answer within the connection's time-out. E_POINTER for a
    // null format or out; E_INVALIDARG for a format other than 16-bit mono PCM at a rate
    // the server takes, or a size that is zero or not whole frames; E_FAIL when the
    // source does not exist or the server is gone or silent. Each call makes a new,
    // independent buffer; buffers may outlive the device.
    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                std::unique_ptr<ICaptureBuffer>* buffer) override;

    const std::string& SourceName() const { return m_sourceName; }

private:
    std::shared_ptr<CPulseConnection> m_connection;
    std::string m_sourceName;
};
