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
    m_frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    m_floatValued = IsFloatValued(info.format);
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

std::optional<std::uint64_t> CSoundFileReader::Frames() const {
    if (m_input.IsStream()) return std::nullopt;
    return m_frames;
}

bool CSoundFileReader::Read(double* values, std::size_t count, std::size_t* got,
                            std::string* error) {
    *got = 0;
    if (m_ended || count == 0) return true;
    const std::size_t frames = std::min(count, std::max<std::size_t>(kMostValues / m_channels, 1));
    const auto asked = static_cast<sf_count_t>(frames);
    const sf_count_t read = m_floatValued ? sf_readf_double(m_file, m_doubles.data(), asked)
                                          : sf_readf_int(m_file, m_integers.data(), asked);
    if (read < asked) {
        if (!m_input.ReadError().empty()) {
            *error = m_input.ReadError();
            return false;
        }
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            *error = sf_strerror(m_file);
            return false;
        }
    }
    const std::size_t n = read > 0 ? static_cast<std::size_t>(read) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] =
            m_floatValued
                ? Pick(m_doubles.data() + i * m_channels, m_channels, m_channel, 1.0)
                : Pick(m_integers.data() + i * m_channels, m_channels, m_channel, kIntegerScale);
    }
    m_ended = n == 0;
    m_framesRead += n;
    *got = n;
    return true;
}

std::string CSoundFileReader::Damage() const {
    if (!m_data || m_data->toTheEnd || !m_ended) return "";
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
