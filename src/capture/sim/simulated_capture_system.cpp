#include "capture/sim/simulated_capture_system.h"

#include <utility>

#include "capture/sim/simulated_paced_source.h"

namespace {

// A buffer over a CSimulatedRing; plays the system's source once started.
class SimulatedBuffer : public ICaptureBuffer {
public:
    SimulatedBuffer(std::shared_ptr<CSimulatedCaptureSystem::Shared> shared,
                    std::shared_ptr<CSimulatedRing> ring, std::uint32_t bytesPerSecond)
        : m_shared(std::move(shared)), m_ring(std::move(ring)), m_bytesPerSecond(bytesPerSecond) {}

    ~SimulatedBuffer() override {
        m_source.reset();  // joins the playing thread before the ring forgets its events
        m_ring->MarkReleased();
    }

    HRESULT SetNotificationPositions(std::uint32_t count,
                                     const PositionNotify* positions) override {
        if (Gone()) {
            return E_FAIL;
        }
        return m_ring->SetNotifications(count, positions);
    }

    HRESULT Start(bool looping) override {
        if (Gone() || m_shared->startFails.load()) {
            return E_FAIL;
        }
        m_source.reset();
        m_ring->MarkStarted(looping);
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (!m_shared->sourcePcm.empty()) {
            m_source = std::make_unique<CSimulatedPacedSource>(
                m_ring, m_shared->sourcePcm, m_bytesPerSecond, m_shared->sourceSpeed,
                m_shared->sourceChunkBytes);
            m_source->Start();
        }
        return S_OK;
    }

    HRESULT Stop() override {
        m_source.reset();
        m_ring->MarkStopped();
        return Gone() ? E_FAIL : S_OK;
    }

    HRESULT GetCurrentPosition(std::uint32_t* capturePosition,
                               std::uint32_t* readPosition) override {
        m_ring->CountPositionQuery();
        if (Gone()) {
            return E_FAIL;
        }
        const std::uint32_t position = m_ring->WritePosition();
        if (capturePosition != nullptr) {
            *capturePosition = position;
        }
        if (readPosition != nullptr) {
            *readPosition = position;
        }
        return S_OK;
    }

    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2) override {
        if (Gone()) {
            return E_FAIL;
        }
        return m_ring->Lock(offset, bytes, part1, bytes1, part2, bytes2);
    }

    HRESULT Unlock(void*, std::uint32_t, void*, std::uint32_t) override {
        return Gone() ? E_FAIL : S_OK;
    }

    std::uint64_t TotalBytesCaptured() override { return m_ring->TotalBytesCaptured(); }

private:
    bool Gone() const { return m_shared->serverGone.load(); }

    std::shared_ptr<CSimulatedCaptureSystem::Shared> m_shared;
    std::shared_ptr<CSimulatedRing> m_ring;
    std::uint32_t m_bytesPerSecond;
    std::unique_ptr<CSimulatedPacedSource> m_source;
};

class SimulatedDeviceObject : public ICaptureDevice {
public:
    explicit SimulatedDeviceObject(std::shared_ptr<CSimulatedCaptureSystem::Shared> shared)
        : m_shared(std::move(shared)) {}

    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                std::unique_ptr<ICaptureBuffer>* buffer) override {
        if (buffer == nullptr || desc.format == nullptr) {
            return E_POINTER;
        }
        if (m_shared->serverGone.load()) {
            return E_FAIL;
        }
        const std::uint32_t frame = desc.format->nBlockAlign;
        if (desc.bufferBytes == 0 || frame == 0 || desc.bufferBytes % frame != 0) {
            return E_INVALIDARG;
        }
        auto ring = std::make_shared<CSimulatedRing>(desc.bufferBytes);
        *buffer = std::make_unique<SimulatedBuffer>(m_shared, ring, desc.format->nAvgBytesPerSec);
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
                                        std::uint32_t chunkBytes) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->sourcePcm = std::move(pcm);
    m_shared->sourceSpeed = speed;
    m_shared->sourceChunkBytes = chunkBytes;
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
