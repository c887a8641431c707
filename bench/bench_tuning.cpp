// What scoring against annotations adds to a scan of one hour of audio (8000 Hz,
// AnalysisDigit 12, 1024 samples per pixel, 28,125 reports). The yardstick in the same
// run is the scan itself: the detector over the hour in 4096-byte periods, its reports
// folded into events by CScanSession. Measured besides: the tuning sink keeping each
// report's maximum and the events for an hour, and the sink's Finish on a scanned hour
// (the scores at the run's threshold, the sweep of thresholds 1 to 100 from the kept
// maxima, its check against the run, the recommendations and the summary). The program ends by
// printing what the last two add, as a share of the scan's CPU time; the aim is under 5 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "detector/signal_detector.h"
#include "samples/sample_loader.h"
#include "scan/scan_session.h"
#include "tuning/tuning_sink.h"
#include "workflow/detection_run.h"

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kDigit = 12;
constexpr std::int32_t kLagsPerReport = 1024;
constexpr std::size_t kPeriodBytes = 4096;
constexpr std::uint32_t kSeconds = 3600;
constexpr std::size_t kReferenceLength = 4096;

std::vector<double> Noise(std::size_t count, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> values(count);
    for (double& v : values) v = dist(rng);
    return values;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The hour, made once: noise loud enough to be evaluated, the reference every 30 s at
// one of six gains, and a burst of other noise every 30 s between them.
struct Hour {
    std::string folder;
    std::string recording;  // the hour as a WAVE file (the tuning sink measures its length)
    std::string labels;     // an Audacity label per reference
    std::vector<double> reference;
    std::vector<std::uint8_t> pcm;  // 16-bit mono at kRate, as the detector is fed

    Hour() {
        char pattern[] = "/tmp/brimlock-bench-tuning-XXXXXX";
        folder = ::mkdtemp(pattern);
        recording = folder + "/hour.wav";
        labels = folder + "/hour.txt";
        reference = Noise(kReferenceLength, 0.8, 1);
        std::vector<double> audio = Noise(static_cast<std::size_t>(kSeconds) * kRate, 0.12, 2);
        const std::vector<double> other = Noise(kReferenceLength, 0.8, 3);
        const double gains[] = {0.6, 0.3, 0.15, 0.1, 0.06, 0.04};
        std::ofstream label(labels);
        for (std::uint32_t s = 10, k = 0; s + 30 < kSeconds; s += 30, ++k) {
            const std::size_t at = static_cast<std::size_t>(s) * kRate;
            for (std::size_t i = 0; i < kReferenceLength; ++i) {
                audio[at + i] += gains[k % 6] * reference[i];
                audio[at + 15 * kRate + i] += 0.4 * other[i];
            }
            label << s << "\t" << s + 0.5 << "\tcall\n";
        }
        for (const double v : audio) {
            const auto sample =
                static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            PutLe(pcm, static_cast<std::uint16_t>(sample), 2);
        }
        std::vector<std::uint8_t> header;
        for (const char c : std::string("RIFF")) header.push_back(static_cast<std::uint8_t>(c));
        PutLe(header, static_cast<std::uint32_t>(36 + pcm.size()), 4);
        for (const char c : std::string("WAVEfmt ")) header.push_back(static_cast<std::uint8_t>(c));
        PutLe(header, 16, 4);
        PutLe(header, 1, 2);  // integer PCM
        PutLe(header, 1, 2);  // mono
        PutLe(header, kRate, 4);
        PutLe(header, kRate * 2, 4);
        PutLe(header, 2, 2);
        PutLe(header, 16, 2);
        for (const char c : std::string("data")) header.push_back(static_cast<std::uint8_t>(c));
        PutLe(header, static_cast<std::uint32_t>(pcm.size()), 4);
        std::ofstream wav(recording, std::ios::binary);
        wav.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        wav.write(reinterpret_cast<const char*>(pcm.data()),
                  static_cast<std::streamsize>(pcm.size()));
    }
    ~Hour() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Hour& TheHour() {
    static const Hour hour;
    return hour;
}

DetectorParameters Parameters() {
    DetectorParameters p;
    p.sampleRate = static_cast<std::int32_t>(kRate);
    p.analysisDigit = static_cast<std::int32_t>(kDigit);
    p.samplesPerPixel = kLagsPerReport;
    p.threshold = 30;
    return p;
}

// Scans the hour through a session with the given sinks, as brimlock-scan does.
void ScanHour(const std::vector<IScanSink*>& sinks) {
    const Hour& hour = TheHour();
    const DetectorParameters p = Parameters();
    CSignalDetector detector(nullptr);
    ApplyDetectorParameters(detector, p);
    auto sample = std::make_unique<CSoundSample>();
    PrepareSpectrum(sample.get(), hour.reference.data(), kReferenceLength, kDigit);
    detector.SelectRecordingInput();
    detector.AddPreparedSample(std::move(sample));
    detector.SetLagsPerReport(kLagsPerReport);
    CScanSession session(sinks);
    detector.SetReportReceiver(&session);
    detector.BeginRecordingRun();
    session.BeginSource(ScanSource{hour.recording, false, false, p}, 0);
    for (std::size_t at = 0; at < hour.pcm.size(); at += kPeriodBytes) {
        const std::size_t size = std::min(kPeriodBytes, hour.pcm.size() - at);
        detector.ProcessBlock(hour.pcm.data() + at, static_cast<std::int32_t>(size));
    }
    session.EndSource(kSeconds);
}

std::unique_ptr<CTuningSink> MakeSink(std::FILE* out) {
    TuningOptions options;
    options.truthPath = TheHour().labels;
    std::string error;
    auto sink =
        CTuningSink::Create(options, {TheHour().recording}, Parameters(), false, out, &error);
    if (!sink) std::fprintf(stderr, "bench_tuning: %s\n", error.c_str());
    return sink;
}

void BM_ScanHour(benchmark::State& state) {
    TheHour();
    for (auto _ : state) ScanHour({});
}
BENCHMARK(BM_ScanHour)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sink's share of a scan: an hour of reports (and an event every 15 s) handed to it
// as the session hands them, timed apart from the analysis so the small cost is not
// lost in the scan's own variation.
void BM_KeepHourOfReports(benchmark::State& state) {
    const DetectorParameters p = Parameters();
    const std::uint64_t reports = static_cast<std::uint64_t>(kSeconds) * kRate / kLagsPerReport;
    std::FILE* sinkOut = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CTuningSink> sink = MakeSink(sinkOut);
        state.ResumeTiming();
        sink->BeginSource(ScanSource{TheHour().recording, false, false, p});
        ScanReport r;
        for (r.index = 0; r.index < reports; ++r.index) {
            r.positionSeconds = ReportPositionSeconds(r.index, kLagsPerReport, kRate);
            r.report.maxSimilarity = static_cast<double>(r.index % 100) / 100.0;
            sink->OnReport(r);
            if (r.index % 117 == 0)
                sink->OnEvent(DetectionEvent{r.index, 1, r.positionSeconds, 0.5, 0});
        }
        sink->EndSource(kSeconds);
        benchmark::DoNotOptimize(sink.get());
    }
    std::fclose(sinkOut);
}
BENCHMARK(BM_KeepHourOfReports)->Unit(benchmark::kMillisecond);

void BM_SweepAndRecommendHour(benchmark::State& state) {
    std::FILE* sinkOut = std::fopen("/dev/null", "w");
    std::unique_ptr<CTuningSink> sink = MakeSink(sinkOut);
    ScanHour({sink.get()});
    std::string error;
    for (auto _ : state) {
        if (!sink->Finish(&error)) state.SkipWithError(error.c_str());
    }
    std::fclose(sinkOut);
}
BENCHMARK(BM_SweepAndRecommendHour)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration (ms) for the closing ratio: on a shared
// machine it varies less than the wall-clock time.

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double scan = reporter.Time("BM_ScanHour/");
    const double keeping = reporter.Time("BM_KeepHourOfReports");
    const double sweep = reporter.Time("BM_SweepAndRecommendHour");
    if (std::isfinite(scan) && std::isfinite(keeping) && std::isfinite(sweep)) {
        std::printf(
            "one hour, CPU time: scan %.0f ms; keeping the maxima %.3f ms (%.3f %%), the sweep and "
            "the recommendations %.2f ms (%.2f %%); together %.2f %% of the scan (aim: under 5 "
            "%%)\n",
            scan, keeping, 100.0 * keeping / scan, sweep, 100.0 * sweep / scan,
            100.0 * (keeping + sweep) / scan);
    }
    benchmark::Shutdown();
    return 0;
}
