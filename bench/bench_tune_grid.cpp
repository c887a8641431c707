// A 4 x 4 grid (low frequency x power recalculation rate) over an hour of recordings
// (four of 15 minutes) against its yardstick in the same run: the 16 points as 16
// separate --truth runs (references prepared, annotations read, scanned, scored and
// reported each time). Both scan on one thread, so CPU time compares them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "scan/run_scan_plan.h"
#include "scan/scan_session.h"
#include "tuning/grid_option.h"
#include "tuning/tune_grid.h"
#include "tuning/tuning_sink.h"
#include "workflow/detection_run.h"

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr int kRecordings = 4;
constexpr int kSecondsEach = 900;  // four of them: an hour
// 2400 samples at 8000 Hz are 0.3 s, the span each CSV row gives a reference (start to start.3).
constexpr std::size_t kReferenceLength = 2400;
// Four values for each of two parameters give the 4 x 4 = 16 points that the yardstick runs one by
// one.
const std::vector<std::string> kGrid = {"low-frequency=0,75,150,300",
                                        "power-recalc-rate=25,50,100,200"};

void WriteWav(const std::string& path, const std::vector<double>& v) {
    std::vector<std::int16_t> pcm(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The upper clamp keeps the product inside int16: 0.99997 * 32768 = 32767.02 rounds to
        // 32767, and -1.0 gives -32768.
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(v[i], -1.0, 0.99997) * 32768.0));
    }
    // Four little-endian bytes, as the RIFF header's 32-bit fields are stored.
    const auto u32 = [](std::uint32_t x) {
        return std::string{static_cast<char>(x), static_cast<char>(x >> 8),
                           static_cast<char>(x >> 16), static_cast<char>(x >> 24)};
    };
    // Two bytes per 16-bit mono sample; 36 + bytes is the RIFF size, the 44-byte header less its
    // first 8 bytes.
    const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::string header = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16);
    // Format code 1 (integer PCM), one channel, the rate, the byte rate (rate x 2), block align 2
    // and 16 bits.
    header += std::string{1, 0, 1, 0} + u32(kRate) + u32(kRate * 2) + std::string{2, 0, 16, 0};
    header += "data" + u32(bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(bytes));
}

// The reference every 30 s in noise loud enough to be evaluated, annotated in one CSV.
struct Material {
    std::string folder, reference, truth;
    std::vector<std::string> recordings;

    Material() {
        // The process id in the folder name keeps concurrent benchmark programs from writing into
        // the same folder.
        folder = (std::filesystem::temp_directory_path() /
                  ("brimlock-bench-grid-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        // A fixed seed makes every run write the same reference, noise and gains.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        std::vector<double> ref(kReferenceLength);
        for (auto& s : ref) s = 0.4 * d(rng);
        reference = folder + "/ref.wav";
        WriteWav(reference, ref);
        std::string csv = "file,start,end,label\n";
        for (int r = 0; r < kRecordings; ++r) {
            const std::string name = "r" + std::to_string(r) + ".wav";
            std::vector<double> v(static_cast<std::size_t>(kSecondsEach) * kRate);
            for (auto& s : v) s = 0.12 * d(rng);
            // Insertions start at 10, 40, ..., 880 s: 30 per recording, 120 annotations in all.
            // Because at + 1 < 900, each 0.3 s insertion stays inside the recording.
            for (int at = 10; at + 1 < kSecondsEach; at += 30) {
                // The integer at / 30 counts insertions, so the gain steps 0.10, 0.15, ... 0.45
                // and then repeats every eight insertions.
                const double gain = 0.1 + 0.05 * (at / 30 % 8);
                for (std::size_t i = 0; i < ref.size(); ++i) {
                    v[static_cast<std::size_t>(at) * kRate + i] += gain * ref[i];
                }
                csv += name + "," + std::to_string(at) + "," + std::to_string(at) + ".3,ref\n";
            }
            recordings.push_back(folder + "/" + name);
            WriteWav(recordings.back(), v);
        }
        truth = folder + "/truth.csv";
        // The temporary stream is closed at the end of this statement, so the CSV is complete
        // before any benchmark reads it.
        std::ofstream(truth) << csv;
    }
    ~Material() {
        std::error_code ignored;
        // The error_code overload lets a failed removal at exit pass without throwing.
        std::filesystem::remove_all(folder, ignored);
    }
};

const Material& TheMaterial() {
    // It is built on the first call only; main makes that call before the benchmarks run, so
    // writing the files is never timed.
    static const Material material;
    return material;
}

DetectorParameters Base() {
    // Both benchmarks start each point from these same base parameters; only the grid's two
    // parameters vary.
    DetectorParameters p;
    p.threshold = 30;
    return p;
}

void BM_Grid4x4(benchmark::State& state) {
    const Material& m = TheMaterial();
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        TuneGridInput in;
        in.base = Base();
        in.recordings = m.recordings;
        in.references = {m.reference};
        in.options.truthPath = m.truth;
        in.options.grid = kGrid;
        std::string error;
        auto grid = CTuneGrid::Create(in, &error);
        // When Create fails, grid is null and the run is skipped with Create's message.
        if (!grid || !grid->Run(out, &error)) state.SkipWithError(error.c_str());
    }
    std::fclose(out);
}
// One iteration only: each pass scans the full hour for every point.
BENCHMARK(BM_Grid4x4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The yardstick: each point as a run of its own, as brimlock-scan --truth runs it.
void BM_SixteenSeparateRuns(benchmark::State& state) {
    const Material& m = TheMaterial();
    ParameterGrid grid;
    std::string error;
    if (!ParseGrid(kGrid, &grid, &error)) state.SkipWithError(error.c_str());
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        for (std::size_t i = 0; i < grid.Size(); ++i) {
            // Point i of the grid applied to the base parameters, as the grid run would use it.
            const DetectorParameters p = grid.At(Base(), i);
            // Fresh references, detector and sink for each point, so every point pays for
            // preparing the reference and reading the annotations, as a separate run does.
            CScanReferences references;
            CSignalDetector detector(nullptr);
            TuningOptions options;
            options.truthPath = m.truth;
            std::unique_ptr<CTuningSink> sink;
            if (!references.Prepare({m.reference}, &error) ||
                !references.Load(detector, p, RunInput::Recording, &error) ||
                !(sink = CTuningSink::Create(options, m.recordings, p, false, out, &error))) {
                state.SkipWithError(error.c_str());
                // The first failure ends this iteration's point loop.
                break;
            }
            CScanSession session({sink.get()});
            ScanPlan plan;
            plan.parameters = p;
            plan.recordings = m.recordings;
            plan.listedRecordings = m.recordings.size();
            RunScanPlan(plan, references, 1, detector, session, false, 0,
                        [](const std::string&) {});
            std::vector<std::string> failures;
            // The failures are collected but not judged here; the cost of Finish is what counts.
            session.Finish(&failures);
        }
    }
    std::fclose(out);
}
BENCHMARK(BM_SixteenSeparateRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Building the material here keeps its writing out of the first benchmark's time.
    TheMaterial();
    CBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // NaN when a filter left the benchmark out; the isfinite check below then skips the ratio.
    const double grid = reporter.Time("BM_Grid4x4");
    const double separate = reporter.Time("BM_SixteenSeparateRuns");
    if (std::isfinite(grid) && std::isfinite(separate)) {
        std::printf(
            "a 4 x 4 grid over an hour, CPU time: %.0f ms; 16 separate runs %.0f ms; ratio "
            "%.3f (aim: at most 1)\n",
            grid, separate, grid / separate);
    }
    benchmark::Shutdown();
    return 0;
}
