#pragma once
// Helpers shared by the detector tests: references built straight from values, PCM
// byte streams, a report collector, WAVE files and a bounded wait.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "detector/report_receiver.h"
#include "detector/signal_detector.h"
#include "dsp/biquad.h"
#include "dsp/fft_correlator.h"
#include "samples/sound_sample.h"
#include "support/wav_builder.h"

namespace dettest {

// A prepared reference whose first min(size, N) prepared values are `values`, built
// the way sample preparation stores it: 2N-point spectrum of the zero-padded values
// and their sum of squares.
inline std::unique_ptr<CSoundSample> MakeSample(const std::vector<double>& values,
                                                std::uint32_t digit, std::int32_t id = 1) {
    const std::uint32_t n = 1u << digit;
    auto sample = std::make_unique<CSoundSample>();
    sample->m_id = id;
    sample->m_length = n;
    sample->m_spectrum = std::make_unique<ComplexValue[]>(2 * n);
    double power = 0.0;
    for (std::uint32_t i = 0; i < 2 * n; ++i) {
        sample->m_spectrum[i] = ComplexValue{0.0, 0.0};
    }
    for (std::uint32_t i = 0; i < values.size() && i < n; ++i) {
        sample->m_spectrum[i].re = values[i];
        power += values[i] * values[i];
    }
    CFftCorrelator fft;
    if (!fft.Transform(sample->m_spectrum.get(), static_cast<int>(digit) + 1)) {
        return nullptr;
    }
    sample->m_power = power;
    return sample;
}

// Little-endian 16-bit mono PCM bytes of the values (clipped to the 16-bit range).
inline std::vector<std::uint8_t> Pcm16(const std::vector<double>& values) {
    return wavtest::Pcm16(wavtest::Quantize16(values));
}

// What PCM decoding gives back for Pcm16 bytes: each 16-bit value times 2^-15.
inline std::vector<double> Decode16(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> values;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        values.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0);
    }
    return values;
}

// Uniform noise in [-amplitude, amplitude], reproducible from the seed.
inline std::vector<double> Noise(std::size_t count, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> values(count);
    for (double& v : values) {
        v = dist(rng);
    }
    return values;
}

// High-passes a copy of the values from zero state, as sample preparation does.
inline std::vector<double> HighPassed(std::vector<double> values, std::uint32_t lowFrequency,
                                      std::uint32_t sampleRate) {
    BiquadState state;
    const BiquadCoefficients c =
        DesignHighPass(static_cast<double>(lowFrequency) / static_cast<double>(sampleRate), 1.0);
    ApplyBiquad(c, state, values.data(), values.size());
    return values;
}

struct ReportEntry {
    int sampleIndex = 0;
    bool present = false;
    DetectionReport report;
};

// Collects reports in posting order, and capture failures; safe to read from another
// thread.
class CollectingReceiver : public IReportReceiver {
public:
    void OnCaptureFailed(HRESULT code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.push_back(code);
    }
    std::vector<HRESULT> Failures() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failures;
    }
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ReportEntry entry;
        entry.sampleIndex = sampleIndex;
        entry.present = report != nullptr;
        if (report) {
            entry.report = *report;
        }
        m_entries.push_back(entry);
    }
    std::vector<ReportEntry> Entries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    void OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_audio.insert(m_audio.end(), data, data + bytes);
    }
    // Every byte shown by OnCapturedAudio, in order.
    std::vector<std::uint8_t> Audio() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_audio;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ReportEntry> m_entries;
    std::vector<std::uint8_t> m_audio;
    std::vector<HRESULT> m_failures;
};

inline bool SameReports(const std::vector<ReportEntry>& a, const std::vector<ReportEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].sampleIndex != b[i].sampleIndex || a[i].present != b[i].present ||
            a[i].report.minSimilarity != b[i].report.minSimilarity ||
            a[i].report.maxSimilarity != b[i].report.maxSimilarity ||
            a[i].report.detected != b[i].report.detected || a[i].report.weak != b[i].report.weak) {
            return false;
        }
    }
    return true;
}

// Writes a canonical 44-byte-header WAVE file of 16-bit PCM (values as Pcm16 stores them).
inline void WriteWave16(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                        const std::vector<double>& interleaved) {
    wavtest::WriteFile(path, wavtest::Pcm16Wav(rate, channels, wavtest::Quantize16(interleaved)));
}

// Polls `done` until it holds or `seconds` pass; true when it held. A guard against a
// hang, not a measurement.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace dettest
