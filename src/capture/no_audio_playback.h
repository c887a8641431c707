#pragma once
// The playback of the "none" backend: there is no output, so every Play is refused
// with a sentence that says so and nothing ever plays.
#include "capture/audio_playback.h"

class CNoAudioPlayback final : public IAudioPlayback {
public:
    // False with *error: no sound output under this backend.
    bool Play(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint16_t channels,
              std::string* error) override;
    void Stop() override {}
    bool Playing() const override { return false; }
};
