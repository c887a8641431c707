/*
 * Lists PulseAudio sources and opens them for capture, making a new CPulseConnection on each call.
 * EnumerateDevices runs two server queries under the connection's lock, whose C callbacks fill a
 * local SourceListing, and closes the connection before the results reach the caller's callback.
 * OpenDevice only connects and wraps the connection and identifier in a CPulseCaptureDevice.
 */
#include "capture/pulse/pulse_capture_system.h"

#include <new>
#include <utility>
#include <vector>

#include "capture/pulse/pulse_capture_device.h"

namespace {

// What the listing collects on the main-loop thread, read after the waits end.
struct SourceListing {
    std::string defaultSource;
    std::vector<std::pair<std::string, std::string>> sources;  // name, description
    // Set only by the end-of-list callback; `failed` records an entry that could not be stored.
    bool complete = false;
    bool failed = false;
};

void OnServerInfo(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
    auto* listing = static_cast<SourceListing*>(userdata);
    // With no default source name, defaultSource stays empty and no default entry is listed.
    if (info != nullptr && info->default_source_name != nullptr) {
        listing->defaultSource = info->default_source_name;
    }
}

void OnSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol > 0) {
        listing->complete = true;
        return;
    }
    if (eol < 0 || info == nullptr) {
        return;  // error: `complete` stays false
    }
    try {
        listing->sources.emplace_back(info->name != nullptr ? info->name : "",
                                      info->description != nullptr ? info->description : "");
    } catch (const std::bad_alloc&) {
        listing->failed = true;  // no exception may cross the library's C frames
    }
}

}  // namespace

CPulseCaptureSystem::CPulseCaptureSystem(int timeoutMs)
    : m_timeoutMs(timeoutMs > 0 ? timeoutMs : CPulseConnection::kDefaultTimeoutMs) {}

HRESULT CPulseCaptureSystem::EnumerateDevices(const DeviceCallback& callback) {
    if (!callback) {
        return E_INVALIDARG;
    }
    SourceListing listing;
    try {
        std::shared_ptr<CPulseConnection> connection;
        const HRESULT connected = CPulseConnection::Connect(m_timeoutMs, &connection);
        if (Failed(connected)) {
            return connected;
        }
        CPulseConnection::CLock lock(*connection);
        // The source list is queried only after the server-info wait succeeds; any failed wait, a
        // missing end of list or a failed entry gives E_FAIL before any callback.
        if (!connection->WaitOperationLocked(
                pa_context_get_server_info(connection->Context(), &OnServerInfo, &listing)) ||
            !connection->WaitOperationLocked(
                pa_context_get_source_info_list(connection->Context(), &OnSourceInfo, &listing)) ||
            !listing.complete || listing.failed) {
            return E_FAIL;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The connection is closed; the callback may take as long as it likes.
    if (!listing.defaultSource.empty() && !callback(std::string(), kDefaultDescription)) {
        return S_OK;
    }
    for (const auto& [name, description] : listing.sources) {
        if (!callback(name, description)) {
            break;
        }
    }
    return S_OK;
}

HRESULT CPulseCaptureSystem::OpenDevice(const std::string& identifier,
                                        std::unique_ptr<ICaptureDevice>* device) {
    if (device == nullptr) {
        return E_POINTER;
    }
    // The out is cleared first, so a failed connect leaves it empty.
    device->reset();
    std::shared_ptr<CPulseConnection> connection;
    const HRESULT connected = CPulseConnection::Connect(m_timeoutMs, &connection);
    if (Failed(connected)) {
        return connected;
    }
    try {
        *device = std::make_unique<CPulseCaptureDevice>(std::move(connection), identifier);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
