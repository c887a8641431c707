// A plan scanned on one thread (ScanRecordings with the caller's detector) and on
// several (CParallelScan) hands the session's sinks the same calls, and both say the
// same failures and end with the same exit status.
#include "scan/run_scan_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scan/recording_end.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"
#include "workflow/detection_run.h"

namespace {

// Everything a session hands its outputs, as lines (similarities as bit patterns).
class CLineSink : public IScanSink {
public:
    // Each call becomes one line in call order, so comparing the vectors also compares the order
    // of calls.
    void BeginSource(const ScanSource& source) override { lines.push_back("begin " + source.name); }
    void OnReport(const ScanReport& r) override {
        std::uint64_t bits = 0;
        // The double's bits are copied whole, so the runs must agree exactly; to_string would
        // round to six decimals.
        std::memcpy(&bits, &r.report.maxSimilarity, sizeof bits);
        lines.push_back("report " + std::to_string(r.index) + " " + std::to_string(bits) + " " +
                        std::to_string(r.report.detected));
    }
    void OnEvent(const DetectionEvent& e) override {
        lines.push_back("event " + std::to_string(e.positionSeconds) + " " +
                        std::to_string(e.onsetLag));
    }
    void EndSource(double seconds) override { lines.push_back("end " + std::to_string(seconds)); }
    std::vector<std::string> lines;
};

struct Outcome {
    std::vector<std::string> lines;
    std::vector<std::string> failures;
    // Stays -1 when RunScanPlan returns no status.
    int status = -1;
};

// Builds fresh references, a fresh detector and a fresh sink on each call, so runs with different
// job counts share no state. jobs is the thread count handed to RunScanPlan.
Outcome Scan(const ScanPlan& plan, const std::string& referencePath, unsigned jobs) {
    Outcome outcome;
    CScanReferences references;
    std::string error;
    EXPECT_TRUE(references.Prepare({referencePath}, &error)) << error;
    // Recordings are read from files here, so the detector gets no capture system.
    CSignalDetector detector(nullptr);
    EXPECT_TRUE(references.Load(detector, plan.parameters, RunInput::Recording, &error)) << error;
    CLineSink sink;
    CScanSession session({&sink});
    // Failures are collected in the order they are told, so the one-thread and several-thread
    // lists can be compared whole.
    const std::optional<int> status =
        RunScanPlan(plan, references, jobs, detector, session, false, 0,
                    [&](const std::string& message) { outcome.failures.push_back(message); });
    EXPECT_TRUE(status.has_value());
    outcome.status = status.value_or(-1);
    outcome.lines = sink.lines;
    return outcome;
}

TEST(RunScanPlan, OneThreadAndSeveralGiveTheSameCalls) {
    wavtest::TempDir dir("brimlock-run-plan-");
    CLcgNoise noise(11);
    std::vector<std::int16_t> reference(4096);
    int previous = 0;
    for (auto& v : reference) {
        // Averaging with the previous value pulls each sample halfway toward the new noise value,
        // which smooths the reference.
        previous = (previous + noise.Next16()) / 2;  // a little smoothing
        v = static_cast<std::int16_t>(previous);
    }
    std::vector<std::int16_t> recording(60000);
    // Quiet noise at one sixteenth of the range, with the reference added at half strength at
    // samples 9000 and 41000. The copies end at 13096 and 45096, so they neither overlap nor run
    // past 60000.
    for (auto& v : recording) v = static_cast<std::int16_t>(noise.Next16() / 16);
    for (std::size_t at : {9000u, 41000u}) {
        for (std::size_t i = 0; i < reference.size(); ++i) recording[at + i] += reference[i] / 2;
    }
    const std::string ref = dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, reference));
    const std::string rec = dir.Write("rec.wav", wavtest::Pcm16Wav(8000, 1, recording));

    ScanPlan plan;
    plan.parameters.samplePath = ref;
    plan.parameters.analysisDigit = 12;
    const struct {
        std::vector<std::string> recordings;
        int status;
        std::size_t failures;
    } cases[] = {
        {{rec}, kExitDetected, 0},
        // A recording that cannot be opened is told and skipped; the next is scanned.
        {{rec, dir.Path() + "/missing.wav", rec}, kExitError, 1},
    };
    for (const auto& c : cases) {
        plan.recordings = c.recordings;
        // Every listed recording is in the plan here.
        plan.listedRecordings = c.recordings.size();
        const Outcome one = Scan(plan, ref, 1);
        EXPECT_EQ(one.status, c.status);
        ASSERT_EQ(one.failures.size(), c.failures);
        if (c.failures > 0) {
            // The message names the file that failed.
            EXPECT_NE(one.failures[0].find("missing.wav: "), std::string::npos);
        }
        // The one-thread run must begin the recording and report at least one event. The
        // several-thread runs are then compared to it line for line.
        EXPECT_NE(std::find(one.lines.begin(), one.lines.end(), "begin " + rec), one.lines.end());
        EXPECT_NE(std::find_if(one.lines.begin(), one.lines.end(),
                               [](const std::string& l) { return l.rfind("event ", 0) == 0; }),
                  one.lines.end());
        // Two and three threads, each against the same one-thread outcome.
        for (const unsigned jobs : {2u, 3u}) {
            const Outcome several = Scan(plan, ref, jobs);
            EXPECT_EQ(several.status, one.status) << jobs;
            EXPECT_EQ(several.failures, one.failures) << jobs;
            EXPECT_EQ(several.lines, one.lines) << jobs;
        }
    }
}

}  // namespace
