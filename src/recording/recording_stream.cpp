/*
 * Turns a recording into 16-bit mono PCM at the detection rate, one bounded step at a time. Open
 * or OpenMemory opens the reader, then StartConversion builds a converter only when the rates
 * differ and sizes the decode buffer. Read takes samples from the m_pending queue and calls Refill
 * until enough are waiting, or until the source has ended and any converter tail has been flushed.
 * Refill drops the delivered samples, then decodes one chunk, converts it and rounds it. SeekTo
 * empties the queue so that delivery restarts at the new frame.
 */
#include "recording/recording_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "dsp/sample_rate_converter.h"
#include "recording/pcm16_rounding.h"

namespace {

// Frames read from the source per step: bounded memory, large enough to amortise reads.
// A source far below the detection rate is read in fewer, so that one step's converted
// samples stay about this many too (a 100 Hz recording at 44100 Hz would otherwise give
// seven million samples a step).
constexpr std::uint32_t kChunkFrames = 16384;

// The sampleRate == 0 test avoids a division by zero. With an 8000 Hz source at 44100 Hz this
// gives 16384 * 8000 / 44100 = 2972 frames, which convert to about 16383 samples. A 1 Hz source
// would give 0, so the max keeps one frame.
std::size_t ChunkFrames(std::uint32_t sourceRate, std::uint32_t sampleRate) {
    if (sourceRate >= sampleRate || sampleRate == 0) return kChunkFrames;
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(std::uint64_t{kChunkFrames} * sourceRate / sampleRate, 1));
}

std::string HrText(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

CRecordingStream::CRecordingStream() = default;

CRecordingStream::~CRecordingStream() = default;

bool CRecordingStream::Open(const std::string& path, std::uint32_t sampleRate,
                            std::uint32_t lowPassFilterSize, const ChannelChoice& channel,
                            std::string* error) {
    try {
        return m_reader.Open(path, channel, error) &&
               StartConversion(sampleRate, lowPassFilterSize, error);
    } catch (const std::bad_alloc&) {
        // A pre-filter of billions of taps, or a resampler that cannot be built.
        *error = "out of memory preparing the conversion";
        return false;
    }
}

bool CRecordingStream::OpenMemory(std::span<const std::uint8_t> bytes, std::uint32_t sampleRate,
                                  std::uint32_t lowPassFilterSize, const ChannelChoice& channel,
                                  std::string* error) {
    try {
        return m_reader.OpenMemory(bytes, channel, error) &&
               StartConversion(sampleRate, lowPassFilterSize, error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory preparing the conversion";
        return false;
    }
}

bool CRecordingStream::StartConversion(std::uint32_t sampleRate, std::uint32_t lowPassFilterSize,
                                       std::string* error) {
    // When the rates are equal there is no converter, and decoded values go straight to
    // EmitDoubles. CanSeek relies on this.
    if (m_reader.Rate() != sampleRate) {
        m_converter = std::make_unique<CSampleRateConverter>();
        const HRESULT hr = m_converter->Start(sampleRate, m_reader.Rate(), lowPassFilterSize);
        if (hr != S_OK) {
            *error = "cannot convert the sample rate (" + HrText(hr) + ")";
            return false;
        }
    }
    // Refill asks the reader for at most this many frames per step.
    m_decoded.resize(ChunkFrames(m_reader.Rate(), sampleRate));
    return true;
}

bool CRecordingStream::SeekTo(std::uint64_t sample) {
    if (!CanSeek() || !m_reader.Seek(sample)) return false;
    // The queued samples belong to the old position. Clearing m_sourceDone lets Refill read again
    // after the source has ended.
    m_pending.clear();
    m_pendingHead = 0;
    m_sourceDone = false;
    return true;
}

double CRecordingStream::Progress() const {
    const std::optional<std::uint64_t> frames = m_reader.Frames();
    if (!frames) return 0.0;
    // The min keeps the result at 1 if more frames are read than the file announces.
    if (*frames == 0 || m_sourceDone) return 1.0;
    return std::min(1.0, static_cast<double>(m_reader.FramesRead()) / static_cast<double>(*frames));
}

double CRecordingStream::SourceOrigin() const {
    return m_converter ? m_converter->Origin() : 0.0;
}

double CRecordingStream::SourceSeconds() const {
    const std::optional<std::uint64_t> frames = m_reader.Frames();
    if (!frames || m_reader.Rate() == 0) return 0.0;
    return static_cast<double>(*frames) / m_reader.Rate();
}

// Resizes once, then rounds each value into the new slots, clipped to 16 bits.
void CRecordingStream::EmitDoubles(const double* values, std::size_t count) {
    const std::size_t at = m_pending.size();
    m_pending.resize(at + count);
    std::int16_t* out = m_pending.data() + at;
    for (std::size_t i = 0; i < count; ++i) out[i] = RoundToPcm16(values[i]);
}

bool CRecordingStream::Refill(std::string* error) {
    // Compacting the queue before appending keeps m_pending limited to samples not yet delivered,
    // which keeps memory bounded.
    if (m_pendingHead > 0) {
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingHead));
        m_pendingHead = 0;
    }
    if (m_sourceDone) {
        // m_flushed makes the converter's tail go out exactly once. After that, Read's loop
        // condition stops calling Refill.
        if (m_converter && !m_flushed) {
            m_flushed = true;
            const double* tail = nullptr;
            std::uint32_t count = 0;
            if (m_converter->Flush(&tail, &count) == S_OK) EmitDoubles(tail, count);
        }
        return true;
    }
    std::size_t frames = 0;
    if (!m_reader.Read(m_decoded.data(), m_decoded.size(), &frames, error)) return false;
    // Zero frames marks the end. The recursive call only runs the flush branch and returns.
    if (frames == 0) {
        m_sourceDone = true;
        return Refill(error);
    }
    if (!m_converter) {
        EmitDoubles(m_decoded.data(), frames);
    } else {
        const double* out = nullptr;
        std::uint32_t count = 0;
        if (m_converter->Process(m_decoded.data(), static_cast<std::uint32_t>(frames), &out,
                                 &count) == S_OK)
            EmitDoubles(out, count);
    }
    return true;
}

bool CRecordingStream::Read(std::uint8_t* out, std::size_t capacity, std::size_t* written,
                            std::string* error) {
    // An odd capacity loses its last byte. For example, 4097 gives 2048 samples, or 4096 bytes.
    const std::size_t wanted = capacity / 2;
    // The loop ends when wanted samples are queued or nothing more can arrive. *written is 0 only
    // after the queue is empty at the end.
    while (m_pending.size() - m_pendingHead < wanted &&
           !(m_sourceDone && (m_flushed || !m_converter))) {
        if (!Refill(error)) return false;
    }
    const std::size_t n = std::min(wanted, m_pending.size() - m_pendingHead);
    if (n > 0) std::memcpy(out, m_pending.data() + m_pendingHead, n * 2);
    m_pendingHead += n;
    *written = n * 2;
    return true;
}
