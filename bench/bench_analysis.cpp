// The whole interval analysis at the default parameters (8000 Hz, AnalysisDigit 12,
// one reference), fed in 4096-byte capture periods of generated audio. The counter
// "realtime" is seconds of audio analysed per second of run time. The yardstick in
// the same run does the least work any analysis of this kind needs per interval: two
// 8192-point complex FFTW transforms (window, and product back) per 4096 new samples.
//
// BM_References/k scans for k references at once, each with report accumulators of its
// own (as brimlock-scan does with --reference given k times); the window's transform is
// made once per interval, so k references should cost one forward transform plus k
// products and inverse transforms, against BM_FftwYardstick/k's 1 + k FFTW transforms.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "detector/report_receiver.h"
#include "detector/signal_detector.h"
#include "samples/sample_loader.h"

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kDigit = 12;
constexpr std::uint32_t kPeriodBytes = 4096;
constexpr std::size_t kPeriods = 64;  // 16.4 s of audio per iteration

// Drops every report, as a window that is not shown would.
class NullReceiver : public IReportReceiver {
public:
    void PostReport(int, std::unique_ptr<DetectionReport> report) override {
        benchmark::DoNotOptimize(report.get());
    }
};

std::vector<double> Noise(std::size_t count, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> values(count);
    for (double& v : values) v = dist(rng);
    return values;
}

std::vector<std::uint8_t> Pcm16(const std::vector<double>& values) {
    std::vector<std::uint8_t> bytes;
    for (double v : values) {
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// Analyses kPeriods periods per iteration with `references` references (the first
// hidden in the audio); perSample: each with accumulators of its own.
void Analyse(benchmark::State& state, int references, bool perSample) {
    NullReceiver receiver;
    CSignalDetector detector(nullptr);  // fed by ProcessBlock, no capture
    if (!detector.SetParameters(kRate, kDigit, 65, 75, 63, 100)) {
        state.SkipWithError("SetParameters failed");
        return;
    }
    detector.SelectRecordingInput();
    const auto reference = Noise(4096, 0.8, 1);
    for (int r = 0; r < references; ++r) {
        const auto values = r == 0 ? reference : Noise(4096, 0.8, 100 + static_cast<unsigned>(r));
        auto sample = std::make_unique<CSoundSample>();
        if (PrepareSpectrum(sample.get(), values.data(), 4096, kDigit) != S_OK) {
            state.SkipWithError("PrepareSpectrum failed");
            return;
        }
        detector.AddPreparedSample(std::move(sample));
    }
    detector.SetReportReceiver(&receiver);
    detector.SetLagsPerReport(1024);
    detector.SetReportPerSample(perSample);
    detector.BeginRecordingRun();

    auto live = Noise(kPeriods * kPeriodBytes / 2, 0.3, 2);
    for (std::size_t i = 0; i < reference.size(); ++i) live[20000 + i] += 0.5 * reference[i];
    const auto bytes = Pcm16(live);

    for (auto _ : state) {
        for (std::size_t p = 0; p < kPeriods; ++p) {
            detector.ProcessBlock(bytes.data() + p * kPeriodBytes,
                                  static_cast<std::int32_t>(kPeriodBytes));
        }
    }
    const double audioSeconds = static_cast<double>(kPeriods * kPeriodBytes / 2) / kRate;
    state.counters["realtime"] = benchmark::Counter(
        audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Analysis(benchmark::State& state) {
    Analyse(state, 1, false);
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

void BM_References(benchmark::State& state) {
    Analyse(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_References)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// One forward and state.range(0) inverse transforms per interval (1: the plain yardstick).
void BM_FftwYardstick(benchmark::State& state) {
    const auto inverses = static_cast<int>(state.range(0));
    const int n = 2 << kDigit;
    fftw_complex* a = fftw_alloc_complex(n);
    fftw_complex* b = fftw_alloc_complex(n);
    fftw_plan forward = fftw_plan_dft_1d(n, a, b, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan back = fftw_plan_dft_1d(n, b, a, FFTW_FORWARD, FFTW_ESTIMATE);
    const auto values = Noise(static_cast<std::size_t>(n), 0.5, 3);
    const std::size_t intervals = kPeriods * kPeriodBytes / 2 / (1u << kDigit);
    for (auto _ : state) {
        for (std::size_t i = 0; i < intervals; ++i) {
            for (int j = 0; j < n; ++j) {
                a[j][0] = values[static_cast<std::size_t>(j)];
                a[j][1] = 0.0;
            }
            fftw_execute(forward);
            for (int k = 0; k < inverses; ++k) fftw_execute(back);
            benchmark::DoNotOptimize(a[1][0]);
        }
    }
    const double audioSeconds = static_cast<double>(kPeriods * kPeriodBytes / 2) / kRate;
    state.counters["realtime"] = benchmark::Counter(
        audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(back);
    fftw_free(a);
    fftw_free(b);
}
BENCHMARK(BM_FftwYardstick)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
