#include "capture/pulse/pulse_capture_device.h"

#include <utility>

#include "capture/pulse/pulse_capture_buffer.h"

CPulseCaptureDevice::CPulseCaptureDevice(std::shared_ptr<CPulseConnection> connection,
                                         std::string sourceName)
    : m_connection(std::move(connection)), m_sourceName(std::move(sourceName)) {}

HRESULT CPulseCaptureDevice::CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                                 std::unique_ptr<ICaptureBuffer>* buffer) {
    return CPulseCaptureBuffer::Create(m_connection, m_sourceName, desc, buffer);
}
