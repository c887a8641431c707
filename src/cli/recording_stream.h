#pragma once
// Reads a WAVE recording and delivers it in the live capture format: 16-bit mono PCM
// at the detection rate. Its first channel is taken, brought to the rate by the same
// converter (pre-filter and resampler) that prepares references when the rates differ,
// then rounded and clipped. A recording already in 16-bit mono at the rate passes byte
// for byte. Memory stays bounded whatever the recording's length.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/wave_format.h"

class CSampleRateConverter;

class CRecordingStream {
public:
    CRecordingStream();
    ~CRecordingStream();
    CRecordingStream(const CRecordingStream&) = delete;
    CRecordingStream& operator=(const CRecordingStream&) = delete;

    // Opens path for delivery at sampleRate (Hz); lowPassFilterSize taps for the
    // anti-alias pre-filter when the rate goes down. False with *error set on failure.
    bool Open(const std::string& path, std::uint32_t sampleRate, std::uint32_t lowPassFilterSize,
              std::string* error);

    // Writes up to capacity bytes (an even count) of 16-bit mono PCM into out; *written = 0
    // means the end. False with *error set when the file cannot be read.
    bool Read(std::uint8_t* out, std::size_t capacity, std::size_t* written, std::string* error);

    const WAVEFORMATEX& Format() const { return m_format; }
    // Progress through the source file, 0 .. 1.
    double Progress() const;
    // Length of the source audio in seconds (from the bytes the file holds).
    double SourceSeconds() const;

private:
    bool OpenFile(const std::string& path, std::uint32_t sampleRate,
                  std::uint32_t lowPassFilterSize, std::string* error);
    bool Refill(std::string* error);
    void EmitDoubles(const double* values, std::size_t count);

    int m_fd = -1;
    WAVEFORMATEX m_format{};
    std::uint32_t m_frameBytes = 0;
    std::uint64_t m_offset = 0;  // next byte of the data range to read
    std::uint64_t m_end = 0;     // end of the data range, clamped to the file's size
    std::uint64_t m_begin = 0;
    std::uint32_t m_targetRate = 0;
    bool m_passThrough = false;  // already 16-bit mono at the rate
    bool m_sourceDone = false;
    bool m_flushed = false;

    std::vector<std::uint8_t> m_raw;                    // one chunk of file bytes
    std::vector<double> m_decoded;                      // its first channel as doubles
    std::unique_ptr<CSampleRateConverter> m_converter;  // only when the rates differ
    std::vector<std::int16_t> m_pending;                // converted samples not yet delivered
    std::size_t m_pendingHead = 0;
};
