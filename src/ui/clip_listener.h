#pragma once
// Listening to an event: the stretch Save Clip writes (from the onset less the margin to
// the end of the reference's used length plus the margin, clamped to the recording) read
// from a replayed recording in its own rate and channels, or from the audio a live run
// keeps (mono at its rate), as 16-bit samples, and handed to a sound output that plays
// it in the background. The output is made at the first Listen, so nothing connects to
// a sound server before.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/audio_playback.h"

class CRunEvents;

class CClipListener {
public:
    // Makes the sound output; null with *error when there is none to make.
    using PlaybackFactory = std::function<std::shared_ptr<IAudioPlayback>(std::string* error)>;

    // A stretch of a recording: frames [first, first + frames) of it, interleaved.
    struct Stretch {
        std::int64_t first = 0;
        std::int64_t frames = 0;
        std::uint32_t rate = 0;
        std::uint16_t channels = 0;
        std::vector<std::int16_t> samples;
    };

    explicit CClipListener(PlaybackFactory factory);
    ~CClipListener();
    CClipListener(const CClipListener&) = delete;
    CClipListener& operator=(const CClipListener&) = delete;

    // Uses playback (non-null) from now on, ending what the one before plays.
    void SetPlayback(std::shared_ptr<IAudioPlayback> playback);

    // Plays event i of the events' recording (referenceSeconds: the length of the
    // reference the analysis uses), replacing a sound still playing. False with *error
    // (a sentence for the operator) when the stretch cannot be read or played.
    bool Listen(const CRunEvents& events, std::size_t i, double referenceSeconds,
                std::string* error);
    // Ends the sound; harmless when none plays.
    void Stop();
    bool Playing() const;

    // The stretch of event i that Save Clip writes, read from the recording: 16-bit
    // values (integer samples of more bits rounded, floats scaled by 32768 and clipped);
    // of a live run, from its kept audio (first: an input position). False with *error
    // when the recording cannot be read or the live audio is not all held.
    static bool ReadStretch(const CRunEvents& events, std::size_t i, double referenceSeconds,
                            Stretch* stretch, std::string* error);

private:
    PlaybackFactory m_factory;
    std::shared_ptr<IAudioPlayback> m_playback;
};
