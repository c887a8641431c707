/*
 * Maps the BRIMLOCK_CAPTURE environment variable to one of two fixed backends. Each backend is a
 * pair of factory functions, one for a capture system and one for a playback. Both public creators
 * look the name up through BackendFromEnvironment and call the matching factory, so the variable
 * is read afresh on every call and an unknown name gives null from either. ListCaptureDevices
 * builds a new capture system the same way and keeps only the description half of each device it
 * is told about.
 */
#include "workflow/capture_backends.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "capture/no_audio_playback.h"
#include "capture/pulse/pulse_capture_system.h"
#include "capture/pulse/pulse_playback.h"

namespace {

std::shared_ptr<ICaptureSystem> CreatePulse() {
    return std::make_shared<CPulseCaptureSystem>();
}

// No devices: every SelectDevice fails, so a run can be set up but never started.
class CNoCaptureSystem final : public ICaptureSystem {
public:
    HRESULT EnumerateDevices(const DeviceCallback& callback) override {
        // Reports success without ever calling the callback, so listing this backend's devices
        // gives an empty list rather than an error.
        return callback ? S_OK : E_INVALIDARG;
    }
    HRESULT OpenDevice(const std::string&, std::unique_ptr<ICaptureDevice>* device) override {
        if (device == nullptr) return E_POINTER;
        // Clears whatever the caller's pointer held, so a failed open never leaves an earlier
        // device behind in *device.
        device->reset();
        return E_FAIL;
    }
};

std::shared_ptr<ICaptureSystem> CreateNone() {
    return std::make_shared<CNoCaptureSystem>();
}

std::shared_ptr<IAudioPlayback> CreatePulsePlayback() {
    return std::make_shared<CPulsePlayback>();
}

std::shared_ptr<IAudioPlayback> CreateNoPlayback() {
    return std::make_shared<CNoAudioPlayback>();
}

// The first row is the default when BRIMLOCK_CAPTURE is unset or empty, and CaptureBackends hands
// out this array in this order.
constexpr std::array<CaptureBackend, 2> kBackends{{
    {"pulse", "PulseAudio (also PipeWire through pipewire-pulse)", CreatePulse,
     CreatePulsePlayback},
    {"none", "no capture devices", CreateNone, CreateNoPlayback},
}};

// The backend BRIMLOCK_CAPTURE names (the default when unset or empty); null with
// *error naming every backend when there is none of that name.
const CaptureBackend* BackendFromEnvironment(std::string* error) {
    const char* chosen = std::getenv("BRIMLOCK_CAPTURE");
    // An empty value counts as unset: BRIMLOCK_CAPTURE= selects pulse, while BRIMLOCK_CAPTURE=alsa
    // matches no row and falls through to the error.
    const std::string_view name = chosen != nullptr && *chosen != '\0' ? chosen : kBackends[0].name;
    for (const CaptureBackend& backend : kBackends) {
        if (name == backend.name) return &backend;
    }
    if (error != nullptr) {
        *error = "BRIMLOCK_CAPTURE=" + std::string(name) + ": no such capture backend (";
        // Builds, for example, "BRIMLOCK_CAPTURE=alsa: no such capture backend (pulse, none)",
        // with a comma only between names.
        for (std::size_t i = 0; i < kBackends.size(); ++i) {
            *error += (i > 0 ? ", " : "") + std::string(kBackends[i].name);
        }
        *error += ")";
    }
    return nullptr;
}

}  // namespace

std::span<const CaptureBackend> CaptureBackends() {
    return kBackends;
}

std::shared_ptr<ICaptureSystem> CreateCaptureSystemFromEnvironment(std::string* error) {
    const CaptureBackend* backend = BackendFromEnvironment(error);
    return backend != nullptr ? backend->create() : nullptr;
}

std::shared_ptr<IAudioPlayback> CreateAudioPlaybackFromEnvironment(std::string* error) {
    const CaptureBackend* backend = BackendFromEnvironment(error);
    return backend != nullptr ? backend->createPlayback() : nullptr;
}

bool ListCaptureDevices(std::vector<std::string>* descriptions, std::string* error) {
    const std::shared_ptr<ICaptureSystem> capture = CreateCaptureSystemFromEnvironment(error);
    if (!capture) return false;
    descriptions->clear();
    const HRESULT listed = capture->EnumerateDevices(
        [descriptions](const std::string&, const std::string& description) {
            descriptions->push_back(description);
            return true;
        });
    // Reached only when a backend was found but its enumeration failed; the none backend cannot
    // get here, since it succeeds for any non-empty callback.
    if (Failed(listed)) {
        *error = "no sound server answers, so there are no capture devices to list";
        return false;
    }
    return true;
}
