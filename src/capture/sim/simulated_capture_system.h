#pragma once
// A capture system for tests and replay: devices come from a list the caller gives,
// every buffer is the shared capture buffer with a CSimulatedRing through which a test
// writes into its ring and sees what the reader did, and an optional source plays into
// each started buffer at real-time speed or a multiple of it: PCM bytes from their
// first each time, or a timeline whose clock runs on between captures. Faults can be
// switched on to act out a vanished sound server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_system.h"
#include "capture/sim/simulated_ring.h"
#include "capture/sim/simulated_timeline_source.h"

struct SimulatedDevice {
    std::string identifier;   // "" stands for the default device
    std::string description;  // what the operator selects by
};

class CSimulatedCaptureSystem : public ICaptureSystem {
public:
    explicit CSimulatedCaptureSystem(std::vector<SimulatedDevice> devices);

    HRESULT EnumerateDevices(const DeviceCallback& callback) override;
    // E_FAIL when opening is made to fail, the server is gone or no device has the
    // identifier.
    HRESULT OpenDevice(const std::string& identifier,
                       std::unique_ptr<ICaptureDevice>* device) override;

    // Server gone: every later call of the system, its devices and buffers fails with
    // E_FAIL (listing, opening, positions, locks, start, stop). False restores them.
    void SetServerGone(bool gone);
    // Makes OpenDevice fail while set.
    void SetOpenFails(bool fails);
    // Makes ICaptureBuffer::Start fail while set.
    void SetStartFails(bool fails);
    // Every buffer started from now on plays `pcm` once, at `speed` times real time,
    // in chunks of chunkBytes, its first sound firstDataSeconds (real time) after the
    // start. An empty pcm plays nothing. Replaces a timeline source.
    void SetSource(std::vector<std::uint8_t> pcm, double speed, std::uint32_t chunkBytes = 160,
                   double firstDataSeconds = 0.0);
    // Every buffer started from now on plays the timeline `audio` (non-null) from the
    // frame its clock has reached, in chunks of chunkFrames (> 0): the clock starts now
    // and runs at `speed` (> 0) times real time whether a buffer captures or not, so a
    // buffer started after an outage resumes later on the timeline and the outage's
    // audio is lost (see CSimulatedTimelineSource; CSimulatedRing::TimelineStart tells
    // each buffer's first frame). Starting fails for a capture format other than 16-bit
    // mono. Replaces a source set by SetSource.
    void SetTimelineSource(SimulatedTimelineAudio audio, double speed,
                           std::uint32_t chunkFrames = 256);

    // The ring of the last buffer created (null before the first); stays valid after
    // the buffer is released (then Released() is true).
    std::shared_ptr<CSimulatedRing> LastRing() const;
    int DevicesOpened() const;
    int BuffersCreated() const;
    std::string LastOpenedIdentifier() const;

    // Shared with the devices and buffers this system made.
    struct Shared {
        std::atomic<bool> serverGone{false};
        std::atomic<bool> openFails{false};
        std::atomic<bool> startFails{false};
        std::mutex mutex;  // guards the fields below
        std::vector<std::uint8_t> sourcePcm;
        double sourceSpeed = 1.0;
        std::uint32_t sourceChunkBytes = 160;
        double sourceFirstDataSeconds = 0.0;
        SimulatedTimelineAudio timelineAudio;  // set: buffers play it, not sourcePcm
        double timelineSpeed = 1.0;
        std::uint32_t timelineChunkFrames = 256;
        std::chrono::steady_clock::time_point timelineSetAt{};
        std::shared_ptr<CSimulatedRing> lastRing;
        int devicesOpened = 0;
        int buffersCreated = 0;
        std::string lastIdentifier;
    };

private:
    std::vector<SimulatedDevice> m_devices;
    std::shared_ptr<Shared> m_shared;
};
