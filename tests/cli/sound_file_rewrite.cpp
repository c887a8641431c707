/*
 * Copies a sound file into another format by opening both ends with libsndfile and moving blocks
 * of up to 4096 frames until the source runs dry; any failed write, or a failed close of the
 * target, makes the result false.
 */
#include "sound_file_rewrite.h"

#include <sndfile.h>

#include <vector>

bool RewriteSoundFile(const std::string& from, const std::string& to, int format) {
    SF_INFO in{};
    SNDFILE* source = sf_open(from.c_str(), SFM_READ, &in);
    if (source == nullptr) return false;
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    out.format = format;
    SNDFILE* target = sf_format_check(&out) ? sf_open(to.c_str(), SFM_WRITE, &out) : nullptr;
    bool ok = target != nullptr;
    constexpr sf_count_t kFrames = 4096;
    std::vector<int> frames(static_cast<std::size_t>(kFrames * in.channels));
    sf_count_t got = 0;
    while (ok && (got = sf_readf_int(source, frames.data(), kFrames)) > 0) {
        ok = sf_writef_int(target, frames.data(), got) == got;
    }
    sf_close(source);
    if (target != nullptr) ok = sf_close(target) == 0 && ok;
    return ok;
}
