#include "scan/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/wave_format.h"
#include "detector/signal_detector.h"
#include "dsp/biquad.h"
#include "dsp/pcm_decoder.h"
#include "recording/recording_stream.h"
#include "scan/chunk_plan.h"
#include "scan/recording_end.h"
#include "scan/recording_source.h"
#include "workflow/detection_run.h"

namespace {

// Bytes per read from a recording and per hand-over to a worker: large enough that
// handing over (a lock and a wake-up) costs nothing beside the analysis. The reports
// do not depend on how the input is split into blocks.
constexpr std::size_t kPeriodBytes = 64 * 1024;
// A recording whose smallest exact part would be longer is analysed whole, streamed.
constexpr std::uint64_t kMaxChunkSamples = 1u << 23;
// What the reader may queue for one part analysed whole (bytes), before it waits.
constexpr std::size_t kWholeQueueBytes = 4u << 20;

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

}  // namespace

struct CParallelScan::Shared {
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

CParallelScan::CParallelScan(const ScanPlan& plan, const CScanReferences& references, unsigned jobs,
                             std::string* error, std::uint64_t partSamples)
    : m_shared(std::make_unique<Shared>(plan)) {
    const DetectorParameters& p = plan.parameters;
    for (unsigned i = 0; i < jobs; ++i) {
        auto detector = std::make_unique<CSignalDetector>(nullptr);
        if (!references.Load(*detector, p, RunInput::Recording, error)) {
            m_shared->detectors.clear();
            return;
        }
        m_shared->detectors.push_back(std::move(detector));
    }
    m_shared->references = references.Described(*m_shared->detectors.front());
    m_shared->intervalSamples = std::uint32_t{1} << p.analysisDigit;
    m_shared->format = WAVEFORMATEX{WAVE_FORMAT_PCM,
                                    1,
                                    static_cast<std::uint32_t>(p.sampleRate),
                                    static_cast<std::uint32_t>(2 * p.sampleRate),
                                    2,
                                    16,
                                    0};
    m_shared->highPass = DesignHighPass(
        static_cast<double>(p.lowFrequency) / static_cast<double>(p.sampleRate), 1.0);
    // One reference, or several each with reports of its own: each interval counts N
    // lags towards every report.
    m_shared->chunkSamples =
        ChunkSamples(ChunkPlanInput{static_cast<std::uint32_t>(p.analysisDigit), p.powerRecalcRate,
                                    p.samplesPerPixel, m_shared->intervalSamples},
                     partSamples, kMaxChunkSamples);
}

CParallelScan::~CParallelScan() = default;

bool CParallelScan::Ready() const {
    return !m_shared->detectors.empty();
}

std::shared_ptr<Task> CParallelScan::Shared::Hand(const std::string& path,
                                                  std::shared_ptr<Task> task) {
    std::unique_lock<std::mutex> lock(mutex);
    // A few parts in hand at most: memory stays bounded whatever the length.
    readerWakes.wait(lock, [&] { return stopping || unfinished <= detectors.size(); });
    ++unfinished;
    ready.push_back(task);
    items.push_back(Item{.kind = Item::Kind::Part, .path = path, .task = task});
    lock.unlock();
    workerWakes.notify_all();
    callerWakes.notify_one();
    return task;
}

void CParallelScan::Shared::PlanParts(const std::string& path, CRecordingStream& stream,
                                      std::uint64_t frames) {
    const std::uint64_t n = intervalSamples;
    auto chain = std::make_shared<FilterChain>();
    std::uint64_t position = 0;
    // The cuts fall where the reader's would (see Read).
    std::uint64_t cut = chunkSamples == n ? 2 * n : chunkSamples;
    for (std::size_t index = 0; position < frames; ++index, cut += chunkSamples) {
        const std::uint64_t end = std::min(cut, frames);
        auto task = std::make_shared<Task>();
        task->afterCut = position > 0;
        task->position = position;
        task->inputDone = true;
        task->own = std::make_unique<OwnRead>(OwnRead{.path = path,
                                                      .chain = chain,
                                                      .index = index,
                                                      .values = end - position,
                                                      .overlap = std::min(end + n, frames) - end});
        {
            std::lock_guard<std::mutex> lock(mutex);
            progressName = path;
            progressFraction = static_cast<double>(position) / static_cast<double>(frames);
        }
        Hand(path, std::move(task));
        position = end;
    }
    // Past the last frame, so that the reader has seen the end and can name damage.
    std::string error;
    std::uint8_t none[2];
    std::size_t got = 0;
    if (stream.SeekTo(frames)) stream.Read(none, sizeof none, &got, &error);
    Push(Item{.kind = Item::Kind::End,
              .path = path,
              .end = RecordingEnd{path, "", stream.Damage(), 0},
              .endFromParts = true});
}

void CParallelScan::Shared::Read() {
    const DetectorParameters& p = plan.parameters;
    const std::uint64_t n = intervalSamples;
    std::vector<double> scratch(kPeriodBytes / 2);
    std::vector<std::uint8_t> period(kPeriodBytes);

    for (const std::string& path : plan.recordings) {
        CRecordingStream stream;
        std::string error;
        if (!stream.Open(path, static_cast<std::uint32_t>(p.sampleRate),
                         static_cast<std::uint32_t>(p.lowPassFilterSize), plan.channel, &error)) {
            Push(Item{.kind = Item::Kind::OpenFailed, .path = path, .error = error});
            continue;
        }
        Push(Item{
            .kind = Item::Kind::Begin,
            .path = path,
            .source = RecordingSource(path, plan.listedRecordings > 1, p, stream, references)});
        {
            std::lock_guard<std::mutex> lock(mutex);
            progressName = path;
            progressFraction = 0.0;
        }
        // A recording whose frames can be reached directly is read by the workers,
        // each its own part, so that decoding takes every core too.
        const std::optional<std::uint64_t> frames = stream.SourceFrames();
        if (chunkSamples > 0 && stream.CanSeek() && frames && *frames > 0) {
            PlanParts(path, stream, *frames);
            continue;
        }

        BiquadState state;           // each recording starts from rest, as after SetParameters
        std::uint64_t position = 0;  // samples of this recording handed out so far
        std::shared_ptr<Task> current;
        std::shared_ptr<Task> previous;  // still taking the overlap: the N values after
        // The recording's first interval takes all of its 2N values as new input, so a
        // part starting at N could not know the level of the first N: no cut there.
        std::uint64_t nextCut = chunkSamples == n ? 2 * n : chunkSamples;
        auto startTask = [&] {
            auto task = std::make_shared<Task>();
            task->start = state;
            task->afterCut = position > 0;
            task->position = position;
            task->queueLimit = chunkSamples > 0 ? static_cast<std::size_t>(2 * (chunkSamples + n))
                                                : kWholeQueueBytes;
            return Hand(path, std::move(task));
        };
        auto give = [&](const std::shared_ptr<Task>& task, const std::uint8_t* data,
                        const double* filtered, std::size_t bytes, bool done) {
            Block block;
            if (bytes > 0) {
                block.pcm.assign(data, data + bytes);
                block.filtered.assign(filtered, filtered + bytes / 2);
            }
            std::unique_lock<std::mutex> lock(mutex);
            readerWakes.wait(
                lock, [&] { return stopping || task->queuedBytes + bytes <= task->queueLimit; });
            if (bytes > 0) {
                task->blocks.push_back(std::move(block));
                task->queuedBytes += bytes;
            }
            task->inputDone = task->inputDone || done;
            lock.unlock();
            workerWakes.notify_all();
        };
        current = startTask();

        std::uint64_t delivered = 0;
        std::string readError;
        std::size_t got = 0;
        while (true) {
            if (!stream.Read(period.data(), period.size(), &got, &readError)) break;
            if (got == 0) break;
            delivered += got;
            std::size_t offset = 0;
            while (offset < got) {
                // The segment up to the next cut or the end of the overlap, whichever
                // comes first: there the tasks taking the bytes change.
                std::uint64_t stop = position + (got - offset) / 2;
                if (chunkSamples > 0) stop = std::min(stop, nextCut);
                if (previous) stop = std::min(stop, nextCut - chunkSamples + n);
                const std::size_t bytes = static_cast<std::size_t>(stop - position) * 2;
                if (bytes > 0) {
                    // Filtered in order, as one detector would: the values for the
                    // workers and the state at the next cut.
                    const std::uint8_t* data = period.data() + offset;
                    DecodePcm(&format, data, static_cast<std::uint32_t>(bytes), scratch.data(),
                              static_cast<std::uint32_t>(bytes / 2));
                    ApplyBiquad(highPass, state, scratch.data(), bytes / 2);
                    give(current, data, scratch.data(), bytes, false);
                    if (previous) give(previous, data, scratch.data(), bytes, false);
                    offset += bytes;
                    position = stop;
                }
                if (previous && position == nextCut - chunkSamples + n) {
                    give(previous, nullptr, nullptr, 0, true);
                    previous.reset();
                }
                if (chunkSamples > 0 && position == nextCut) {
                    // The part so far also needs the next N values for its last interval.
                    previous = current;
                    current = startTask();
                    nextCut += chunkSamples;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            progressFraction = stream.Progress();
        }
        if (previous) give(previous, nullptr, nullptr, 0, true);
        give(current, nullptr, nullptr, 0, true);
        Push(Item{.kind = Item::Kind::End,
                  .path = path,
                  .end = RecordingEnd{path, readError, stream.Damage(), delivered}});
    }
    std::lock_guard<std::mutex> lock(mutex);
    readerDone = true;
    workerWakes.notify_all();
    callerWakes.notify_one();
}

void CParallelScan::Shared::Analyse(CSignalDetector& detector, CBatchReceiver& receiver, Task& task,
                                    const std::uint8_t* pcm, const double* filtered,
                                    std::size_t bytes) {
    detector.ProcessFilteredBlock(pcm, static_cast<std::int32_t>(bytes), filtered);
    if (receiver.Batch().empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (Report& r : receiver.Batch()) task.reports.push_back(std::move(r));
    }
    receiver.Batch().clear();
    callerWakes.notify_one();
}

bool CParallelScan::Shared::WorkOwnRead(CSignalDetector& detector, CBatchReceiver& receiver,
                                        Task& task, std::vector<std::uint8_t>& pcm,
                                        std::vector<double>& values) {
    const DetectorParameters& p = plan.parameters;
    OwnRead& own = *task.own;
    // The part and its overlap, as the reader would have delivered them.
    const std::uint64_t wanted = own.values + own.overlap;
    pcm.resize(static_cast<std::size_t>(2 * wanted));
    std::size_t filled = 0;
    std::string error;
    CRecordingStream stream;
    if (stream.Open(own.path, static_cast<std::uint32_t>(p.sampleRate),
                    static_cast<std::uint32_t>(p.lowPassFilterSize), plan.channel, &error)) {
        if (!stream.CanSeek() || !stream.SeekTo(task.position)) {
            error = "cannot go to the part at " + std::to_string(task.position);
        }
        // In periods: the stream holds what it has converted and not yet delivered.
        std::size_t got = 0;
        while (error.empty() && filled < pcm.size() &&
               stream.Read(pcm.data() + filled, std::min(kPeriodBytes, pcm.size() - filled), &got,
                           &error) &&
               got > 0) {
            filled += got;
        }
    }
    const std::size_t count = filled / 2;
    values.resize(count);
    if (count > 0) {
        DecodePcm(&format, pcm.data(), static_cast<std::uint32_t>(2 * count), values.data(),
                  static_cast<std::uint32_t>(count));
    }
    // The high-pass in its turn: the state the part before left, the state this one
    // leaves for the next (whatever was read, so that the chain never stalls).
    BiquadState state;
    {
        std::unique_lock<std::mutex> lock(mutex);
        workerWakes.wait(lock, [&] { return stopping || own.chain->next == own.index; });
        if (stopping) return false;
        state = own.chain->state;
    }
    task.start = state;
    const auto ownCount = static_cast<std::size_t>(std::min<std::uint64_t>(own.values, count));
    ApplyBiquad(highPass, state, values.data(), ownCount);
    {
        std::lock_guard<std::mutex> lock(mutex);
        own.chain->state = state;
        own.chain->next = own.index + 1;
        own.ownBytes = 2 * ownCount;
        own.readError = error;
    }
    workerWakes.notify_all();
    ApplyBiquad(highPass, state, values.data() + ownCount, count - ownCount);

    detector.BeginRecordingRunAt(task.start, task.afterCut, task.position);
    for (std::size_t at = 0; at < count; at += kPeriodBytes / 2) {
        const std::size_t step = std::min(kPeriodBytes / 2, count - at);
        Analyse(detector, receiver, task, pcm.data() + 2 * at, values.data() + at, 2 * step);
    }
    return true;
}

void CParallelScan::Shared::Work(CSignalDetector& detector) {
    CBatchReceiver receiver;
    detector.SetReportReceiver(&receiver);
    std::vector<std::uint8_t> pcm;  // a part read by this worker, and its values
    std::vector<double> values;
    while (true) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            workerWakes.wait(lock, [&] { return stopping || !ready.empty() || readerDone; });
            if (stopping || (ready.empty() && readerDone)) return;
            task = ready.front();
            ready.pop_front();
        }
        if (task->own) {
            if (!WorkOwnRead(detector, receiver, *task, pcm, values)) return;
        } else {
            detector.BeginRecordingRunAt(task->start, task->afterCut, task->position);
            while (true) {
                Block block;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    workerWakes.wait(
                        lock, [&] { return stopping || !task->blocks.empty() || task->inputDone; });
                    if (stopping) return;
                    if (task->blocks.empty()) break;  // all there and all analysed
                    block = std::move(task->blocks.front());
                    task->blocks.pop_front();
                    task->queuedBytes -= block.pcm.size();
                }
                readerWakes.notify_one();  // the reader may be waiting for room
                Analyse(detector, receiver, *task, block.pcm.data(), block.filtered.data(),
                        block.pcm.size());
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            task->finished = true;
            --unfinished;
        }
        readerWakes.notify_one();
        callerWakes.notify_one();
    }
}

int CParallelScan::Run(CScanSession& session, CScanProgress& progress, std::int64_t scanStartMs,
                       const FailFunction& fail) {
    Shared& s = *m_shared;
    std::vector<std::thread> threads;
    threads.emplace_back([&s] { s.Read(); });
    for (auto& detector : s.detectors) {
        threads.emplace_back([&s, d = detector.get()] { s.Work(*d); });
    }

    const DetectorParameters& p = s.plan.parameters;
    int status = kExitNothing;
    std::uint64_t eventsBefore = 0;
    // Of a recording whose parts the workers read: the bytes they read of their own
    // stretches, and the first reason one stopped short.
    std::uint64_t partBytes = 0;
    std::string partError;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (true) {
        s.callerWakes.wait(lock, [&] { return !s.items.empty() || s.readerDone; });
        if (s.items.empty()) break;
        Item item = std::move(s.items.front());
        s.items.pop_front();
        if (item.kind == Item::Kind::Part) {
            // Its reports as they come, in order, until the worker is through with it.
            Task& task = *item.task;
            while (true) {
                s.callerWakes.wait(lock, [&] { return !task.reports.empty() || task.finished; });
                std::deque<Report> reports = std::move(task.reports);
                task.reports.clear();
                const bool finished = task.finished;
                const std::string name = s.progressName;
                const double fraction = s.progressFraction;
                lock.unlock();
                for (Report& r : reports) session.PostReport(r.sampleIndex, std::move(r.report));
                progress.Show(name, fraction);
                lock.lock();
                if (finished && task.reports.empty()) break;
            }
            if (task.own) {
                partBytes += task.own->ownBytes;
                if (partError.empty()) partError = task.own->readError;
            }
            continue;
        }
        lock.unlock();
        switch (item.kind) {
            case Item::Kind::OpenFailed:
                status = RecordingNotOpened(item.path, item.error, p.sampleRate, progress, fail,
                                            s.plan.ledger);
                break;
            case Item::Kind::Begin:
                session.BeginSource(item.source, scanStartMs);
                eventsBefore = session.Events();
                partBytes = 0;
                partError.clear();
                break;
            case Item::Kind::End:
                if (item.endFromParts) {
                    item.end.deliveredBytes = partBytes;
                    item.end.readError = partError;
                }
                status = EndRecording(item.end, p.sampleRate, eventsBefore, status, session,
                                      progress, fail, s.plan.ledger);
                break;
            case Item::Kind::Part:
                break;
        }
        lock.lock();
    }
    s.stopping = true;
    lock.unlock();
    s.readerWakes.notify_all();
    s.workerWakes.notify_all();
    s.callerWakes.notify_all();
    for (std::thread& t : threads) t.join();
    progress.Clear();
    return status;
}
