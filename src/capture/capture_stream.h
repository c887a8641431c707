#pragma once
// What a capture backend does behind a capture buffer: the stream that writes captured
// audio into the buffer's ring. CCaptureBuffer checks every argument and state before
// it calls one of these, so an implementation sees only valid calls, in the order
// CheckFormat, Open, then any number of Start and Stop, then destruction.
#include <memory>

#include "base/result_codes.h"
#include "base/wave_format.h"

class CCaptureRing;

class ICaptureStream {
public:
    virtual ~ICaptureStream() = default;

    // S_OK when the backend captures in format, E_INVALIDARG when it does not. The
    // caller has checked that the format has a frame size above 0.
    virtual HRESULT CheckFormat(const WAVEFORMATEX& format) const = 0;

    // Connects the stream, not yet capturing, to write into ring (allocated to the
    // buffer's size, shared with the buffer). Called once, after CheckFormat accepted
    // format. E_FAIL when the device or its server cannot be reached.
    virtual HRESULT Open(const WAVEFORMATEX& format, std::shared_ptr<CCaptureRing> ring) = 0;

    // Begins the ring (CCaptureRing::Begin with looping) and starts writing into it.
    // E_FAIL when the stream cannot start; the ring then takes no data.
    virtual HRESULT Start(bool looping) = 0;

    // Ends the ring (CCaptureRing::End) and stops the stream; data in flight is dropped.
    // E_FAIL when the stream is gone.
    virtual HRESULT Stop() = 0;

    // True while the device's server cannot be reached, for a backend that learns it by
    // asking rather than by its stream failing the ring (CCaptureRing::MarkFailed).
    // Called on the reader's thread before every call: never blocks.
    virtual bool IsLost() const = 0;
};
