#pragma once
// The PulseAudio capture system: lists the server's sources and opens one for capture.
// Each call connects afresh, so a server that restarts is found again by the next
// call, and nothing is held between calls.
#include <memory>
#include <string>

#include "capture/capture_system.h"
#include "capture/pulse/pulse_connection.h"

class CPulseCaptureSystem final : public ICaptureSystem {
public:
    // Description given to the server's default source, listed first.
    static constexpr const char* kDefaultDescription = "Default Input";

    // timeoutMs (> 0; otherwise the default) bounds every wait on the server made by
    // this system and by the devices and buffers it opens.
    explicit CPulseCaptureSystem(int timeoutMs = CPulseConnection::kDefaultTimeoutMs);

    // Calls back first with ("", "Default Input") when the server has a default source,
    // then with (name, description) of every source in the server's order, monitors
    // included. Calls back outside any lock of ours, after the listing is complete.
    // E_FAIL without any call back when the server is missing or does not answer;
    // E_INVALIDARG for an empty callback.
    HRESULT EnumerateDevices(const DeviceCallback& callback) override;

    // Connects to the server; identifier "" is the default source, otherwise a source
    // name. Whether the source exists is learnt when a buffer's stream connects.
    // E_POINTER for a null out; E_FAIL when the server is missing or does not answer.
    HRESULT OpenDevice(const std::string& identifier,
                       std::unique_ptr<ICaptureDevice>* device) override;

private:
    int m_timeoutMs;
};
