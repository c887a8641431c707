#pragma once
// The capture backends a front end can run on, by name. The program's main chooses
// one; nothing else connects to a sound server.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "capture/capture_system.h"

struct CaptureBackend {
    const char* name;         // what BRIMLOCK_CAPTURE names it by
    const char* description;  // one line for help texts
    std::shared_ptr<ICaptureSystem> (*create)();
};

// Every backend, the default first.
std::span<const CaptureBackend> CaptureBackends();

// The backend named by the environment variable BRIMLOCK_CAPTURE, or the default
// (PulseAudio) when it is unset or empty. Null with *error set when no backend has
// that name.
std::shared_ptr<ICaptureSystem> CreateCaptureSystemFromEnvironment(std::string* error);
