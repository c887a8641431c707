/*
 * Streams a WAVE file's data chunk as 16-bit mono PCM at the target rate. Open reads the header
 * and keeps the byte range of the data. It then picks one of three paths: a byte copy when the
 * file already matches, decoding alone, or decoding followed by CSampleRateConverter. Read drains
 * m_pending and calls Refill to top it up. Each Refill reads up to kChunkFrames whole frames with
 * pread and converts them; once the source ends, it flushes the converter a single time. The flags
 * m_sourceDone and m_flushed decide when Read stops asking for more.
 */
#include "cli/recording_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/pcm_decoder.h"
#include "dsp/sample_rate_converter.h"
#include "samples/wave_file_parser.h"
#include "samples/wave_format_record.h"

namespace {

// Frames read from the file per step: bounded memory, large enough to amortise reads.
constexpr std::uint32_t kChunkFrames = 16384;

std::string HrText(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Full scale is 32768; halves round away from zero; the result is clipped to 16 bits.
std::int16_t ToPcm16(double value) {
    // Example: 0.5 gives 16384, while 1.0 gives 32768, which is clipped to 32767.
    const double scaled = std::round(value * 32768.0);
    if (!(scaled > -32768.0)) return -32768;  // also NaN
    if (scaled > 32767.0) return 32767;
    return static_cast<std::int16_t>(scaled);
}

}  // namespace

CRecordingStream::CRecordingStream() = default;

CRecordingStream::~CRecordingStream() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CRecordingStream::Open(const std::string& path, std::uint32_t sampleRate,
                            std::uint32_t lowPassFilterSize, std::string* error) {
    try {
        // The converter and the chunk buffers are allocated in OpenFile; bad_alloc from any of
        // them becomes an error instead of escaping.
        return OpenFile(path, sampleRate, lowPassFilterSize, error);
    } catch (const std::bad_alloc&) {
        // A pre-filter of billions of taps, or a resampler that cannot be built.
        *error = "out of memory preparing the conversion";
        return false;
    }
}

bool CRecordingStream::OpenFile(const std::string& path, std::uint32_t sampleRate,
                                std::uint32_t lowPassFilterSize, std::string* error) {
    CWaveFileParser parser;
    if (parser.Open(path) != S_OK) {
        *error = "not a readable RIFF/WAVE file";
        return false;
    }
    // At most 64 bytes of the format record are taken, and a record shorter than the PCM fields is
    // refused.
    std::uint8_t record[64] = {};
    char description[64];
    std::int32_t kind = 0;
    std::uint32_t formatSize = 0, written = 0, high = 0, low = 0, length = 0;
    if (parser.GetStreamDescription(0, description, sizeof description, &kind, &formatSize) !=
            S_OK ||
        parser.GetFormat(0, record, std::min<std::uint32_t>(formatSize, sizeof record), &written) !=
            S_OK ||
        written < kWaveFormatPcmBytes || parser.GetDataRange(0, 0, &high, &low, &length) != S_OK) {
        *error = "cannot read the format or data chunk";
        return false;
    }
    // The PCM fields only: the delivered format carries no extra bytes.
    m_format = ReadWaveFormatRecord(record, kWaveFormatPcmBytes);
    const bool supported = m_format.wFormatTag == WAVE_FORMAT_PCM &&
                           (m_format.nChannels == 1 || m_format.nChannels == 2) &&
                           (m_format.wBitsPerSample == 8 || m_format.wBitsPerSample == 16) &&
                           m_format.nSamplesPerSec > 0;
    if (!supported) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "unsupported audio format (tag %u, %u channels, %u bits, %u Hz); 8- or 16-bit PCM, "
            "mono or stereo is needed",
            m_format.wFormatTag, m_format.nChannels, m_format.wBitsPerSample,
            m_format.nSamplesPerSec);
        *error = text;
        return false;
    }
    // Bytes per frame range from 1 to 4, since only 8 or 16 bits with 1 or 2 channels pass the
    // check above.
    m_frameBytes = m_format.nChannels * (m_format.wBitsPerSample / 8u);

    // The file is opened a second time so pread can fetch the data range; the parser is used here
    // only for the header.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    // The data chunk's byte offset comes as two 32-bit halves.
    m_begin = m_offset = (std::uint64_t{high} << 32) | low;
    // Clamping to the file's size stops reading at the file's end when the header claims more
    // data; the next line keeps m_end from falling below m_offset when the data starts past that
    // end.
    m_end = std::min<std::uint64_t>(m_offset + length, fileSize);
    if (m_end < m_offset) m_end = m_offset;
    m_targetRate = sampleRate;
    m_passThrough = m_format.nChannels == 1 && m_format.wBitsPerSample == 16 &&
                    m_format.nSamplesPerSec == sampleRate;

    // A converter is built only for a rate change; stereo or 8-bit audio already at the rate is
    // decoded but not resampled.
    if (!m_passThrough && m_format.nSamplesPerSec != sampleRate) {
        m_converter = std::make_unique<CSampleRateConverter>();
        const HRESULT hr =
            m_converter->Start(sampleRate, m_format.nSamplesPerSec, lowPassFilterSize);
        if (hr != S_OK) {
            *error = "cannot convert the sample rate (" + HrText(hr) + ")";
            return false;
        }
    }
    m_raw.resize(std::size_t{kChunkFrames} * m_frameBytes);
    m_decoded.resize(kChunkFrames);
    return true;
}

double CRecordingStream::Progress() const {
    return m_end > m_begin
               ? static_cast<double>(m_offset - m_begin) / static_cast<double>(m_end - m_begin)
               : 1.0;
}

double CRecordingStream::SourceSeconds() const {
    if (m_frameBytes == 0 || m_format.nSamplesPerSec == 0) return 0.0;
    // Only whole frames count, so a trailing partial frame adds nothing. Example: 88200 bytes of
    // 16-bit stereo at 22050 Hz is 22050 frames, which gives 1 second.
    return static_cast<double>((m_end - m_begin) / m_frameBytes) / m_format.nSamplesPerSec;
}

void CRecordingStream::EmitDoubles(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) m_pending.push_back(ToPcm16(values[i]));
}

bool CRecordingStream::Refill(std::string* error) {
    // Delivered samples are erased from the front before new ones are appended, so m_pending does
    // not grow with the recording's length.
    if (m_pendingHead > 0) {
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingHead));
        m_pendingHead = 0;
    }
    if (m_sourceDone) {
        // After the source ends, the converter's remaining tail is emitted once; m_flushed also
        // tells Read to stop refilling.
        if (m_converter && !m_flushed) {
            m_flushed = true;
            const double* tail = nullptr;
            std::uint32_t count = 0;
            if (m_converter->Flush(&tail, &count) == S_OK) EmitDoubles(tail, count);
        }
        return true;
    }
    const std::uint64_t want = std::min<std::uint64_t>(m_raw.size(), m_end - m_offset);
    // Rounding down to whole frames means no frame straddles two chunks; a final partial frame is
    // never read.
    const std::size_t wholeFrames = static_cast<std::size_t>(want / m_frameBytes) * m_frameBytes;
    std::size_t got = 0;
    while (got < wholeFrames) {
        const ssize_t r = ::pread(m_fd, m_raw.data() + got, wholeFrames - got,
                                  static_cast<off_t>(m_offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (r == 0) break;  // the file shrank under us: take what is there
        got += static_cast<std::size_t>(r);
    }
    m_offset += got;
    const std::size_t frames = got / m_frameBytes;
    // The source ends when nothing was read or fewer bytes than one frame remain; m_offset jumps
    // to m_end so that Progress reports 1.
    if (frames == 0 || m_end - m_offset < m_frameBytes) {
        m_sourceDone = true;
        m_offset = m_end;
    }
    // With m_sourceDone now set, the recursive call goes straight to the flush branch.
    if (frames == 0) return Refill(error);

    if (m_passThrough) {
        const std::size_t at = m_pending.size();
        m_pending.resize(at + frames);
        // In pass-through each frame is one 16-bit sample, so frames * 2 bytes are copied
        // unchanged into m_pending.
        std::memcpy(m_pending.data() + at, m_raw.data(), frames * 2);
        return true;
    }
    // DecodePcm writes one double per frame into m_decoded, which has room for kChunkFrames.
    DecodePcm(&m_format, m_raw.data(), static_cast<std::uint32_t>(frames * m_frameBytes),
              m_decoded.data(), static_cast<std::uint32_t>(frames));
    if (!m_converter) {
        EmitDoubles(m_decoded.data(), frames);
    } else {
        const double* out = nullptr;
        std::uint32_t count = 0;
        // When Process does not return S_OK, this chunk contributes no samples and Read still
        // succeeds.
        if (m_converter->Process(m_decoded.data(), static_cast<std::uint32_t>(frames), &out,
                                 &count) == S_OK)
            EmitDoubles(out, count);
    }
    return true;
}

bool CRecordingStream::Read(std::uint8_t* out, std::size_t capacity, std::size_t* written,
                            std::string* error) {
    // Capacity is counted in samples; an odd last byte is left unused.
    const std::size_t wanted = capacity / 2;
    // Refills until enough samples are pending or no more can come: that is, the source is done
    // and either the converter is flushed or there is none.
    while (m_pending.size() - m_pendingHead < wanted &&
           !(m_sourceDone && (m_flushed || !m_converter))) {
        if (!Refill(error)) return false;
    }
    // The count falls short of wanted only at the end, and 0 tells the caller the recording is
    // exhausted.
    const std::size_t n = std::min(wanted, m_pending.size() - m_pendingHead);
    std::memcpy(out, m_pending.data() + m_pendingHead, n * 2);
    m_pendingHead += n;
    *written = n * 2;
    return true;
}
