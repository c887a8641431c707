// brimlock-scan's scan of an hour on one thread and on two (RunScanPlan, as the program
// runs it), wall-clock time, in the same run: the ratio is what --jobs 2 gains on this
// machine. The yardstick is two one-thread scans of the hour side by side, sharing
// nothing: twice the one-thread time over theirs is what two threads can gain here at
// all (shared caches, clocks and virtual CPUs keep it below 2). The hour is 8000 Hz
// 16-bit mono noise with the reference every five minutes, written once to a
// temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_reporter.h"
#include "scan/run_scan_plan.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "workflow/detection_run.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 3600;

void WriteWav(const std::string& path, const std::vector<std::int16_t>& values) {
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
    const auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(values.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(values.data()), bytes);
}

// The reference and the hour, made once.
struct Material {
    std::string folder;
    std::string reference;
    std::string hour;

    Material() {
        char pattern[] = "/tmp/bench-jobs-XXXXXX";
        folder = mkdtemp(pattern);
        // The reference: smoothed noise (a little low-passed, as sounds are); the hour:
        // quiet noise with it added every five minutes.
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> full(-32768, 32767);
        std::vector<std::int16_t> sound(2400);
        int previous = 0;
        for (auto& v : sound) {
            previous = (previous + full(rng)) / 2;
            v = static_cast<std::int16_t>(previous);
        }
        std::vector<std::int16_t> audio(static_cast<std::size_t>(kSeconds) * kRate);
        for (auto& v : audio) v = static_cast<std::int16_t>(full(rng) / 8);
        for (int minute = 2; minute < 60; minute += 5) {
            const auto at = static_cast<std::size_t>(minute) * 60 * kRate;
            for (std::size_t i = 0; i < sound.size(); ++i) {
                audio[at + i] = static_cast<std::int16_t>(audio[at + i] + sound[i] / 2);
            }
        }
        reference = folder + "/ref.wav";
        hour = folder + "/hour.wav";
        WriteWav(reference, sound);
        WriteWav(hour, audio);
    }
    ~Material() { std::filesystem::remove_all(folder); }
};

const Material& TheMaterial() {
    static const Material material;
    return material;
}

// The plan of brimlock-scan with the reference on the hour, and the reference prepared;
// false (the benchmark skipped) when it cannot be.
bool HourPlan(benchmark::State& state, ScanPlan* plan, CScanReferences* references) {
    const Material& m = TheMaterial();
    plan->parameters.samplePath = m.reference;
    plan->recordings = {m.hour};
    plan->listedRecordings = 1;
    std::string error;
    if (references->Prepare({m.reference}, &error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

// One scan of the hour as brimlock-scan --jobs `jobs` runs it; empty, or what failed.
std::string ScanOnce(const ScanPlan& plan, const CScanReferences& references, unsigned jobs) {
    std::string error;
    CSignalDetector detector(nullptr);
    if (!references.Load(detector, plan.parameters, RunInput::Recording, &error)) return error;
    CScanSession session({});
    const std::optional<int> status =
        RunScanPlan(plan, references, jobs, detector, session, false, 0, [](const std::string&) {});
    return status && *status == 0 ? "" : "the hour's scan failed or found nothing";
}

void BM_ScanHour(benchmark::State& state) {
    const auto jobs = static_cast<unsigned>(state.range(0));
    ScanPlan plan;
    CScanReferences references;
    if (!HourPlan(state, &plan, &references)) return;
    for (auto _ : state) {
        const std::string error = ScanOnce(plan, references, jobs);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanHour)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The yardstick: two threads, each scanning the hour on one thread.
void BM_TwoHoursSideBySide(benchmark::State& state) {
    ScanPlan plan;
    CScanReferences references;
    if (!HourPlan(state, &plan, &references)) return;
    for (auto _ : state) {
        std::string other;
        std::thread second([&] { other = ScanOnce(plan, references, 1); });
        const std::string error = ScanOnce(plan, references, 1);
        second.join();
        if (!error.empty() || !other.empty()) {
            state.SkipWithError(error.empty() ? other.c_str() : error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_TwoHoursSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The repetitions of the three take turns, so that a change in the machine's load
    // during the run weighs on each alike (a flag given on the command line wins).
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double one = reporter.RealTime("BM_ScanHour/1/repeats:5/real_time_median");
    const double two = reporter.RealTime("BM_ScanHour/2/repeats:5/real_time_median");
    const double pair = reporter.RealTime("BM_TwoHoursSideBySide/repeats:5/real_time_median");
    if (std::isfinite(one) && std::isfinite(two)) {
        std::printf("an hour, wall-clock medians: --jobs 1 %.0f ms, --jobs 2 %.0f ms: %.2fx\n", one,
                    two, one / two);
    }
    if (std::isfinite(one) && std::isfinite(pair) && std::isfinite(two)) {
        std::printf(
            "two one-thread scans side by side: %.0f ms, so two threads gain at most %.2fx here; "
            "--jobs 2 reaches %.0f %% of that\n",
            pair, 2 * one / pair, 100.0 * (one / two) / (2 * one / pair));
    }
    benchmark::Shutdown();
    return 0;
}
