#pragma once
// The stream behind a simulated capture buffer: there is nothing to connect, and once
// started it plays the system's source, if one is set, into the ring at its pace. It
// is lost while the system acts out a vanished server, and refuses to start while the
// system makes starting fail.
#include <cstdint>
#include <memory>

#include "capture/capture_ring.h"
#include "capture/capture_stream.h"
#include "capture/sim/simulated_capture_system.h"
#include "capture/sim/simulated_paced_source.h"

class CSimulatedCaptureStream final : public ICaptureStream {
public:
    explicit CSimulatedCaptureStream(std::shared_ptr<CSimulatedCaptureSystem::Shared> shared);
    CSimulatedCaptureStream(const CSimulatedCaptureStream&) = delete;
    CSimulatedCaptureStream& operator=(const CSimulatedCaptureStream&) = delete;
    // Stops the source and joins its thread.
    ~CSimulatedCaptureStream() override;

    // Every format: S_OK.
    HRESULT CheckFormat(const WAVEFORMATEX& format) const override;
    // Keeps the ring and the format's byte rate for the source. E_FAIL while the server
    // is gone.
    HRESULT Open(const WAVEFORMATEX& format, std::shared_ptr<CCaptureRing> ring) override;
    // Begins the ring and plays the source from its first byte. E_FAIL while starting
    // is made to fail.
    HRESULT Start(bool looping) override;
    // Stops the source and ends the ring. S_OK.
    HRESULT Stop() override;
    // True while the server is gone.
    bool IsLost() const override;

    // The ring Open was given (null before).
    const std::shared_ptr<CCaptureRing>& Ring() const { return m_ring; }

private:
    std::shared_ptr<CSimulatedCaptureSystem::Shared> m_shared;
    std::shared_ptr<CCaptureRing> m_ring;
    std::uint32_t m_bytesPerSecond = 0;
    std::unique_ptr<CSimulatedPacedSource> m_source;
};
