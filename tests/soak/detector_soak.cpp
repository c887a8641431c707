// A day of audio in minutes: the detector captures from the simulated backend, which
// is fed as fast as the capture thread takes it (never lapping it), with the
// reference injected every 10 s at varying gain among distractors (other noise bursts
// and tones) over quiet noise. At the end every injection loud enough to detect must
// have been reported exactly once, nothing else (neither the quiet injections nor the
// distractors), no period lost, and the resident memory after the first minute must
// not have grown by 1 MB or more.
//   detector_soak [HOURS]   (default 24)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "detector/signal_detector.h"
#include "samples/sample_loader.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kDigit = 12;
constexpr std::int32_t kLagsPerReport = 1024;
constexpr std::uint32_t kThreshold = 65;
constexpr std::uint32_t kInjectEverySamples = 10 * kRate;
constexpr std::uint32_t kChunkSamples = 2048;  // one capture period per write

// A burst of noise smoothed over 6 samples: band-limited, so it survives the
// reference's rate conversion, and distinct for every seed.
std::vector<double> Burst(std::size_t count, std::uint32_t seed) {
    CLcgNoise noise(seed);
    std::vector<double> raw(count + 6);
    for (double& v : raw) v = noise.NextUnit();
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < 6; ++j) out[i] += raw[i + j] / 3.0;
    }
    return out;
}

long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Detected reports folded into events: the lag (input position) of each event's
// first report.
class CEventCollector : public IReportReceiver {
public:
    void PostReport(int, std::unique_ptr<DetectionReport> report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uint64_t index = m_reports++;
        const bool detected = report && report->detected != 0;
        if (detected && !m_open) m_events.push_back(index * kLagsPerReport);
        m_open = detected;
    }
    std::vector<std::uint64_t> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::uint64_t Reports() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_reports = 0;
    bool m_open = false;
    std::vector<std::uint64_t> m_events;
};

}  // namespace

int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    if (!(hours > 0.0)) {
        std::fprintf(stderr, "usage: detector_soak [HOURS]\n");
        return 2;
    }
    const std::uint64_t totalSamples = static_cast<std::uint64_t>(hours * 3600.0 * kRate);

    // The reference: 0.4 s of band-limited noise, written as a WAVE file and loaded as
    // the window loads it.
    const std::vector<double> reference = Burst(kRate * 2 / 5, 7);
    wavtest::TempDir dir("brimlock-soak-");
    const std::string referencePath =
        dir.Write("reference.wav", wavtest::Pcm16Wav(kRate, 1, wavtest::Quantize16(reference)));

    auto system =
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{{"", "Soak Input"}});
    CSignalDetector detector(system);
    CEventCollector events;
    detector.SetReportReceiver(&events);
    detector.SetLagsPerReport(kLagsPerReport);
    if (!detector.SelectDevice("Soak Input") ||
        !detector.SetParameters(kRate, kDigit, kThreshold, 75, 63, 100) ||
        detector.AddSample(referencePath) < 0) {
        std::fprintf(stderr, "detector_soak: the detector could not be set up\n");
        return 2;
    }
    detector.SetSampleActive(0, true);
    if (!detector.StartCapture()) {
        std::fprintf(stderr, "detector_soak: capture did not start\n");
        return 2;
    }
    const std::shared_ptr<CSimulatedRing> ring = system->LastRing();

    // Distractors: three other bursts and a tone, each at the reference's level.
    const std::vector<double> distractors[] = {
        Burst(reference.size(), 11), Burst(reference.size(), 12), Burst(reference.size(), 13)};
    // Every fourth injection is too quiet to be judged (below the power floor): it must
    // not be reported; the others are well above the threshold and must be, once.
    const double gains[] = {0.02, 0.15, 0.3, 0.6};
    constexpr double kAudible = 0.1;
    CLcgNoise background(3);
    std::vector<std::uint64_t> injections;
    std::vector<double> chunk(kChunkSamples);
    std::vector<std::uint8_t> bytes(2 * kChunkSamples);
    long rssAfterAMinute = -1;
    const auto began = std::chrono::steady_clock::now();
    for (std::uint64_t at = 0; at < totalSamples; at += kChunkSamples) {
        for (std::uint32_t i = 0; i < kChunkSamples; ++i) {
            const std::uint64_t n = at + i;
            double v = 0.005 * background.NextUnit();
            // The reference at 1 s past every 10 s mark, a distractor at 6 s.
            const std::uint64_t slot = n / kInjectEverySamples;
            const std::uint64_t inSlot = n % kInjectEverySamples;
            if (inSlot >= kRate && inSlot < kRate + reference.size()) {
                if (inSlot == kRate && gains[slot % 4] > kAudible) injections.push_back(n);
                v += gains[slot % 4] * reference[inSlot - kRate];
            } else if (inSlot >= 6 * kRate && inSlot < 6 * kRate + reference.size()) {
                const std::uint64_t k = inSlot - 6 * kRate;
                v += slot % 4 == 3 ? 0.5 * std::sin(2 * M_PI * 440.0 * k / kRate)
                                   : 0.5 * distractors[slot % 3][k];
            }
            chunk[i] = v;
        }
        const std::vector<std::uint8_t> pcm = wavtest::Pcm16(wavtest::Quantize16(chunk));
        // The highest pace the reader holds: never more than three periods ahead of it,
        // so the five-period ring is never lapped.
        while (ring->TotalBytesCaptured() >= detector.BytesHanded() + 3 * bytes.size()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ring->Write(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
        if (rssAfterAMinute < 0 && at >= 60ull * kRate) rssAfterAMinute = ResidentKiB();
    }
    // Let the reader take the rest, then stop.
    while (detector.BytesHanded() + 2 * kChunkSamples <= ring->TotalBytesCaptured()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    detector.StopCapture();
    const long rssAtTheEnd = ResidentKiB();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // Each injection's event starts with the report that holds its first lag or the one
    // before (the reference may start late in a report); nothing else is an event.
    const std::vector<std::uint64_t> found = events.Events();
    std::size_t matched = 0, extra = 0;
    std::size_t next = 0;
    for (const std::uint64_t event : found) {
        while (next < injections.size() && injections[next] + kLagsPerReport < event) ++next;
        if (next < injections.size() && event + 2 * kLagsPerReport > injections[next] &&
            event <= injections[next] + kLagsPerReport) {
            ++matched;
            ++next;
        } else {
            ++extra;
        }
    }
    const std::uint64_t lost = detector.LostPeriods();
    const long growth = rssAtTheEnd - rssAfterAMinute;
    std::printf(
        "detector_soak: %.1f h of audio in %.0f s (%.0fx real time); %zu audible injections, %zu "
        "reported once, %zu other events, %llu reports, %llu lost periods; resident "
        "memory %ld KiB after a minute, %ld KiB at the end\n",
        hours, seconds, hours * 3600.0 / seconds, injections.size(), matched, extra,
        static_cast<unsigned long long>(events.Reports()), static_cast<unsigned long long>(lost),
        rssAfterAMinute, rssAtTheEnd);
    const bool ok = matched == injections.size() && extra == 0 && lost == 0 && growth < 1024;
    std::printf("detector_soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
