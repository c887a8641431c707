/*
 * Implements the simulated system and its devices over one Shared block held by every device,
 * stream and buffer it makes. Listing and opening read the fault flags on each call; a device's
 * CreateCaptureBuffer builds a simulated stream, lets the shared capture buffer open it, then
 * wraps the result with a new CSimulatedRing over the stream's ring and records it as the last
 * one. The setters change Shared under its mutex, so they take effect at the next buffer start,
 * not on sources already running.
 */
#include "capture/sim/simulated_capture_system.h"

#include <utility>

#include "capture/capture_buffer.h"
#include "capture/sim/simulated_capture_buffer.h"
#include "capture/sim/simulated_capture_stream.h"

namespace {

class SimulatedDeviceObject : public ICaptureDevice {
public:
    explicit SimulatedDeviceObject(std::shared_ptr<CSimulatedCaptureSystem::Shared> shared)
        : m_shared(std::move(shared)) {}

    // As CCaptureBuffer::Create, any format of whole frames; E_FAIL while the server is
    // gone. The buffer counts its reader's calls in a new CSimulatedRing.
    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                std::unique_ptr<ICaptureBuffer>* buffer) override {
        auto stream = std::make_unique<CSimulatedCaptureStream>(m_shared);
        // Owned by `made` once Create succeeds, and alive as long as it is.
        CSimulatedCaptureStream& opened = *stream;
        std::unique_ptr<ICaptureBuffer> made;
        const HRESULT hr = CCaptureBuffer::Create(desc, std::move(stream), &made);
        // On failure nothing is recorded and *buffer is left as it was; the stream has already
        // been handed to Create.
        if (Failed(hr)) {
            return hr;
        }
        // The stream's ring exists only after Create has opened the stream, so the view is made
        // here and given to the stream before the buffer can be started.
        auto ring = std::make_shared<CSimulatedRing>(opened.Ring());
        opened.SetView(ring);
        *buffer = std::make_unique<CSimulatedCaptureBuffer>(std::move(made), ring);
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->lastRing = ring;
        ++m_shared->buffersCreated;
        return S_OK;
    }

private:
    std::shared_ptr<CSimulatedCaptureSystem::Shared> m_shared;
};

}  // namespace

CSimulatedCaptureSystem::CSimulatedCaptureSystem(std::vector<SimulatedDevice> devices)
    : m_devices(std::move(devices)), m_shared(std::make_shared<Shared>()) {}

HRESULT CSimulatedCaptureSystem::EnumerateDevices(const DeviceCallback& callback) {
    if (m_shared->serverGone.load()) {
        return E_FAIL;
    }
    for (const SimulatedDevice& device : m_devices) {
        // A false from the callback ends the listing early; the result is still S_OK.
        if (!callback(device.identifier, device.description)) {
            break;
        }
    }
    return S_OK;
}

HRESULT CSimulatedCaptureSystem::OpenDevice(const std::string& identifier,
                                            std::unique_ptr<ICaptureDevice>* device) {
    if (device == nullptr) {
        return E_POINTER;
    }
    if (m_shared->serverGone.load() || m_shared->openFails.load()) {
        return E_FAIL;
    }
    // Identifiers must match exactly; each success counts one open, even when the same identifier
    // is opened again.
    for (const SimulatedDevice& known : m_devices) {
        if (known.identifier == identifier) {
            *device = std::make_unique<SimulatedDeviceObject>(m_shared);
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ++m_shared->devicesOpened;
            m_shared->lastIdentifier = identifier;
            return S_OK;
        }
    }
    return E_FAIL;
}

void CSimulatedCaptureSystem::SetServerGone(bool gone) {
    m_shared->serverGone.store(gone);
}

void CSimulatedCaptureSystem::SetOpenFails(bool fails) {
    m_shared->openFails.store(fails);
}

void CSimulatedCaptureSystem::SetStartFails(bool fails) {
    m_shared->startFails.store(fails);
}

void CSimulatedCaptureSystem::SetSource(std::vector<std::uint8_t> pcm, double speed,
                                        std::uint32_t chunkBytes, double firstDataSeconds) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sourcePcm = std::move(pcm);
    m_shared->sourceSpeed = speed;
    m_shared->sourceChunkBytes = chunkBytes;
    m_shared->sourceFirstDataSeconds = firstDataSeconds;
    // Clearing the timeline makes Start take the PCM path.
    m_shared->timelineAudio = nullptr;
}

void CSimulatedCaptureSystem::SetTimelineSource(SimulatedTimelineAudio audio, double speed,
                                                std::uint32_t chunkFrames) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Swapping with an empty vector frees the PCM memory, not just its contents.
    std::vector<std::uint8_t>().swap(m_shared->sourcePcm);
    m_shared->timelineAudio = std::move(audio);
    m_shared->timelineSpeed = speed;
    m_shared->timelineChunkFrames = chunkFrames;
    // The clock starts here, so the frame a buffer starts on depends on how long after this call
    // it is started.
    m_shared->timelineSetAt = std::chrono::steady_clock::now();
}

std::shared_ptr<CSimulatedRing> CSimulatedCaptureSystem::LastRing() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lastRing;
}

int CSimulatedCaptureSystem::DevicesOpened() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->devicesOpened;
}

int CSimulatedCaptureSystem::BuffersCreated() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->buffersCreated;
}

std::string CSimulatedCaptureSystem::LastOpenedIdentifier() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lastIdentifier;
}
