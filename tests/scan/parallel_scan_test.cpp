// Scanning on several threads must give exactly the reports of one detector reading the
// recordings from start to end: cut points that fall at full power sums and report
// boundaries, the high-pass carried across each cut, parts handed back in order. Each
// case scans recordings long enough for two cuts and an odd tail (the shortest exact
// parts are used, so even long parts are exercised in short recordings), a second
// recording at another rate in stereo, and one that cannot be opened.
#include "scan/parallel_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "recording/recording_stream.h"
#include "scan/chunk_plan.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"
#include "workflow/detection_run.h"

namespace {

std::vector<std::int16_t> ReferenceSound(std::uint32_t seed = 7) {
    CLcgNoise noise(seed);
    std::vector<std::int16_t> v(2400);
    int previous = 0;
    for (auto& s : v) {
        previous = (previous + noise.Next16()) / 2;  // a little smoothing
        s = static_cast<std::int16_t>(previous);
    }
    return v;
}

// Quiet noise of `count` values with the reference added every `spacing` values from
// `first`, and a full-scale click every 7919 values (power steps right at cuts).
std::vector<std::int16_t> Recording(std::size_t count, const std::vector<std::int16_t>& reference,
                                    std::size_t first, std::size_t spacing, std::uint32_t seed) {
    CLcgNoise noise(seed);
    std::vector<int> v(count);
    for (int& s : v) s = noise.Next16() / 8;
    for (std::size_t at = first; at < count; at += spacing) {
        for (std::size_t i = 0; i < reference.size() && at + i < count; ++i) {
            v[at + i] += reference[i] / 2;
        }
    }
    for (std::size_t at = 5000; at < count; at += 7919) v[at] = 32767;
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(std::clamp(v[i], -32768, 32767));
    }
    return out;
}

// One thing a session hands its outputs: a source's start or end, or a report with its
// fields as bit patterns (so rounding differences show).
struct Seen {
    std::string source;  // "begin NAME" or "end SECONDS"; empty for a report
    std::size_t reference = 0;
    std::uint64_t index = 0;
    std::uint64_t bits[3] = {};  // minimum and maximum similarity, input peak
    std::int32_t detected = 0;
    std::int32_t weak = 0;
    std::int64_t peakLag = -1;
    bool operator==(const Seen&) const = default;
};

Seen Fields(std::size_t reference, std::uint64_t index, const DetectionReport& r) {
    Seen seen;
    seen.reference = reference;
    seen.index = index;
    std::memcpy(&seen.bits[0], &r.minSimilarity, 8);
    std::memcpy(&seen.bits[1], &r.maxSimilarity, 8);
    std::memcpy(&seen.bits[2], &r.inputPeak, 8);
    seen.detected = r.detected;
    seen.weak = r.weak;
    seen.peakLag = r.peakLag;
    return seen;
}

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.source << " " << s.reference << " " << s.index << " " << s.bits[0] << " "
               << s.bits[1] << " " << s.bits[2] << " " << s.detected << " " << s.weak << " "
               << s.peakLag;
}

// Everything a session hands its outputs, as text.
class CListSink : public IScanSink {
public:
    void BeginSource(const ScanSource& source) override {
        list.push_back({"begin " + source.name});
    }
    void OnReport(const ScanReport& report) override {
        list.push_back(Fields(report.reference, report.index, report.report));
    }
    void EndSource(double seconds) override { list.push_back({"end " + std::to_string(seconds)}); }
    std::vector<Seen> list;
};

// Reports in order from one detector, one report counter per recording and reference.
class CListReceiver : public IReportReceiver {
public:
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override {
        const auto reference = static_cast<std::size_t>(sampleIndex);
        list.push_back(Fields(reference, m_index[reference]++, *report));
        detected[reference] += report->detected;
    }
    void Restart() { m_index.clear(); }
    std::vector<Seen> list;
    std::map<std::size_t, int> detected;  // detected reports per reference

private:
    std::map<std::size_t, std::uint64_t> m_index;
};

CScanReferences References(const std::vector<std::string>& paths) {
    CScanReferences references;
    std::string error;
    EXPECT_TRUE(references.Prepare(paths, &error)) << error;
    return references;
}

// The scan of one detector: each recording from a fresh set-up, read to its end.
std::vector<Seen> ScanWhole(const ScanPlan& o, const std::vector<std::string>& referencePaths,
                            std::map<std::size_t, int>* detected) {
    CSignalDetector detector(nullptr);
    CListReceiver receiver;
    detector.SetReportReceiver(&receiver);
    const DetectorParameters& p = o.parameters;
    const CScanReferences references = References(referencePaths);
    std::vector<std::uint8_t> period(4096);
    for (const std::string& path : o.recordings) {
        std::string error;
        EXPECT_TRUE(references.Load(detector, p, RunInput::Recording, &error)) << error;
        CRecordingStream stream;
        if (!stream.Open(path, static_cast<std::uint32_t>(p.sampleRate),
                         static_cast<std::uint32_t>(p.lowPassFilterSize), o.channel, &error)) {
            continue;
        }
        StartDetectionRun(detector, RunInput::Recording);
        receiver.Restart();
        receiver.list.push_back({"begin " + path});
        std::uint64_t delivered = 0;
        std::size_t got = 0;
        while (stream.Read(period.data(), period.size(), &got, &error) && got > 0) {
            delivered += got;
            detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
        }
        receiver.list.push_back(
            {"end " + std::to_string(static_cast<double>(delivered / 2) / p.sampleRate)});
    }
    *detected = receiver.detected;
    return receiver.list;
}

struct ParallelRun {
    std::vector<Seen> seen;
    int status = -1;
    std::vector<std::string> failures;
};

ParallelRun ScanParallel(const ScanPlan& o, const std::vector<std::string>& referencePaths,
                         unsigned jobs, std::uint64_t partSamples) {
    ParallelRun run;
    std::string error;
    const CScanReferences references = References(referencePaths);
    CParallelScan scan(o, references, jobs, &error, partSamples);
    EXPECT_TRUE(scan.Ready()) << error;
    CListSink sink;
    CScanSession session({&sink});
    CScanProgress progress(false);
    run.status = scan.Run(session, progress, 0,
                          [&](const std::string& message) { run.failures.push_back(message); });
    run.seen = sink.list;
    return run;
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The sanitizers' runtimes slow the analysis tenfold and more: their builds check the
// hand-over between threads on the cases with the shorter parts only.
constexpr std::uint64_t kLongestPart = std::uint64_t{1} << 16;
constexpr unsigned kJobCounts[] = {2, 3};
#else
constexpr std::uint64_t kLongestPart = std::uint64_t{1} << 23;
constexpr unsigned kJobCounts[] = {2, 3, 8};
#endif

TEST(ParallelScan, EveryJobCountGivesTheReportsOfOneDetector) {
    wavtest::TempDir dir("brimlock-parallel-");
    const std::vector<std::int16_t> reference = ReferenceSound();
    const std::string referencePath = dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, reference));
    // At 11025 Hz in stereo: converted on the way in, the first channel scanned.
    const std::vector<std::int16_t> left = Recording(80001, reference, 3000, 40000, 31);
    const std::vector<std::int16_t> right(left.size(), 0);
    const std::string stereo =
        dir.Write("stereo.wav", wavtest::Pcm16Wav(11025, 2, wavtest::Interleave(left, right)));

    for (const int digit : {8, 12, 14}) {
        for (const int recalc : {0, 1, 100}) {
            for (const int perReport : {1, 1024, 5000}) {
                ScanPlan o;
                DetectorParameters& p = o.parameters;
                p.analysisDigit = digit;
                p.powerRecalcRate = recalc;
                p.samplesPerPixel = perReport;
                p.threshold = 40;
                const std::uint32_t n = 1u << digit;
                // The shortest exact part, or a recording that is scanned whole.
                std::uint64_t part = ChunkSamples(
                    ChunkPlanInput{static_cast<std::uint32_t>(digit), recalc, perReport, n}, 1,
                    std::uint64_t{1} << 23);
                // One report per lag over millions of samples adds time and no case: the
                // parts are those of 1024 per report.
                if (perReport == 1 && part > (1u << 19)) continue;
                if (part > kLongestPart) continue;
                const std::size_t length = std::max<std::size_t>(
                    part > 0 ? static_cast<std::size_t>(2 * part + 3 * n / 2 + 333) : 0, 50001);
                const std::string mono = dir.Write(
                    "mono.wav",
                    wavtest::Pcm16Wav(8000, 1, Recording(length, reference, 1000, length / 5, 41)));
                o.recordings = {mono, dir.File("missing.wav"), stereo};
                o.listedRecordings = o.recordings.size();

                std::map<std::size_t, int> detected;
                const std::vector<Seen> whole = ScanWhole(o, {referencePath}, &detected);
                EXPECT_GT(detected[0], 0) << "the reference should be found: digit " << digit
                                          << ", recalc " << recalc << ", per report " << perReport;
                for (const unsigned jobs : kJobCounts) {
                    SCOPED_TRACE("digit " + std::to_string(digit) + ", recalc " +
                                 std::to_string(recalc) + ", per report " +
                                 std::to_string(perReport) + ", jobs " + std::to_string(jobs));
                    const ParallelRun run = ScanParallel(o, {referencePath}, jobs, 1);
                    ASSERT_EQ(run.seen.size(), whole.size());
                    for (std::size_t i = 0; i < whole.size(); ++i) {
                        ASSERT_EQ(run.seen[i], whole[i]) << "entry " << i;
                    }
                    // The missing recording is named, once, and fails the scan.
                    ASSERT_EQ(run.failures.size(), 1u);
                    EXPECT_NE(run.failures[0].find("missing.wav"), std::string::npos);
                    EXPECT_EQ(run.status, 2);
                }
            }
        }
    }
}

// Two references, each with reports of its own: every part hands back both references'
// reports in the order one detector posts them, and each reference finds its sound.
TEST(ParallelScan, SeveralReferencesGiveTheReportsOfOneDetector) {
    wavtest::TempDir dir("brimlock-parallel-refs-");
    const std::vector<std::int16_t> first = ReferenceSound(7);
    const std::vector<std::int16_t> second = ReferenceSound(8);
    const std::vector<std::string> references = {
        dir.Write("first.wav", wavtest::Pcm16Wav(8000, 1, first)),
        dir.Write("second.wav", wavtest::Pcm16Wav(8000, 1, second))};
    const struct {
        int recalc;
        int perReport;
    } shapes[] = {{1, 1024}, {1, 5000}, {100, 1024}};
    for (const auto [recalc, perReport] : shapes) {
        ScanPlan o;
        DetectorParameters& p = o.parameters;
        p.analysisDigit = 12;
        p.powerRecalcRate = recalc;
        p.samplesPerPixel = perReport;
        p.threshold = 40;
        const std::uint64_t part =
            ChunkSamples(ChunkPlanInput{12, recalc, perReport, 4096}, 1, std::uint64_t{1} << 23);
        ASSERT_GT(part, 0u);
        if (part > kLongestPart) continue;
        const std::size_t length =
            std::max<std::size_t>(static_cast<std::size_t>(3 * part + 777), 60001);
        // The first sound every length/4 values from 1000, the second between them.
        std::vector<std::int16_t> audio = Recording(length, first, 1000, length / 4, 51);
        for (std::size_t at = 1000 + length / 8; at < length; at += length / 4) {
            for (std::size_t i = 0; i < second.size() && at + i < length; ++i) {
                audio[at + i] = static_cast<std::int16_t>(
                    std::clamp(audio[at + i] + second[i] / 2, -32768, 32767));
            }
        }
        o.recordings = {dir.Write("both.wav", wavtest::Pcm16Wav(8000, 1, audio))};
        o.listedRecordings = 1;

        std::map<std::size_t, int> detected;
        const std::vector<Seen> whole = ScanWhole(o, references, &detected);
        EXPECT_GT(detected[0], 0);
        EXPECT_GT(detected[1], 0);
        for (const unsigned jobs : kJobCounts) {
            SCOPED_TRACE("recalc " + std::to_string(recalc) + ", per report " +
                         std::to_string(perReport) + ", jobs " + std::to_string(jobs));
            const ParallelRun run = ScanParallel(o, references, jobs, 1);
            ASSERT_EQ(run.seen.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(run.seen[i], whole[i]) << "entry " << i;
            }
            EXPECT_TRUE(run.failures.empty());
            EXPECT_EQ(run.status, 0);
        }
    }
}

// Recordings the workers read in parts themselves (whole frames at the detection rate:
// a channel of a stereo file, a file shorter than its data chunk announces) and one
// the reader streams (converted from another rate) end as one detector ends them: the
// same reports, the same length, and the shortfall named.
TEST(ParallelScan, PartsReadByTheWorkersEndAsOneDetectorEnds) {
    wavtest::TempDir dir("brimlock-parallel-own-");
    const std::vector<std::int16_t> reference = ReferenceSound();
    const std::string referencePath = dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, reference));
    ScanPlan o;
    DetectorParameters& p = o.parameters;
    p.analysisDigit = 12;
    p.powerRecalcRate = 1;
    p.samplesPerPixel = 1024;
    p.threshold = 40;
    o.channel.index = 1;
    const std::uint64_t part =
        ChunkSamples(ChunkPlanInput{12, 1, 1024, 4096}, 1, std::uint64_t{1} << 23);
    ASSERT_GT(part, 0u);
    const auto length = static_cast<std::size_t>(3 * part + 1234);
    const std::vector<std::int16_t> right = Recording(length, reference, 900, length / 4, 61);
    const std::vector<std::int16_t> left(length, 100);
    const std::string stereo =
        dir.Write("stereo.wav", wavtest::Pcm16Wav(8000, 2, wavtest::Interleave(left, right)));
    const std::string converted =
        dir.Write("converted.wav", wavtest::Pcm16Wav(16000, 2, wavtest::Interleave(left, right)));
    // A data chunk announcing more than there is: the last part and a half are missing.
    const wavtest::Bytes whole = wavtest::Pcm16Wav(8000, 2, wavtest::Interleave(left, right));
    const wavtest::Bytes cutBytes(whole.begin(),
                                  whole.end() - static_cast<std::ptrdiff_t>(3 * part + 3));
    const std::string cut = dir.Write("cut.wav", cutBytes);
    o.recordings = {stereo, cut, converted};
    o.listedRecordings = o.recordings.size();

    std::map<std::size_t, int> detected;
    const std::vector<Seen> one = ScanWhole(o, {referencePath}, &detected);
    EXPECT_GT(detected[0], 0);
    for (const unsigned jobs : kJobCounts) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const ParallelRun run = ScanParallel(o, {referencePath}, jobs, 1);
        ASSERT_EQ(run.seen.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(run.seen[i], one[i]) << "entry " << i;
        }
        ASSERT_EQ(run.failures.size(), 1u);
        EXPECT_NE(run.failures[0].find("cut.wav"), std::string::npos) << run.failures[0];
        EXPECT_NE(run.failures[0].find("the data chunk announces"), std::string::npos)
            << run.failures[0];
        EXPECT_EQ(run.status, 2);
    }
}

}  // namespace
