#pragma once
// The capture backends a front end can run on, by name, each with the sound output it
// listens through. The program's main chooses one; nothing else connects to a sound
// server, and a playback connects only when it first plays.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/audio_playback.h"
#include "capture/capture_system.h"

struct CaptureBackend {
    const char* name;         // what BRIMLOCK_CAPTURE names it by
    const char* description;  // one line for help texts
    std::shared_ptr<ICaptureSystem> (*create)();
    std::shared_ptr<IAudioPlayback> (*createPlayback)();  // the backend's sound output
};

// Every backend, the default first.
std::span<const CaptureBackend> CaptureBackends();

// The backend named by the environment variable BRIMLOCK_CAPTURE, or the default
// (PulseAudio) when it is unset or empty. Null with *error set when no backend has
// that name.
std::shared_ptr<ICaptureSystem> CreateCaptureSystemFromEnvironment(std::string* error);

// The playback of the backend BRIMLOCK_CAPTURE names (as above): PulseAudio's default
// output, or for "none" one that refuses every sound. Null with *error set when no
// backend has that name.
std::shared_ptr<IAudioPlayback> CreateAudioPlaybackFromEnvironment(std::string* error);

// The descriptions of the capture devices of the backend the environment names, in the
// order it lists them, into *descriptions. False with *error set when there is no such
// backend or no sound server answers.
bool ListCaptureDevices(std::vector<std::string>* descriptions, std::string* error);
