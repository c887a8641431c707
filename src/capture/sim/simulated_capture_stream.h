#pragma once
// The stream behind a simulated capture buffer: there is nothing to connect, and once
// started it plays the system's source, if one is set, into the ring at its pace: PCM
// bytes from their first, or the timeline from where its clock is. It is lost while
// the system acts out a vanished server, and refuses to start while the system makes
// starting fail.
#include <cstdint>
#include <memory>
#include <utility>

#include "capture/capture_ring.h"
#include "capture/capture_stream.h"
#include "capture/sim/simulated_capture_system.h"
#include "capture/sim/simulated_paced_source.h"
#include "capture/sim/simulated_ring.h"
#include "capture/sim/simulated_timeline_source.h"

class CSimulatedCaptureStream final : public ICaptureStream {
public:
    explicit CSimulatedCaptureStream(std::shared_ptr<CSimulatedCaptureSystem::Shared> shared);
    CSimulatedCaptureStream(const CSimulatedCaptureStream&) = delete;
    CSimulatedCaptureStream& operator=(const CSimulatedCaptureStream&) = delete;
    // Stops the source and joins its thread.
    ~CSimulatedCaptureStream() override;

    // Every format: S_OK.
    HRESULT CheckFormat(const WAVEFORMATEX& format) const override;
    // Keeps the ring and the format for the source. E_FAIL while the server is gone.
    HRESULT Open(const WAVEFORMATEX& format, std::shared_ptr<CCaptureRing> ring) override;
    // Begins the ring and plays the source: PCM from its first byte, or the timeline
    // from the frame its clock has reached (recorded in the view first). E_FAIL while
    // starting is made to fail, and for a timeline without a view or with a format
    // other than 16-bit mono.
    HRESULT Start(bool looping) override;
    // Stops the source and ends the ring. S_OK.
    HRESULT Stop() override;
    // True while the server is gone.
    bool IsLost() const override;

    // The ring Open was given (null before).
    const std::shared_ptr<CCaptureRing>& Ring() const { return m_ring; }
    // The test's view of that ring, which a timeline source plays into and paces itself
    // by; set by the device once the buffer is made, before Start.
    void SetView(std::shared_ptr<CSimulatedRing> view) { m_view = std::move(view); }

private:
    std::shared_ptr<CSimulatedCaptureSystem::Shared> m_shared;
    std::shared_ptr<CCaptureRing> m_ring;
    std::shared_ptr<CSimulatedRing> m_view;
    WAVEFORMATEX m_format{};
    std::unique_ptr<CSimulatedPacedSource> m_source;
    std::unique_ptr<CSimulatedTimelineSource> m_timeline;
};
