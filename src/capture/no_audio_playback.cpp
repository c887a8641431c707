/*
 * Refuses every Play. When the caller passes an error string, it explains how to choose the
 * sound-server backend instead.
 */
#include "capture/no_audio_playback.h"

bool CNoAudioPlayback::Play(std::span<const std::int16_t> /*samples*/, std::uint32_t /*rate*/,
                            std::uint16_t /*channels*/, std::string* error) {
    if (error != nullptr) {
        *error =
            "There is no sound output: the capture backend \"none\" plays nothing. Unset "
            "BRIMLOCK_CAPTURE (or set it to \"pulse\") to listen through the sound server.";
    }
    return false;
}
