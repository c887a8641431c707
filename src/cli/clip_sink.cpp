#include "cli/clip_sink.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/sound_file_reader.h"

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

void CClipSink::BeginSource(const ScanSource& source) {
    CloseSource();
    m_source = source;
    m_reported = false;
    if (source.live || CSoundFileReader::IsStreamPath(source.name)) return;
    SF_INFO info{};
    m_recording = sf_open(source.name.c_str(), SFM_READ, &info);
    if (m_recording == nullptr) return;
    m_frames = info.frames;
    m_rate = static_cast<std::uint32_t>(info.samplerate);
    m_channels = info.channels;
    // The recording's own sample format where WAV can hold it; decoded audio of a
    // codec WAV cannot carry (Vorbis, Opus, MP3, ...) as 32-bit float, which keeps it
    // as the library decodes it.
    SF_INFO clip{};
    clip.samplerate = info.samplerate;
    clip.channels = info.channels;
    clip.format = SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK);
    if (!sf_format_check(&clip)) clip.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    m_format = clip.format;
}

void CClipSink::EndSource(double /*seconds*/) {
    CloseSource();
}

void CClipSink::OnEvent(const DetectionEvent& event) {
    if (event.onsetLag < 0) return;  // nothing evaluated: no onset to cut around
    ++m_events;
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

    std::string position = FormatPosition(onset.seconds);
    std::replace(position.begin(), position.end(), ':', '-');
    std::string stem = Stem(m_source.name);
    stem += '_';
    stem += position;
    stem += '_';
    stem += std::to_string(static_cast<int>(event.peakSimilarity * 100.0));
    if (m_source.SeveralReferences() && event.reference < m_source.references.size()) {
        stem += '_';
        stem += Stem(m_source.references[event.reference].name);
    }
    std::string error;
    if (!WriteClip(stem, first, std::max<std::int64_t>(0, last - first), &error)) {
        ++m_failed;
        m_fail(error);
    }
}

bool CClipSink::WriteClip(const std::string& stem, std::int64_t first, std::int64_t count,
                          std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(m_folder, made);
    if (made) {
        *error = m_folder + ": " + made.message();
        return false;
    }
    std::string path;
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
        path = (std::filesystem::path(m_folder) / name).string();
        // O_EXCL: an existing clip, or anything else of that name, is never replaced.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        *error = path + ": " + std::to_string(kMaxSuffix) + " clips of that name exist";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(m_rate);
    info.channels = m_channels;
    info.format = m_format;
    SNDFILE* clip = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (clip == nullptr) {
        *error = path + ": " + sf_strerror(nullptr);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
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

bool CClipSink::Finish(std::string* error) {
    if (m_failed == 0) return true;
    *error = "--clips: " + std::to_string(m_failed) + " of " + std::to_string(m_events) +
             " clips could not be written";
    return false;
}
