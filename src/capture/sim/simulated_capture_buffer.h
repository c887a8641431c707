#pragma once
// The buffer a simulated device hands out: the shared capture buffer, with what the
// reader does with it (notification table, position queries, locks) kept in the test's
// CSimulatedRing. Every call behaves as the shared buffer's.
#include <cstdint>
#include <memory>

#include "capture/capture_system.h"
#include "capture/sim/simulated_ring.h"

class CSimulatedCaptureBuffer final : public ICaptureBuffer {
public:
    // buffer: the shared buffer over ring's CCaptureRing (both non-null).
    CSimulatedCaptureBuffer(std::unique_ptr<ICaptureBuffer> buffer,
                            std::shared_ptr<CSimulatedRing> ring);
    CSimulatedCaptureBuffer(const CSimulatedCaptureBuffer&) = delete;
    CSimulatedCaptureBuffer& operator=(const CSimulatedCaptureBuffer&) = delete;
    // Releases the shared buffer, then marks the ring released.
    ~CSimulatedCaptureBuffer() override;

    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions) override;
    HRESULT Start(bool looping) override;
    HRESULT Stop() override;
    HRESULT GetCurrentPosition(std::uint32_t* capturePosition,
                               std::uint32_t* readPosition) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                 void** part2, std::uint32_t* bytes2) override;
    HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override;
    std::uint64_t TotalBytesCaptured() override;

private:
    std::unique_ptr<ICaptureBuffer> m_buffer;
    std::shared_ptr<CSimulatedRing> m_ring;
};
