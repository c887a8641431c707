/*
 * Builds each capture buffer from a new CPulseCaptureStream sharing this device's connection and
 * source name, and returns whatever CCaptureBuffer::Create returns for it and desc.
 */
#include "capture/pulse/pulse_capture_device.h"

#include <new>
#include <utility>

#include "capture/capture_buffer.h"
#include "capture/pulse/pulse_capture_stream.h"

CPulseCaptureDevice::CPulseCaptureDevice(std::shared_ptr<CPulseConnection> connection,
                                         std::string sourceName)
    : m_connection(std::move(connection)), m_sourceName(std::move(sourceName)) {}

HRESULT CPulseCaptureDevice::CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                                 std::unique_ptr<ICaptureBuffer>* buffer) {
    std::unique_ptr<ICaptureStream> stream;
    try {
        // A throwing allocation becomes E_OUTOFMEMORY, so no exception leaves the interface.
        stream = std::make_unique<CPulseCaptureStream>(m_connection, m_sourceName);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CCaptureBuffer::Create(desc, std::move(stream), buffer);
}
