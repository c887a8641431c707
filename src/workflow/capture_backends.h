#pragma once
// The capture backends a front end can run on, by name. The program's main chooses
// one; nothing else connects to a sound server.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The descriptions of the capture devices of the backend the environment names, in the
// order it lists them, into *descriptions. False with *error set when there is no such
// backend or no sound server answers.
bool ListCaptureDevices(std::vector<std::string>* descriptions, std::string* error);
