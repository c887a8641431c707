#pragma once
// The parts of CParallelScan that its reader (parallel_scan_reader.cpp) and its
// workers and caller (parallel_scan.cpp) share: what goes between the threads, and
// the state they share under one mutex.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/wave_format.h"
#include "detector/signal_detector.h"
#include "dsp/biquad.h"
#include "recording/recording_stream.h"
#include "scan/parallel_scan.h"
#include "scan/recording_end.h"

namespace parallel_scan_parts {

// Bytes per read from a recording and per hand-over to a worker: large enough that
// handing over (a lock and a wake-up) costs nothing beside the analysis. The reports
// do not depend on how the input is split into blocks.
inline constexpr std::size_t kPeriodBytes = 64 * 1024;
// A recording whose smallest exact part would be longer is analysed whole, streamed.
inline constexpr std::uint64_t kMaxChunkSamples = 1u << 23;
// What the reader may queue for one part analysed whole (bytes), before it waits.
inline constexpr std::size_t kWholeQueueBytes = 4u << 20;

struct Report {
    int sampleIndex = 0;
    std::unique_ptr<DetectionReport> report;
};

// A stretch of a recording as the reader hands it on: the PCM, and its values through
// the high-pass (the state carried from the recording's start), which the reader works
// out anyway to know the state at each cut; so no worker filters them again.
struct Block {
    std::vector<std::uint8_t> pcm;
    std::vector<double> filtered;  // one per PCM value
};

// The high-pass's way through a recording whose parts the workers read themselves:
// each part is filtered, in turn, from the state the part before it left.
struct FilterChain {
    std::size_t next = 0;  // the part whose turn it is
    BiquadState state;     // the high-pass after the values of the parts before it
};

// A part a worker reads from the recording itself (see Shared::PlanParts).
struct OwnRead {
    std::string path;
    std::shared_ptr<FilterChain> chain;
    std::size_t index = 0;       // the part's place in the chain
    std::uint64_t values = 0;    // its own stretch, from Task::position
    std::uint64_t overlap = 0;   // the values after it that its last interval needs
    std::uint64_t ownBytes = 0;  // of its own stretch, as read (set by the worker)
    std::string readError{};     // why its reading stopped short (set by the worker)
};

// One part of a recording: the stretches the reader hands it, from a worker's start
// until the reader says it is all there, or the stretch the worker reads itself; and
// the reports the worker makes of it.
struct Task {
    BiquadState start;             // the high-pass after the value before the part
    bool afterCut = false;         // false for a recording's first part
    std::uint64_t position = 0;    // of its first value in the recording (values)
    std::unique_ptr<OwnRead> own;  // set when the worker reads the part itself
    std::deque<Block> blocks;
    std::size_t queuedBytes = 0;  // of PCM (the filtered values take four times as much)
    std::size_t queueLimit = 0;   // the reader waits above it
    bool inputDone = false;
    std::deque<Report> reports;
    bool finished = false;
};

// What the caller's thread hands on, in the order of a scan with one detector.
struct Item {
    enum class Kind { Begin, Part, End, OpenFailed } kind;
    std::string path;
    ScanSource source{};           // Begin
    std::shared_ptr<Task> task{};  // Part
    std::string error{};           // OpenFailed
    RecordingEnd end{};            // End
    bool endFromParts = false;     // End: the bytes and read error are the parts' own
};

// Collects a worker's reports of one block, handed over in a batch.
class CBatchReceiver : public IReportReceiver {
public:
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override {
        m_batch.push_back(Report{sampleIndex, std::move(report)});
    }
    std::deque<Report>& Batch() { return m_batch; }

private:
    std::deque<Report> m_batch;
};

}  // namespace parallel_scan_parts

struct CParallelScan::Shared {
    using CBatchReceiver = parallel_scan_parts::CBatchReceiver;
    using Item = parallel_scan_parts::Item;
    using Task = parallel_scan_parts::Task;

    const ScanPlan plan;  // a copy: the caller's may go before the scan ends
    std::vector<std::unique_ptr<CSignalDetector>> detectors;  // one per worker
    std::uint64_t chunkSamples = 0;                           // 0: recordings whole
    std::vector<ScanReference> references;                    // as prepared
    std::uint32_t intervalSamples = 0;                        // N
    WAVEFORMATEX format{};          // the capture format, as every detector decodes it
    BiquadCoefficients highPass{};  // as every detector filters

    std::mutex mutex;  // guards everything below
    // Each waits on its own: a wake-up for another would cost a context switch per block.
    std::condition_variable readerWakes;  // room in a part's queue, or a part finished
    std::condition_variable workerWakes;  // a part to take, input for one, or the end
    std::condition_variable callerWakes;  // an item, reports, or a part finished
    std::deque<Item> items;               // for the caller's thread, in order
    bool readerDone = false;
    std::deque<std::shared_ptr<Task>> ready;  // parts waiting for a worker, in order
    std::size_t unfinished = 0;               // parts made and not finished
    bool stopping = false;
    std::string progressName;
    double progressFraction = 0.0;

    explicit Shared(const ScanPlan& o) : plan(o) {}

    void Push(Item item) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(std::move(item));
        }
        callerWakes.notify_one();
    }

    void Read();
    // Hands out a recording that seeks exactly as parts each worker reads itself.
    void PlanParts(const std::string& path, CRecordingStream& stream, std::uint64_t frames);
    // Makes a part for the workers (and for the caller's thread, in order), once the
    // parts in hand leave room; returns it.
    std::shared_ptr<Task> Hand(const std::string& path, std::shared_ptr<Task> task);
    void Work(CSignalDetector& detector);
    // A part of PlanParts: read, filtered in its turn, then analysed. False when the
    // scan is stopping.
    bool WorkOwnRead(CSignalDetector& detector, CBatchReceiver& receiver, Task& task,
                     std::vector<std::uint8_t>& pcm, std::vector<double>& values);
    // Analyses `bytes` of PCM with their filtered values, handing the reports to task.
    void Analyse(CSignalDetector& detector, CBatchReceiver& receiver, Task& task,
                 const std::uint8_t* pcm, const double* filtered, std::size_t bytes);
};
