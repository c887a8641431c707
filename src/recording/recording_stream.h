#pragma once
// Reads a recording in any format libsndfile knows, from a file, a stream or memory, and
// delivers it in the live capture format: 16-bit mono PCM at the detection rate. One
// channel (or the mix) is taken, brought to the rate by the same converter (pre-filter
// and resampler) that prepares references when the rates differ, then rounded and
// clipped. A recording already in 16-bit mono at the rate passes byte for byte. Memory
// stays bounded whatever the recording's length.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/channel_choice.h"
#include "recording/sound_file_reader.h"

class CSampleRateConverter;

class CRecordingStream {
public:
    CRecordingStream();
    ~CRecordingStream();
    CRecordingStream(const CRecordingStream&) = delete;
    CRecordingStream& operator=(const CRecordingStream&) = delete;

    // Opens path ("-" for standard input) for delivery at sampleRate (Hz) of the given
    // channel; lowPassFilterSize taps for the anti-alias pre-filter when the rate goes
    // down. False with *error set on failure.
    bool Open(const std::string& path, std::uint32_t sampleRate, std::uint32_t lowPassFilterSize,
              const ChannelChoice& channel, std::string* error);
    // The same for the bytes of a sound file in memory, which must stay in place while
    // the stream is read: what Open delivers for a regular file of those bytes.
    bool OpenMemory(std::span<const std::uint8_t> bytes, std::uint32_t sampleRate,
                    std::uint32_t lowPassFilterSize, const ChannelChoice& channel,
                    std::string* error);

    // Writes up to capacity bytes (an even count) of 16-bit mono PCM into out; *written = 0
    // means the end. False with *error set when the file cannot be read.
    bool Read(std::uint8_t* out, std::size_t capacity, std::size_t* written, std::string* error);

    // True when delivered sample p is the source's frame p alone (the rates are equal)
    // and the source is a file whose frames SeekTo reaches exactly (see
    // CSoundFileReader::SeeksExactly): a stretch can then be read on its own.
    bool CanSeek() const { return !m_converter && m_reader.SeeksExactly(); }
    // Only when CanSeek, before any Read or after: the next Read delivers from sample
    // `sample` (<= the source's frames). False when the reader refuses.
    bool SeekTo(std::uint64_t sample);
    // The source's frames (nullopt for a stream).
    std::optional<std::uint64_t> SourceFrames() const { return m_reader.Frames(); }

    // Progress through the source, 0 .. 1 (0 throughout for a stream).
    double Progress() const;
    // Length of the source audio in seconds (0 for a stream).
    double SourceSeconds() const;
    // The source's own sampling rate (Hz).
    std::uint32_t SourceRate() const { return m_reader.Rate(); }
    // Where delivered sample 0 lies in the source, in source samples: delivered sample p
    // is the source near p * SourceRate() / rate + SourceOrigin() (0 when the rates are
    // equal and nothing is converted; see CSampleRateConverter::Origin).
    double SourceOrigin() const;
    // After the end: damage the reader found (see CSoundFileReader::Damage), or empty.
    std::string Damage() const { return m_reader.Damage(); }

private:
    // Prepares the conversion once m_reader is open.
    bool StartConversion(std::uint32_t sampleRate, std::uint32_t lowPassFilterSize,
                         std::string* error);
    bool Refill(std::string* error);
    void EmitDoubles(const double* values, std::size_t count);

    CSoundFileReader m_reader;
    bool m_sourceDone = false;
    bool m_flushed = false;

    std::vector<double> m_decoded;                      // one chunk of source values
    std::unique_ptr<CSampleRateConverter> m_converter;  // only when the rates differ
    std::vector<std::int16_t> m_pending;                // converted samples not yet delivered
    std::size_t m_pendingHead = 0;
};
