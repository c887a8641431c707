// The reader's side of CParallelScan: recordings opened in turn, cut into parts, and
// either handed to the workers to read themselves or read, filtered and queued here.
#include <algorithm>
#include <optional>
#include <utility>

#include "dsp/pcm_decoder.h"
#include "scan/parallel_scan_shared.h"
#include "scan/recording_source.h"

using namespace parallel_scan_parts;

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
