// What --manifest adds to a scan of a list of 2,000 recordings (2 s each at 8000 Hz,
// AnalysisDigit 12, one thread, the reference hidden in every third). The yardstick in
// the same run is the same list scanned without a manifest, the two scans taken in
// turn. Measured besides: writing
// one manifest line (formatting it and appending it with one write), which is all the
// manifest adds per recording, and reading back a manifest of the 2,000 lines as
// --resume does. The program ends by printing the manifest's share of the list's scan,
// from the two whole scans and from the line's cost; the aim is under 1 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "detector/signal_detector.h"
#include "scan/manifest_reader.h"
#include "scan/manifest_writer.h"
#include "scan/scan_identity.h"
#include "scan/scan_plan.h"
#include "scan/scan_progress.h"
#include "scan/scan_recordings.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::size_t kRecordings = 2000;
constexpr std::uint32_t kRecordingSamples = 2 * kRate;
constexpr std::size_t kReferenceSamples = 2400;  // 0.3 s

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 16-bit mono PCM WAVE file of the samples.
void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    PutLe(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(bytes, 16, 4);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 1, 2);
    PutLe(bytes, kRate, 4);
    PutLe(bytes, 2 * kRate, 4);
    PutLe(bytes, 2, 2);
    PutLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutLe(bytes, dataBytes, 4);
    for (const std::int16_t s : samples) PutLe(bytes, static_cast<std::uint16_t>(s), 2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The list, made once in a temporary folder removed at exit.
struct List {
    std::string folder;
    std::string reference;
    std::vector<std::string> recordings;

    List() {
        char pattern[] = "/tmp/bench-manifest-XXXXXX";
        folder = mkdtemp(pattern);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> loud(-3000.0, 3000.0), quiet(-200.0, 200.0);
        // Noise smoothed over 8 samples (below about 500 Hz), which the detection rate's
        // half-sample interpolation of the reference keeps.
        std::vector<double> raw(kReferenceSamples + 7);
        for (double& v : raw) v = loud(rng);
        std::vector<std::int16_t> ref(kReferenceSamples);
        for (std::size_t i = 0; i < ref.size(); ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < 8; ++j) sum += raw[i + j];
            ref[i] = static_cast<std::int16_t>(sum);
        }
        reference = folder + "/ref.wav";
        WriteWav(reference, ref);
        std::vector<std::int16_t> samples(kRecordingSamples);
        for (std::size_t i = 0; i < kRecordings; ++i) {
            for (auto& s : samples) s = static_cast<std::int16_t>(quiet(rng));
            if (i % 3 == 0) {
                for (std::size_t k = 0; k < ref.size(); ++k) samples[kRate / 2 + k] += ref[k] / 2;
            }
            recordings.push_back(folder + "/rec" + std::to_string(i) + ".wav");
            WriteWav(recordings.back(), samples);
        }
    }
    ~List() { std::filesystem::remove_all(folder); }
};

const List& TheList() {
    static const List list;
    return list;
}

const CScanReferences& References() {
    static const CScanReferences references = [] {
        CScanReferences r;
        std::string error;
        if (!r.Prepare({TheList().reference}, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        return r;
    }();
    return references;
}

ScanPlan Plan() {
    ScanPlan plan;
    plan.parameters.samplePath = TheList().reference;
    plan.recordings = TheList().recordings;
    plan.listedRecordings = plan.recordings.size();
    return plan;
}

ScanIdentity Identity() {
    std::string error;
    const ScanPlan plan = Plan();
    std::optional<ScanIdentity> identity =
        MakeScanIdentity(plan.parameters, plan.channel, References(), &error);
    if (!identity) std::fprintf(stderr, "%s\n", error.c_str());
    return identity.value_or(ScanIdentity{});
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The list scanned on one thread, as brimlock-scan --jobs 1 does; with a manifest
// (written afresh, synced at the end) when withManifest. Returns the thread's CPU
// seconds, the scan's own, which the other processes of a shared machine do not change.
double ScanList(bool withManifest, const ScanIdentity& identity, std::uint64_t* events) {
    const std::string path = TheList().folder + "/manifest.jsonl";
    std::filesystem::remove(path);
    ScanPlan plan = Plan();
    CSignalDetector detector(nullptr);
    CScanSession session({});
    CScanProgress progress(false);
    std::unique_ptr<CManifestWriter> manifest;
    std::string error;
    const double start = ThreadCpuSeconds();
    if (withManifest) {
        manifest = std::make_unique<CManifestWriter>(identity, nullptr);
        if (!manifest->Open(path, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        plan.ledger = manifest.get();
    }
    ScanRecordings(
        plan, References(), detector, session, progress, 0,
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    if (manifest && !manifest->Close(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    *events = session.Events();
    return ThreadCpuSeconds() - start;
}

// The list without and with a manifest in turn, each pair in the other order to the
// last, so drifts of the machine fall on both alike. Counters: the CPU seconds of
// each way over all pairs, and the events found.
void BM_ScanListPairs(benchmark::State& state) {
    const ScanIdentity identity = Identity();
    double without = 0.0, with = 0.0;
    std::uint64_t events = 0;
    bool manifestFirst = false;
    for (auto _ : state) {
        if (manifestFirst) with += ScanList(true, identity, &events);
        without += ScanList(false, identity, &events);
        if (!manifestFirst) with += ScanList(true, identity, &events);
        manifestFirst = !manifestFirst;
    }
    state.counters["without_s"] = without;
    state.counters["with_s"] = with;
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_ScanListPairs)->Unit(benchmark::kMillisecond)->Iterations(6);

// One recording's line: formatted and appended with one write, as the scan's ledger.
void BM_ManifestLine(benchmark::State& state) {
    const std::string path = TheList().folder + "/lines.jsonl";
    std::filesystem::remove(path);
    CManifestWriter manifest(Identity(), nullptr);
    std::string error;
    if (!manifest.Open(path, &error)) state.SkipWithError(error.c_str());
    RecordingOutcome outcome{.path = TheList().recordings.back(),
                             .frames = kRecordingSamples,
                             .sampleRate = static_cast<std::int32_t>(kRate),
                             .events = 1};
    for (auto _ : state) manifest.Record(outcome);
    if (!manifest.Close(&error)) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_ManifestLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --resume's reading of a manifest of the whole list: its lines parsed, the list
// filtered.
void BM_ReadManifestOfList(benchmark::State& state) {
    const std::string path = TheList().folder + "/whole.jsonl";
    const ScanIdentity identity = Identity();
    {
        CManifestWriter manifest(identity, nullptr);
        std::string error;
        manifest.Open(path, &error);
        for (const std::string& recording : TheList().recordings) {
            manifest.Record({.path = recording, .frames = kRecordingSamples, .sampleRate = 8000});
        }
        manifest.Close(&error);
    }
    for (auto _ : state) {
        ManifestContents contents;
        std::string error;
        if (!ReadManifest(path, identity.hash, &contents, &error)) {
            state.SkipWithError(error.c_str());
        }
        const ResumedList left = RemainingRecordings(TheList().recordings, contents);
        benchmark::DoNotOptimize(left.remaining.size());
    }
}
BENCHMARK(BM_ReadManifestOfList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double without = reporter.Counter("BM_ScanListPairs", "without_s");
    const double with = reporter.Counter("BM_ScanListPairs", "with_s");
    const double line = reporter.Time("BM_ManifestLine");        // us
    const double read = reporter.Time("BM_ReadManifestOfList");  // ms
    if (std::isfinite(without) && std::isfinite(with) && std::isfinite(line)) {
        const double pairs = 6.0;
        const double scanMs = 1e3 * without / pairs;  // one scan of the list
        std::printf(
            "%zu recordings of %u s, CPU time: scan %.0f ms without a manifest, %.0f ms with "
            "(%+.2f %%); a line %.2f us, %zu lines %.3f %% of the scan (aim: under 1 %%)",
            kRecordings, kRecordingSamples / kRate, scanMs, 1e3 * with / pairs,
            100.0 * (with / without - 1.0), line, kRecordings,
            100.0 * line * 1e-3 * kRecordings / scanMs);
        if (std::isfinite(read)) {
            std::printf("; --resume reading the manifest back %.2f ms (%.2f %%)", read,
                        100.0 * read / scanMs);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
