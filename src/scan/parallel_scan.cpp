/*
 * Runs the scan on threads sharing one Shared block under one mutex. A reader thread queues parts,
 * and one worker per detector analyses them. The caller's thread in Run posts each part's reports
 * to the session in queue order before taking the next item. Parts the workers read themselves
 * pass the high-pass state along a chain in index order; other parts get blocks the reader has
 * already filtered.
 */
#include "scan/parallel_scan.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "dsp/pcm_decoder.h"
#include "scan/chunk_plan.h"
#include "scan/parallel_scan_shared.h"
#include "workflow/detection_run.h"

using namespace parallel_scan_parts;

// Each job gets its own detector loaded with the references; on the first failed Load all are
// dropped, which leaves Ready() false with *error set by Load.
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
    // N, the values in one analysis interval: 4096 when analysisDigit is 12.
    m_shared->intervalSamples = std::uint32_t{1} << p.analysisDigit;
    // 16-bit mono PCM at the detection rate, so every value is 2 bytes; the reader and the workers
    // decode with it.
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

void CParallelScan::Shared::Analyse(CSignalDetector& detector, CBatchReceiver& receiver, Task& task,
                                    const std::uint8_t* pcm, const double* filtered,
                                    std::size_t bytes) {
    // Reports land in the worker's own receiver batch and are moved to the task under the lock, in
    // the order made; the batch is emptied for the next block.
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
    // Two bytes a value: a part of 1,048,576 values with 4096 of overlap needs 2,105,344 bytes.
    pcm.resize(static_cast<std::size_t>(2 * wanted));
    std::size_t filled = 0;
    std::string error;
    CRecordingStream stream;
    if (stream.Open(own.path, static_cast<std::uint32_t>(p.sampleRate),
                    static_cast<std::uint32_t>(p.lowPassFilterSize), plan.channel, &error)) {
        // A failed open or seek leaves error set, so nothing is read and count is 0, yet the part
        // still takes its turn in the chain below.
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
        // Parts of one recording filter in index order: this waits until the part before has
        // stored its end state and advanced next to this index.
        workerWakes.wait(lock, [&] { return stopping || own.chain->next == own.index; });
        if (stopping) return false;
        state = own.chain->state;
    }
    task.start = state;
    // A short read leaves fewer values than the part's own, and only those carry the chain's state
    // on.
    const auto ownCount = static_cast<std::size_t>(std::min<std::uint64_t>(own.values, count));
    ApplyBiquad(highPass, state, values.data(), ownCount);
    {
        std::lock_guard<std::mutex> lock(mutex);
        own.chain->state = state;
        own.chain->next = own.index + 1;
        // Only the own stretch counts, not the overlap, so Run's sum over the parts gives the
        // recording's delivered bytes once each.
        own.ownBytes = 2 * ownCount;
        own.readError = error;
    }
    workerWakes.notify_all();
    // The overlap goes on from the state at the cut, the very state the next part starts from, so
    // its values equal those the next part filters.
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
            // Wakes for a ready task, the reader's end or Run stopping; tasks still queued after
            // readerDone are taken before the worker leaves.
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
                    // Woken with no block and not stopping means inputDone: every block the reader
                    // gave this part has been analysed.
                    if (task->blocks.empty()) break;  // all there and all analysed
                    block = std::move(task->blocks.front());
                    task->blocks.pop_front();
                    // Freeing queued bytes lets the reader's give, which waits while queuedBytes
                    // would pass queueLimit, go on.
                    task->queuedBytes -= block.pcm.size();
                }
                readerWakes.notify_one();  // the reader may be waiting for room
                Analyse(detector, receiver, *task, block.pcm.data(), block.filtered.data(),
                        block.pcm.size());
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // finished lets Run move on to its next item; a lower unfinished lets Hand queue
            // another part, since it keeps at most one part more than there are detectors.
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
    // The caller holds the mutex except while it calls the session, progress or fail, so those run
    // only on this thread and never under the lock.
    std::unique_lock<std::mutex> lock(s.mutex);
    while (true) {
        s.callerWakes.wait(lock, [&] { return !s.items.empty() || s.readerDone; });
        // No items after the wait means the reader is done and every item it pushed has been
        // handled.
        if (s.items.empty()) break;
        Item item = std::move(s.items.front());
        s.items.pop_front();
        if (item.kind == Item::Kind::Part) {
            // Its reports as they come, in order, until the worker is through with it.
            Task& task = *item.task;
            while (true) {
                s.callerWakes.wait(lock, [&] { return !task.reports.empty() || task.finished; });
                // A moved-from deque is valid but unspecified, hence the clear; name and fraction
                // are copied because the reader writes them under the lock.
                std::deque<Report> reports = std::move(task.reports);
                task.reports.clear();
                const bool finished = task.finished;
                const std::string name = s.progressName;
                const double fraction = s.progressFraction;
                lock.unlock();
                for (Report& r : reports) session.PostReport(r.sampleIndex, std::move(r.report));
                progress.Show(name, fraction);
                lock.lock();
                // finished was read before unlocking, and a worker adds no reports once it has
                // finished, so this leaves only after every report has been posted.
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
                // For parts the workers read, the reader's End carries 0 bytes and no error; the
                // sums gathered from the own-read parts replace them.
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
    // Set under the lock, then every waiter is woken, so any thread still waiting leaves and the
    // joins below end.
    s.stopping = true;
    lock.unlock();
    s.readerWakes.notify_all();
    s.workerWakes.notify_all();
    s.callerWakes.notify_all();
    for (std::thread& t : threads) t.join();
    progress.Clear();
    return status;
}
