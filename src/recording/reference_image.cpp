#include "recording/reference_image.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/wave_format.h"
#include "recording/pcm16_rounding.h"
#include "recording/sound_file_reader.h"
#include "samples/wave_file_parser.h"
#include "samples/wave_format_record.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 44;  // RIFF header, 16-byte `fmt ` and `data` headers
// Most data bytes a WAVE header can announce along with the header in 32 bits.
constexpr std::uint64_t kMostDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
constexpr std::size_t kChunkFrames = 16384;  // frames decoded per step

// True when the window's WAVE reader opens path and its decoding takes the format.
bool LoaderDecodes(const std::string& path) {
    CWaveFileParser parser;
    if (parser.Open(path) != S_OK) return false;
    std::uint8_t record[kWaveFormatPcmBytes] = {};
    std::uint32_t written = 0;
    if (parser.GetFormat(0, record, sizeof record, &written) != S_OK ||
        written < kWaveFormatPcmBytes) {
        return false;
    }
    const WAVEFORMATEX format = ReadWaveFormatRecord(record, kWaveFormatPcmBytes);
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.nChannels == 1 || format.nChannels == 2) &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
}

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit mono PCM at rate with dataBytes of data.
void WaveHeader(std::uint8_t* h, std::uint32_t rate, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, dataBytes + kHeaderBytes - 8, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, WAVE_FORMAT_PCM, 2);
    PutLe(h + 22, 1, 2);         // channels
    PutLe(h + 24, rate, 4);      // frames per second
    PutLe(h + 28, rate * 2, 4);  // bytes per second
    PutLe(h + 32, 2, 2);         // block align
    PutLe(h + 34, 16, 2);        // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

bool WriteAll(int fd, const void* data, std::size_t count, std::string* error) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t r = ::write(fd, p, count);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *error = std::strerror(errno);
            return false;
        }
        p += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

CReferenceImage::~CReferenceImage() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CReferenceImage::Prepare(const std::string& path, std::string* error) {
    m_loaderPath = path;
    // A stream could be read only once; the loader refuses it with its message.
    if (path.empty() || CSoundFileReader::IsStreamPath(path)) return true;
    // A reference is a short sound: a device in its place, or a file of hours that would
    // be decoded whole, is refused before anything is read.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            *error = path + ": not a regular file";
            return false;
        }
        if (static_cast<std::uint64_t>(info.st_size) > kMaxReferenceBytes) {
            *error = path + ": larger than " + std::to_string(kMaxReferenceBytes >> 20) +
                     " MiB: a reference is a short sound";
            return false;
        }
    }
    if (LoaderDecodes(path)) return true;
    CSoundFileReader probe;
    std::string ignored;
    if (!probe.Open(path, ChannelChoice{}, &ignored)) return true;  // the loader names the fault
    if (!WriteImage(path, error)) {
        *error = path + ": " + *error;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_loaderPath = "/proc/self/fd/" + std::to_string(m_fd);
    return true;
}

bool CReferenceImage::WriteImage(const std::string& path, std::string* error) {
    CSoundFileReader reader;
    if (!reader.Open(path, ChannelChoice{}, error)) return false;
    m_fd = ::memfd_create("brimlock-reference", MFD_CLOEXEC);
    if (m_fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::uint8_t header[kHeaderBytes];
    WaveHeader(header, reader.Rate(), 0);
    if (!WriteAll(m_fd, header, sizeof header, error)) return false;

    std::vector<double> values(kChunkFrames);
    std::vector<std::uint8_t> bytes(kChunkFrames * 2);
    std::uint64_t dataBytes = 0;
    std::size_t got = 0;
    while (true) {
        if (!reader.Read(values.data(), values.size(), &got, error)) return false;
        if (got == 0) break;
        if (dataBytes + got * 2 > kMostDataBytes) {
            *error = "too long for a WAVE image of 16-bit samples (4 GiB at most)";
            return false;
        }
        for (std::size_t i = 0; i < got; ++i) {
            PutLe(&bytes[2 * i], static_cast<std::uint16_t>(RoundToPcm16(values[i])), 2);
        }
        if (!WriteAll(m_fd, bytes.data(), got * 2, error)) return false;
        dataBytes += got * 2;
    }
    WaveHeader(header, reader.Rate(), static_cast<std::uint32_t>(dataBytes));
    if (::pwrite(m_fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}
