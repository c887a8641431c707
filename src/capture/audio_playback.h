#pragma once
// Sound played through an output device, for listening to a stretch of audio: 16-bit
// PCM handed over whole and played in the background, to its end or until Stop. One
// sound at a time; a new Play replaces the one still playing. Implementations:
// PulseAudio (the server's default output) and one that refuses every Play.
#include <cstdint>
#include <span>
#include <string>

class IAudioPlayback {
public:
    virtual ~IAudioPlayback() = default;

    // Starts playing samples (16-bit, channels values per frame, interleaved) at rate
    // frames per second, and returns without waiting for the end; the samples are
    // copied. False with *error (a sentence for the operator) when nothing could be
    // started: no frames, a format the output does not take, or no output at all.
    virtual bool Play(std::span<const std::int16_t> samples, std::uint32_t rate,
                      std::uint16_t channels, std::string* error) = 0;
    // Ends the sound now; harmless when nothing plays.
    virtual void Stop() = 0;
    // True from a successful Play until its sound has been played out, Stop, or the
    // output has gone away.
    virtual bool Playing() const = 0;
};
