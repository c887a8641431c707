#pragma once
// Audio capture as the detector sees it: a system that lists and opens devices, a
// device that creates a looping ring buffer of PCM bytes, and the buffer with its
// notification offsets, positions and a lock of a region that may wrap in two parts.
// Implementations: PulseAudio (the platform default) and a simulated one for tests
// and replay.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/event.h"
#include "base/result_codes.h"
#include "base/wave_format.h"

struct CaptureBufferDesc {
    std::uint32_t bufferBytes = 0;         // ring size in bytes, a multiple of the frame size
    const WAVEFORMATEX* format = nullptr;  // capture format (16-bit mono PCM here)
};

struct PositionNotify {
    std::uint32_t offset = 0;  // byte offset in the ring; signalled once writing passes it
    CEvent* event = nullptr;   // event to set
};

class ICaptureBuffer {
public:
    virtual ~ICaptureBuffer() = default;
    virtual HRESULT SetNotificationPositions(std::uint32_t count,
                                             const PositionNotify* positions) = 0;
    // Starts capture; with looping the ring wraps around until Stop.
    virtual HRESULT Start(bool looping) = 0;
    virtual HRESULT Stop() = 0;
    // capturePosition: where the device writes now; readPosition: data before it is
    // complete and may be read. Both are byte offsets in the ring.
    virtual HRESULT GetCurrentPosition(std::uint32_t* capturePosition,
                                       std::uint32_t* readPosition) = 0;
    // Locks [offset, offset + bytes) of the ring for reading. part2 is null unless the
    // region wraps past the end of the ring.
    virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                         std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2) = 0;
    virtual HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2,
                           std::uint32_t bytes2) = 0;
    // Bytes made readable since Start, without wrapping; lets a reader tell how much it lost.
    virtual std::uint64_t TotalBytesCaptured() = 0;
};

class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;
    virtual HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                        std::unique_ptr<ICaptureBuffer>* buffer) = 0;
};

class ICaptureSystem {
public:
    // Called once per device, in the system's order; identifier "" is the default device.
    using DeviceCallback =
        std::function<bool(const std::string& identifier, const std::string& description)>;

    virtual ~ICaptureSystem() = default;
    // Lists the devices; a false return from the callback stops the listing.
    virtual HRESULT EnumerateDevices(const DeviceCallback& callback) = 0;
    virtual HRESULT OpenDevice(const std::string& identifier,
                               std::unique_ptr<ICaptureDevice>* device) = 0;
};
