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

    // Makes a record stream on the source (see CPulseCaptureBuffer::Create). Each call
    // makes a new, independent buffer; buffers may outlive the device.
    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                std::unique_ptr<ICaptureBuffer>* buffer) override;

    const std::string& SourceName() const { return m_sourceName; }

private:
    std::shared_ptr<CPulseConnection> m_connection;
    std::string m_sourceName;
};
