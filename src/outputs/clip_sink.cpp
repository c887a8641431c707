#include "outputs/clip_sink.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "recording/sound_file_reader.h"

namespace {

// Frames copied per read and write.
constexpr sf_count_t kBlockFrames = 4096;
// Names tried for one clip before giving up: stem.wav, stem_2.wav, ... stem_999.wav.
constexpr int kMaxSuffix = 999;

// Copies up to `frames` frames from the read position of `from` to `to`, in blocks;
// true unless a write fails (a recording that ends sooner keeps what is there).
template <typename Value, typename Read, typename Write>
bool Copy(SNDFILE* from, SNDFILE* to, std::int64_t frames, int channels, Read read, Write write) {
    std::vector<Value> block(static_cast<std::size_t>(kBlockFrames) *
                             static_cast<std::size_t>(channels));
    for (std::int64_t left = frames; left > 0;) {
        const sf_count_t got = read(from, block.data(), std::min<sf_count_t>(kBlockFrames, left));
        if (got <= 0) break;
        if (write(to, block.data(), got) != got) return false;
        left -= got;
    }
    return true;
}

// The file name without its folder and last extension ("-" stays "-").
std::string Stem(const std::string& path) {
    const std::filesystem::path p(path);
    std::string stem = p.stem().string();
    return stem.empty() ? p.filename().string() : stem;
}

// A device description as part of a file name: '/' and control characters become '_'.
std::string SafeName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    return name.empty() ? std::string("live") : name;
}

// The clip's name before any suffix: <source>_<time>_<percent>[_<reference>].
std::string ClipStem(const std::string& source, std::string time, const DetectionEvent& event,
                     const ScanSource& scan) {
    std::replace(time.begin(), time.end(), ':', '-');
    std::string stem = source;
    stem += '_';
    stem += time;
    stem += '_';
    stem += std::to_string(static_cast<int>(event.peakSimilarity * 100.0));
    if (const std::string reference = scan.ReferenceLabel(event.reference); !reference.empty()) {
        stem += '_';
        stem += SafeName(Stem(reference));
    }
    return stem;
}

}  // namespace

CClipSink::CClipSink(std::string folder, double marginSeconds, std::vector<double> referenceSeconds,
                     FailFunction fail)
    : m_folder(std::move(folder)),
      m_marginSeconds(marginSeconds),
      m_referenceSeconds(std::move(referenceSeconds)),
      m_fail(std::move(fail)) {}

CClipSink::~CClipSink() {
    CloseSource();
}

double CClipSink::SoundSeconds(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0.0;
    sf_close(file);
    return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

void CClipSink::CloseSource() {
    if (m_recording != nullptr) sf_close(m_recording);
    m_recording = nullptr;
}

std::size_t CClipSink::LiveValuesNeeded(std::int32_t sampleRate, double slackSeconds) const {
    double longest = 0.0;
    for (const double seconds : m_referenceSeconds) longest = std::max(longest, seconds);
    return static_cast<std::size_t>(
        std::ceil((2.0 * m_marginSeconds + longest + slackSeconds) * std::max(sampleRate, 1)));
}

void CClipSink::BeginSource(const ScanSource& source) {
    CloseSource();
    m_source = source;
    m_reported = false;
    m_pending.clear();
    if (!m_folderChecked && (source.live || !CSoundFileReader::IsStreamPath(source.name))) {
        // Made at the start, so a folder that cannot be is said before the first event
        // (not for a stream, which gives no clips).
        m_folderChecked = true;
        std::error_code made;
        std::filesystem::create_directories(m_folder, made);
        if (made) {
            m_fail(m_folder + ": cannot make the clips folder: " + made.message());
            m_writeFailureTold = true;
        }
    }
    if (source.live || CSoundFileReader::IsStreamPath(source.name)) return;
    SF_INFO info{};
    m_recording = sf_open(source.name.c_str(), SFM_READ, &info);
    if (m_recording == nullptr) return;
    m_frames = info.frames;
    m_rate = static_cast<std::uint32_t>(info.samplerate);
    m_channels = info.channels;
    // The recording's own sample format where it is plain samples WAV can hold; the
    // decoded audio of any codec (Vorbis, Opus, MP3, ADPCM, ...) as 32-bit float, which
    // keeps it as the library decodes it. A codec is never taken over: MP3 in WAV
    // passes the library's format check but cannot be written.
    m_format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            m_format = SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK);
            break;
        case SF_FORMAT_PCM_S8:  // WAV keeps 8-bit samples unsigned
            m_format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
            break;
        default:
            break;
    }
}

void CClipSink::EndSource(double /*seconds*/) {
    WritePending(true);
    CloseSource();
}

void CClipSink::OnReport(const ScanReport& /*report*/) {
    if (!m_pending.empty()) WritePending(false);
}

void CClipSink::OnEvent(const DetectionEvent& event) {
    if (event.onsetLag < 0) return;  // nothing evaluated: no onset to cut around
    ++m_events;
    if (m_source.live && m_liveAudio != nullptr) {
        OnLiveEvent(event);
        return;
    }
    if (m_recording == nullptr) {
        ++m_failed;
        if (!m_reported) {
            m_fail(m_source.name + ": no clips: " +
                   (CSoundFileReader::IsStreamPath(m_source.name)
                        ? std::string("a stream cannot be read again to cut them")
                        : std::string("cannot open it again: ") + sf_strerror(nullptr)));
            m_reported = true;
        }
        return;
    }
    const Onset onset = OnsetOf(event.onsetLag, m_source.Rates(event.reference));
    const double referenceSeconds =
        event.reference < m_referenceSeconds.size() ? m_referenceSeconds[event.reference] : 0.0;
    const auto margin = static_cast<std::int64_t>(std::llround(m_marginSeconds * m_rate));
    const auto used = static_cast<std::int64_t>(std::llround(referenceSeconds * m_rate));
    const std::int64_t first = std::max<std::int64_t>(0, onset.sourceSample - margin);
    const std::int64_t last = std::min<std::int64_t>(m_frames, onset.sourceSample + used + margin);

    const std::string stem =
        ClipStem(SafeName(Stem(m_source.name)), FormatPosition(onset.seconds), event, m_source);
    std::string error;
    if (!WriteClip(stem, first, std::max<std::int64_t>(0, last - first), &error)) {
        WriteFailed(error);
    }
}

void CClipSink::OnLiveEvent(const DetectionEvent& event) {
    // Live input is the capture format: positions at the detection rate.
    const Onset onset = OnsetOf(event.onsetLag, m_source.Rates(event.reference));
    const double rate = m_source.parameters.sampleRate;
    const double referenceSeconds =
        event.reference < m_referenceSeconds.size() ? m_referenceSeconds[event.reference] : 0.0;
    const auto at = static_cast<std::int64_t>(std::llround(onset.detectionSamples));
    const auto margin = static_cast<std::int64_t>(std::llround(m_marginSeconds * rate));
    const auto used = static_cast<std::int64_t>(std::llround(referenceSeconds * rate));
    PendingClip clip;
    clip.first = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at - margin));
    clip.end = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at + used + margin));
    // The onset's local time of day names it (its date is the file's own).
    const std::string when = FormatLocalTime(event.onsetWallClockMs);
    clip.stem = ClipStem(SafeName(m_source.name), when.substr(when.find(' ') + 1), event, m_source);
    try {
        m_pending.push_back(std::move(clip));
    } catch (const std::bad_alloc&) {
        ++m_failed;
        m_fail(m_folder + ": no memory to keep a clip");
        return;
    }
    WritePending(false);
}

void CClipSink::WritePending(bool all) {
    if (m_pending.empty() || m_liveAudio == nullptr) return;
    const std::uint64_t total = m_liveAudio->Total();
    std::vector<PendingClip> waiting;
    std::vector<std::int16_t> values;
    for (PendingClip& clip : m_pending) {
        if (!all && clip.end > total) {
            waiting.push_back(std::move(clip));
            continue;
        }
        m_liveAudio->Copy(clip.first, clip.end - clip.first, &values);
        std::string path;
        std::string error;
        if (values.empty()) {
            error = m_folder + ": the live audio of " + clip.stem + " is no longer held";
        } else {
            SF_INFO info{};
            info.samplerate = m_source.parameters.sampleRate;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            if (SNDFILE* file = CreateClip(clip.stem, &info, &path, &error)) {
                const auto count = static_cast<sf_count_t>(values.size());
                const bool written = sf_writef_short(file, values.data(), count) == count;
                if (!written) error = path + ": " + sf_strerror(file);
                if (sf_close(file) != 0 && written) {
                    error = path + ": the clip could not be completed";
                }
                if (!error.empty()) ::unlink(path.c_str());
            }
        }
        if (!error.empty()) WriteFailed(error);
    }
    m_pending = std::move(waiting);
}

SNDFILE* CClipSink::CreateClip(const std::string& stem, SF_INFO* info, std::string* path,
                               std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(m_folder, made);
    if (made) {
        *error = m_folder + ": " + made.message();
        return nullptr;
    }
    int fd = -1;
    for (int n = 1; n <= kMaxSuffix && fd < 0; ++n) {
        // Appended piece by piece: GCC 12 at -O3 misreads "_" + std::string&& as an
        // overlapping copy (-Wrestrict).
        std::string name = stem;
        if (n > 1) {
            name += '_';
            name += std::to_string(n);
        }
        name += ".wav";
        *path = (std::filesystem::path(m_folder) / name).string();
        // O_EXCL: an existing clip, or anything else of that name, is never replaced.
        fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            *error = *path + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    if (fd < 0) {
        *error = *path + ": " + std::to_string(kMaxSuffix) + " clips of that name exist";
        return nullptr;
    }
    SNDFILE* clip = sf_open_fd(fd, SFM_WRITE, info, SF_TRUE);
    if (clip == nullptr) {
        *error = *path + ": " + sf_strerror(nullptr);
        ::close(fd);
        ::unlink(path->c_str());
    }
    return clip;
}

bool CClipSink::WriteClip(const std::string& stem, std::int64_t first, std::int64_t count,
                          std::string* error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(m_rate);
    info.channels = m_channels;
    info.format = m_format;
    std::string path;
    SNDFILE* clip = CreateClip(stem, &info, &path, error);
    if (clip == nullptr) return false;
    bool ok = sf_seek(m_recording, first, SEEK_SET) == first;
    if (!ok) *error = path + ": cannot seek in " + m_source.name + ": " + sf_strerror(m_recording);
    // Integer samples go through as left-justified 32-bit integers, which the library
    // reads and writes exactly (its doubles scale differently on the way in and out);
    // floating-point ones as doubles, which hold them exactly.
    const int subtype = m_format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        ok = ok &&
             Copy<double>(m_recording, clip, count, m_channels, sf_readf_double, sf_writef_double);
    } else {
        ok = ok && Copy<int>(m_recording, clip, count, m_channels, sf_readf_int, sf_writef_int);
    }
    if (!ok && error->empty()) *error = path + ": " + sf_strerror(clip);
    if (sf_close(clip) != 0 && ok) {
        *error = path + ": the clip could not be completed";
        ok = false;
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

void CClipSink::WriteFailed(const std::string& message) {
    ++m_failed;
    if (m_writeFailureTold) return;
    m_writeFailureTold = true;
    m_fail(message);
}

bool CClipSink::Finish(std::string* error) {
    if (m_failed == 0) return true;
    *error = "--clips: " + std::to_string(m_failed) + " of " + std::to_string(m_events) +
             " clips could not be written";
    return false;
}
