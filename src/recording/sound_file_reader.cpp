#include "recording/sound_file_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// Interleaved values read per library call: bounded memory whatever the channel count.
constexpr std::size_t kMostValues = 65536;

// 2^-31: a left-justified 32-bit sample to full scale 1.0, exactly.
constexpr double kIntegerScale = 1.0 / 2147483648.0;

// Length given to the library for a stream, whose end is not known in advance: far
// beyond any real file, so no announced size is cut to it.
constexpr sf_count_t kStreamLength = sf_count_t{1} << 62;

CInputBytes& Input(void* user) {
    return *static_cast<CInputBytes*>(user);
}

sf_count_t VirtualLength(void* user) {
    const std::optional<std::uint64_t> size = Input(user).Size();
    return size ? static_cast<sf_count_t>(*size) : kStreamLength;
}

sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
    return Input(user).Seek(offset, whence);
}

sf_count_t VirtualRead(void* buffer, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    return Input(user).Read(buffer, static_cast<std::size_t>(count));
}

sf_count_t VirtualWrite(const void*, sf_count_t, void*) {
    return 0;  // opened for reading only
}

sf_count_t VirtualTell(void* user) {
    return static_cast<sf_count_t>(Input(user).Tell());
}

// Subtypes whose values are not integers: read as doubles, not as scaled integers.
bool IsFloatValued(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

// Uncompressed samples, each at a fixed place in the file.
bool IsUncompressed(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC &&
                   (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG;
        default:
            return false;
    }
}

// One frame's value: the chosen channel, or the mean of all in channel order.
template <typename T>
double Pick(const T* frame, std::uint32_t channels, const ChannelChoice& choice, double scale) {
    if (!choice.mix) return static_cast<double>(frame[choice.index]) * scale;
    double sum = 0.0;
    for (std::uint32_t c = 0; c < channels; ++c) sum += static_cast<double>(frame[c]) * scale;
    return sum / static_cast<double>(channels);
}

}  // namespace

CSoundFileReader::~CSoundFileReader() {
    if (m_file != nullptr) sf_close(m_file);
}

bool CSoundFileReader::IsStreamPath(const std::string& path) {
    if (path == "-") return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool CSoundFileReader::Open(const std::string& path, const ChannelChoice& channel,
                            std::string* error) {
    if (!m_input.Open(path, error)) return false;
    return OpenInput(channel, error);
}

bool CSoundFileReader::OpenMemory(std::span<const std::uint8_t> bytes, const ChannelChoice& channel,
                                  std::string* error) {
    m_input.OpenMemory(bytes);
    return OpenInput(channel, error);
}

bool CSoundFileReader::OpenInput(const ChannelChoice& channel, std::string* error) {
    m_data = FindWaveDataChunk([this](std::uint64_t offset, void* buffer, std::size_t count) {
        return m_input.Seek(static_cast<std::int64_t>(offset), SEEK_SET) >= 0 &&
               m_input.Read(buffer, count) == static_cast<std::int64_t>(count);
    });
    // A size a streaming writer left means "to the end": shown to the library as the
    // largest size, which it cuts to a file's length and reads a stream to its end by.
    if (m_data && m_data->toTheEnd) m_input.Patch(m_data->sizeField, 0xFFFFFFFFu);
    // The library looks for chunks after the data; a stream shows it none rather than
    // being read to its end before the first sample.
    if (m_data) m_input.SetHeaderHorizon(m_data->offset + CInputBytes::kKeptBehind);
    if (m_input.Seek(0, SEEK_SET) != 0) {
        *error = "cannot go back to the start of the header";
        return false;
    }
    if (!OpenLibrary(error)) return false;
    m_input.EndHeader();
    m_channel = channel;
    if (!channel.mix && channel.index >= m_channels) {
        char text[96];
        std::snprintf(text, sizeof text, "there is no channel %u: the file has %u",
                      channel.index + 1, m_channels);
        *error = text;
        return false;
    }
    return true;
}

bool CSoundFileReader::OpenLibrary(std::string* error) {
    SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
    SF_INFO info{};
    m_file = sf_open_virtual(&io, SFM_READ, &info, &m_input);
    if (m_file == nullptr) {
        if (!m_input.ReadError().empty()) {
            *error = m_input.ReadError();
        } else {
            *error = std::string("not a readable RIFF/WAVE file or other sound file (") +
                     sf_strerror(nullptr) + ")";
        }
        return false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        *error = "the file gives no sample rate or no channels";
        return false;
    }
    m_rate = static_cast<std::uint32_t>(info.samplerate);
    m_channels = static_cast<std::uint32_t>(info.channels);
    // SF_COUNT_MAX: an Ogg stream whose last page is missing has no length to tell.
    m_frames =
        info.frames > 0 && info.frames < SF_COUNT_MAX ? static_cast<std::uint64_t>(info.frames) : 0;
    m_floatValued = IsFloatValued(info.format);
    const int container = info.format & SF_FORMAT_TYPEMASK;
    m_watchLog = container == SF_FORMAT_OGG;
    m_exactLength = container == SF_FORMAT_OGG || container == SF_FORMAT_FLAC;
    m_seeksExactly = !m_input.IsStream() && IsUncompressed(info.format);
    m_logLength = LogText().size();
    sf_command(m_file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const std::size_t values =
        std::max<std::size_t>(kMostValues / m_channels, 1) * std::size_t{m_channels};
    if (m_floatValued) {
        m_doubles.resize(values);
    } else {
        m_integers.resize(values);
    }
    return true;
}

bool CSoundFileReader::Seek(std::uint64_t frame) {
    if (!m_seeksExactly || frame > m_frames) return false;
    if (sf_seek(m_file, static_cast<sf_count_t>(frame), SEEK_SET) !=
        static_cast<sf_count_t>(frame)) {
        return false;
    }
    m_framesRead = frame;
    m_ended = false;
    return true;
}

std::optional<std::uint64_t> CSoundFileReader::Frames() const {
    if (m_input.IsStream()) return std::nullopt;
    return m_frames;
}

bool CSoundFileReader::Read(double* values, std::size_t count, std::size_t* got,
                            std::string* error) {
    *got = 0;
    if (m_ended || count == 0) return true;
    const std::size_t most = std::min(count, std::max<std::size_t>(kMostValues / m_channels, 1));
    if (m_silence > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(most, m_silence));
        std::fill_n(values, n, 0.0);
        m_silence -= n;
        m_framesRead += n;
        *got = n;
        return true;
    }
    if (m_undecodable) {
        m_ended = true;
        return true;
    }
    std::size_t done = 0;
    bool recovered = false;
    while (done < most && !recovered) {
        const std::size_t asked = std::min(most - done, m_watchLog ? kWatchedFrames : most);
        const std::size_t read = ReadLibrary(values + done, asked);
        if (!m_input.ReadError().empty()) {
            *error = m_input.ReadError();
            return false;
        }
        done += read;
        const std::uint64_t at = m_framesRead + done;
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            Recover(at, sf_strerror(m_file), std::nullopt, false);
            recovered = true;
        } else if (m_watchLog) {
            const std::string log = LogText();
            const CDecodeDamage::LogFindings found = CDecodeDamage::ReadLog(log, m_logLength);
            m_logLength = log.size();
            if (found.hole) {
                Recover(at, "Ogg pages missing", found.holeEnd, true);
                recovered = true;
            }
        }
        if (read < asked && !recovered) break;
    }
    m_framesRead += done;
    *got = done;
    if (done > 0) return true;
    if (recovered) return Read(values, count, got, error);  // the silence, or the end
    CheckEnd();
    m_ended = true;
    return true;
}

std::size_t CSoundFileReader::ReadLibrary(double* values, std::size_t count) {
    const auto asked = static_cast<sf_count_t>(count);
    const sf_count_t read = m_floatValued ? sf_readf_double(m_file, m_doubles.data(), asked)
                                          : sf_readf_int(m_file, m_integers.data(), asked);
    const std::size_t n = read > 0 ? static_cast<std::size_t>(read) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] =
            m_floatValued
                ? Pick(m_doubles.data() + i * m_channels, m_channels, m_channel, 1.0)
                : Pick(m_integers.data() + i * m_channels, m_channels, m_channel, kIntegerScale);
    }
    return n;
}

void CSoundFileReader::Recover(std::uint64_t at, const std::string& reason,
                               std::optional<std::uint64_t> byte, bool hole) {
    if (m_input.IsStream()) {
        // Nothing to search: after a decoder error the library decodes no more; over
        // a missing page it goes on, and the positions after it are early.
        if (hole) {
            m_decodeDamage.Unmeasured(at, m_rate, reason, byte);
        } else {
            m_decodeDamage.Stopped(at, m_rate, reason, byte);
            m_undecodable = true;
        }
        return;
    }
    const std::optional<std::uint64_t> resumed = SearchFrom(at);
    if (!resumed) {
        m_decodeDamage.Stopped(at, m_rate, reason, byte);
        m_undecodable = true;
        return;
    }
    m_decodeDamage.Resumed(at, *resumed, m_rate, reason, byte);
    m_silence = *resumed - at;
}

std::optional<std::uint64_t> CSoundFileReader::SearchFrom(std::uint64_t at) {
    // Offsets double until a seek succeeds, then halve back to the first frame that
    // decodes: a few dozen openings even for a stretch of minutes. The search starts
    // one frame on, so a frame that fails again is never tried twice.
    const std::uint64_t limit = m_frames > 0 ? m_frames : at + (std::uint64_t{1} << 40);
    std::uint64_t failed = 0;
    std::uint64_t offset = 1;
    std::optional<std::uint64_t> landed;
    while (at + offset < limit) {
        landed = ReopenAt(at + offset);
        if (landed) break;
        failed = offset;
        offset *= 2;
    }
    if (!landed) {
        if (failed == 0 || at + failed + 1 >= limit) return std::nullopt;
        offset = limit - at - 1;  // the last frame the file announces
        landed = ReopenAt(at + offset);
        if (!landed) return std::nullopt;
    }
    bool standing = true;  // the library stands at `landed`
    while (offset - failed > 1) {
        const std::uint64_t middle = failed + (offset - failed) / 2;
        const std::optional<std::uint64_t> there = ReopenAt(at + middle);
        standing = there.has_value();
        if (there) {
            offset = middle;
            landed = there;
        } else {
            failed = middle;
        }
    }
    if (!standing) landed = ReopenAt(at + offset);
    return landed;
}

std::optional<std::uint64_t> CSoundFileReader::ReopenAt(std::uint64_t target) {
    sf_close(m_file);
    m_file = nullptr;
    if (m_input.Seek(0, SEEK_SET) != 0) return std::nullopt;
    SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
    SF_INFO info{};
    m_file = sf_open_virtual(&io, SFM_READ, &info, &m_input);
    if (m_file == nullptr) return std::nullopt;
    sf_command(m_file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const sf_count_t landed = sf_seek(m_file, static_cast<sf_count_t>(target), SEEK_SET);
    // A seek across missing Ogg pages notes them: that damage is already being named.
    m_logLength = LogText().size();
    if (landed < 0 || static_cast<std::uint64_t>(landed) < target ||
        sf_error(m_file) != SF_ERR_NO_ERROR)
        return std::nullopt;
    return static_cast<std::uint64_t>(landed);
}

std::string CSoundFileReader::LogText() const {
    char log[4096];
    const int length = sf_command(m_file, SFC_GET_LOG_INFO, log, sizeof log);
    return std::string(log, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof log})));
}

void CSoundFileReader::CheckEnd() {
    if (m_undecodable) return;
    if (m_watchLog && CDecodeDamage::ReadLog(LogText(), 0).cutShort) {
        m_decodeDamage.EndedEarly(m_framesRead, m_rate, "the Ogg stream lacks its last page");
    } else if (m_exactLength && !m_input.IsStream() && m_frames > m_framesRead) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the file announces %.3f s",
                      static_cast<double>(m_frames) / m_rate);
        m_decodeDamage.EndedEarly(m_framesRead, m_rate, reason);
    }
}

std::string CSoundFileReader::Damage() const {
    if (!m_data || m_data->toTheEnd || !m_ended) return m_decodeDamage.Text();
    const std::optional<std::uint64_t> length = m_input.Length();
    if (!length) return "";  // the stream's end was not read: it held at least what it announced
    const std::uint64_t present = *length > m_data->offset ? *length - m_data->offset : 0;
    if (present >= m_data->declared) return "";
    char text[128];
    std::snprintf(text, sizeof text,
                  "damaged: the data chunk announces %llu bytes, the file holds %llu",
                  static_cast<unsigned long long>(m_data->declared),
                  static_cast<unsigned long long>(present));
    return text;
}
