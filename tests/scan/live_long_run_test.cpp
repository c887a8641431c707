// A long live scan with reconnection through the simulated backend at an accelerated
// pace, the sound server going away again and again: outside the audio each outage
// costs, the run reports the same events as an offline scan of the same audio, every
// report reaches the outputs, each outage is one declared gap, and the resident memory
// stays flat.
//
// The audio is a timeline (CSimulatedTimelineSource) whose clock runs on during an
// outage, so each capture after one resumes later in it, as a device does. What each
// capture handed the detector is known exactly from the simulated ring: it began at
// timeline frame CSimulatedRing::TimelineStart and is as long as the bytes the reader
// locked. The live run numbers its lags on across captures (each capture's lags follow
// the audio handed before it), so an event's place on the timeline is its capture's
// first frame plus its lag less the audio handed before that capture.
//
// By default ctest runs an hour of audio with 5 outages (about 12 s in the development
// build); BRIMLOCK_LONG_RUN_HOURS and BRIMLOCK_LONG_RUN_OUTAGES set a longer run (make
// soak: a day with 100 outages).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/sim/simulated_timeline_source.h"
#include "simulated_live_run.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRIMLOCK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRIMLOCK_SANITIZED 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = live_test::kRate;  // Hz, the detection and capture rate
constexpr double kSpeed = 360.0;                   // seconds of audio per second of wall time
constexpr int kOutageMs = 200;                     // wall time the server stays away, ms
// The timeline is cut into slots of 10 s; each holds the reference at a place and gain
// of its own (or nothing).
constexpr std::uint64_t kSlotFrames = 10 * kRate;
// Events within 2 s of audio (16000 frames) of a capture's first or last frame are not
// compared: after a reconnection the high-pass starts from rest and the window fills
// (2N = 8192 values) before the first lags are judged; before an outage, lags are judged
// only once the interval after them is complete (up to 2N values later) and the reader
// hands whole periods (2048 values), so the last second or so may not have been judged.
constexpr std::uint64_t kMarginFrames = 2 * kRate;
// Similarities agree to rounding: each capture's intervals, power sums and transforms
// start at another frame than the offline scan's.
constexpr double kSimilarityTolerance = 1e-9;
// Resident memory may not grow by this much after warm-up (KiB).
constexpr long kGrowthBoundKiB = 1024;

std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The timeline: quiet noise hashed from the frame index (|value| <= 512), and in each
// slot the reference from 1 .. 8 s into it at 0.5, 0.3, 0.1 or 0 of its level. At 0.5
// and 0.3 the reference is judged and found; at 0.1 its span stays below the detector's
// power floor. The same frames give the same values on every call.
class CTimelineAudio {
public:
    explicit CTimelineAudio(std::vector<std::int16_t> reference)
        : m_reference(std::move(reference)) {}

    void Fill(std::uint64_t first, std::int16_t* values, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) values[i] = ValueAt(first + i);
    }

    std::int16_t ValueAt(std::uint64_t frame) const {
        int value = static_cast<int>(Mix(frame) >> 48) / 64 - 512;
        const std::uint64_t slot = frame / kSlotFrames;
        const std::uint64_t at = slot * kSlotFrames + kRate + Mix(~slot) % (7 * kRate);
        if (frame >= at && frame - at < m_reference.size()) {
            static constexpr int kTenths[] = {5, 3, 1, 0};
            value += m_reference[frame - at] * kTenths[Mix(slot) % 4] / 10;
        }
        return static_cast<std::int16_t>(value);
    }

private:
    std::vector<std::int16_t> m_reference;
};

// Resident memory, KiB (-1 when unknown). Reads /proc/self/statm into the stack, so
// sampling allocates nothing.
long ResidentKiB() {
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long size = 0;
    long resident = 0;
    if (got <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Where one event lies and how sure it is.
struct EventAt {
    std::int64_t onsetLag = -1;
    double similarity = 0.0;
    std::size_t reference = 0;
    std::size_t capture = 0;  // live: the capture it came from (gaps declared before it)
};

// Live outputs, kept in storage sized before the run so that keeping them does not
// show as growth: per capture the reports and the range of their peak lags; the events;
// the gaps.
class CLongRunSink : public IScanSink {
public:
    struct CaptureTally {
        std::uint64_t reports = 0;
        std::int64_t firstLag = INT64_MAX;  // smallest peak lag of its reports
        std::int64_t lastLag = -1;          // largest
    };

    CLongRunSink(std::size_t outages, std::size_t eventRoom)
        : m_captures(outages + 1), m_events(eventRoom), m_gaps(outages) {}

    void OnReport(const ScanReport& r) override {
        CaptureTally& t = m_captures[Capture()];
        ++t.reports;
        if (r.report.peakLag >= 0) {
            t.firstLag = std::min(t.firstLag, r.report.peakLag);
            t.lastLag = std::max(t.lastLag, r.report.peakLag);
        }
    }
    void OnEvent(const DetectionEvent& e) override {
        if (m_eventCount < m_events.size()) {
            m_events[m_eventCount] = {e.onsetLag, e.peakSimilarity, e.reference, Capture()};
        }
        ++m_eventCount;
    }
    void OnGap(const ScanGap& gap) override {
        if (m_gapCount < m_gaps.size()) m_gaps[m_gapCount] = gap;
        ++m_gapCount;
    }

    const std::vector<CaptureTally>& Captures() const { return m_captures; }
    std::size_t EventCount() const { return m_eventCount; }
    const EventAt& Event(std::size_t i) const { return m_events[i]; }
    std::size_t GapCount() const { return m_gapCount; }
    const ScanGap& Gap(std::size_t i) const { return m_gaps[i]; }

private:
    std::size_t Capture() const { return std::min(m_gapCount, m_captures.size() - 1); }

    std::vector<CaptureTally> m_captures;
    std::vector<EventAt> m_events;
    std::size_t m_eventCount = 0;
    std::vector<ScanGap> m_gaps;
    std::size_t m_gapCount = 0;
};

// What the thread that acts out the outages saw of one capture.
struct CaptureSeen {
    std::uint64_t first = 0;   // timeline frame of its first value
    std::uint64_t frames = 0;  // frames the reader locked (handed to the detector)
    // Wall time just before the server came back for it (the scan's start for the first)
    // and once it was seen running: its first frame lies between the clock's positions.
    Clock::time_point after{};
    Clock::time_point seen{};
    std::int64_t goneMs = 0;  // local time the server went away after it, ms since the epoch
    std::int64_t backMs = 0;  // local time the server came back after that
};

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double EnvOr(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : fallback;
}

// An offline scan of timeline frames [0, frames), one capture period at a time, with
// the live run's parameters and reference: its events in order.
std::vector<EventAt> OfflineEvents(const DetectorParameters& p, const CTimelineAudio& audio,
                                   std::uint64_t frames) {
    struct Collect : IScanSink {
        void OnEvent(const DetectionEvent& e) override {
            events.push_back({e.onsetLag, e.peakSimilarity, e.reference, 0});
        }
        std::vector<EventAt> events;
    } collect;
    CScanReferences references;
    std::string error;
    CSignalDetector detector(nullptr);
    if (!references.Prepare({p.samplePath}, &error) ||
        !references.Load(detector, p, RunInput::Recording, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    CScanSession session({&collect});
    detector.SetReportReceiver(&session);
    ScanSource source;
    source.name = "timeline";
    source.parameters = p;
    source.references = references.Described(detector);
    session.BeginSource(source, 0);
    StartDetectionRun(detector, RunInput::Recording);
    constexpr std::size_t kPeriod = 2048;
    std::vector<std::int16_t> values(kPeriod);
    for (std::uint64_t at = 0; at < frames; at += kPeriod) {
        audio.Fill(at, values.data(), kPeriod);
        const wavtest::Bytes bytes = wavtest::Pcm16(values);
        detector.ProcessBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    session.EndSource(static_cast<double>(frames) / kRate);
    return collect.events;
}

TEST(LiveLongRun, EventsOutsideTheOutagesMatchAnOfflineScanAndMemoryStaysFlat) {
    const double hours = EnvOr("BRIMLOCK_LONG_RUN_HOURS", 1.0);
    const auto outages = static_cast<std::size_t>(EnvOr("BRIMLOCK_LONG_RUN_OUTAGES", 5.0));
    const double wallSeconds = hours * 3600.0 / kSpeed;
    const double spacing = wallSeconds / static_cast<double>(outages + 1);  // s
    ASSERT_GE(outages, 1u);
    ASSERT_GT(spacing * 1000.0, 4.0 * kOutageMs) << "too many outages for the run's length";
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the size of each mapped block freed, so the
    // analysis buffers that every reconnection frees and allocates again as it loads
    // the reference anew (some of 128 KiB and more) move from mappings onto the heap
    // over the first few reconnections: a one-time growth of about 1 MiB that would use
    // up the bound below. A fixed threshold (the default, 128 KiB) keeps them mapped, so
    // what stays resident is what the run keeps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

    CLcgNoise noise(21);
    const std::vector<std::int16_t> reference = live_test::SmoothedReference(noise);
    const CTimelineAudio audio(reference);
    const auto slots = static_cast<std::size_t>(hours * 3600.0 * kRate / kSlotFrames);
    // Room for an event per slot, and to spare for the clock running on a little past
    // the run's planned length.
    CLongRunSink sink(outages, slots + slots / 10 + 64);
    live_test::CSimulatedLiveRun run(reference, &sink);
    ASSERT_TRUE(run.SetUp());
    CSimulatedCaptureSystem& system = run.System();
    LiveScan scan = run.Scan(wallSeconds);
    scan.reconnect = true;
    scan.summary = stdout;
    const DetectorParameters& p = scan.parameters;
    const std::uint64_t interval = std::uint64_t{1} << p.analysisDigit;  // N, values

    // The outages, spread over the run, each moved by up to 30 % of their spacing; s
    // after the scan's start.
    std::vector<double> outageAt(outages);
    CLcgNoise jitter(22);
    for (std::size_t k = 0; k < outages; ++k) {
        outageAt[k] = spacing * (static_cast<double>(k + 1) + 0.3 * jitter.NextUnit());
    }

    std::vector<CaptureSeen> seen(outages + 1);
    std::shared_ptr<CSimulatedRing> lastRing;
    std::atomic<bool> scanEnded{false};
    long warmKiB = -1;  // resident memory once warmed up, and the most after that, KiB
    long peakKiB = -1;
    const long startKiB = ResidentKiB();
    const Clock::time_point setBefore = Clock::now();
    system.SetTimelineSource([&audio](std::uint64_t first, std::int16_t* values,
                                      std::size_t count) { audio.Fill(first, values, count); },
                             kSpeed, 1024);
    const Clock::time_point began = Clock::now();

    // Acts out the outages: for each capture, waits until it runs and notes where it
    // began on the timeline; at the outage's time takes the server away for kOutageMs
    // and until the scan has released the capture, whose locked bytes are then final,
    // then brings it back. Samples the resident memory every 100 ms from the second
    // capture on: by then one reconnection has made everything a capture makes afresh
    // (threads, buffers, the reference loaded again).
    std::thread outagesThread([&] {
        bool warmedUp = false;
        Clock::time_point nextSample = began;
        // Until done() is true, or false at the scan's end.
        auto waitFor = [&](const auto& done) {
            while (!done()) {
                if (scanEnded.load()) return false;
                if (warmedUp && Clock::now() >= nextSample) {
                    const long kib = ResidentKiB();
                    if (warmKiB < 0) warmKiB = kib;
                    peakKiB = std::max(peakKiB, kib);
                    nextSample += std::chrono::milliseconds(100);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        };
        Clock::time_point back = began;
        for (std::size_t k = 0; k <= outages; ++k) {
            std::shared_ptr<CSimulatedRing> ring;
            const bool running = waitFor([&] {
                if (static_cast<std::size_t>(system.BuffersCreated()) <= k) return false;
                ring = system.LastRing();
                return ring->Started();
            });
            if (!running) return;
            seen[k].after = back;
            seen[k].seen = Clock::now();
            seen[k].first = ring->TimelineStart();
            lastRing = ring;
            if (k == 1) {
                warmedUp = true;
                nextSample = Clock::now();
            }
            if (k == outages) break;
            const Clock::time_point at = began + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(outageAt[k]));
            if (!waitFor([&] { return Clock::now() >= at; })) return;
            seen[k].goneMs = NowMs();
            system.SetServerGone(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kOutageMs));
            if (!waitFor([&] { return ring->Released(); })) return;
            seen[k].frames = ring->BytesLocked() / 2;
            seen[k].backMs = NowMs();
            back = Clock::now();
            system.SetServerGone(false);
        }
        waitFor([] { return false; });  // samples memory until the scan ends
    });

    CaptureLoss loss;
    const int status = run.Run(scan, &loss);
    scanEnded.store(true);
    outagesThread.join();
    const long endKiB = ResidentKiB();
    const double liveSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(status, kExitDetected);
    EXPECT_FALSE(loss.lost);

    // One declared gap per outage, each from when the scan learnt of it to after the
    // server was back.
    ASSERT_EQ(sink.GapCount(), outages);
    ASSERT_EQ(static_cast<std::size_t>(system.BuffersCreated()), outages + 1);
    ASSERT_TRUE(lastRing);
    seen[outages].frames = lastRing->BytesLocked() / 2;  // released as the scan ended
    for (std::size_t k = 0; k < outages; ++k) {
        const ScanGap& gap = sink.Gap(k);
        EXPECT_TRUE(gap.ended) << "gap " << k;
        EXPECT_LE(seen[k].goneMs, gap.startMs) << "gap " << k;
        EXPECT_LE(gap.startMs, seen[k].backMs) << "gap " << k;
        EXPECT_LE(seen[k].backMs, gap.endMs) << "gap " << k;
    }

    // Each capture began where the timeline's clock was as it started (after the server
    // came back, before it was seen running), after the audio of the one before it; its
    // reports are every report of the audio it handed over (intervals of N values once
    // 2N have come, N / lagsPerReport reports each), their lags numbered on from the
    // captures before it.
    std::vector<std::uint64_t> handedBefore(outages + 1);  // values, the lags' offset
    std::uint64_t handed = 0;
    std::uint64_t timelineEnd = 0;
    for (std::size_t k = 0; k <= outages; ++k) {
        const CaptureSeen& c = seen[k];
        EXPECT_GE(c.first, CSimulatedTimelineSource::PositionAt(began, c.after, kRate, kSpeed))
            << "capture " << k;
        EXPECT_LE(c.first, CSimulatedTimelineSource::PositionAt(setBefore, c.seen, kRate, kSpeed))
            << "capture " << k;
        if (k > 0) {
            EXPECT_GE(c.first, seen[k - 1].first + seen[k - 1].frames) << "capture " << k;
        }
        const std::uint64_t intervals = c.frames >= 2 * interval ? c.frames / interval - 1 : 0;
        const CLongRunSink::CaptureTally& tally = sink.Captures()[k];
        EXPECT_EQ(tally.reports,
                  intervals * interval / static_cast<std::uint64_t>(p.samplesPerPixel))
            << "capture " << k;
        if (tally.lastLag >= 0) {
            EXPECT_GE(tally.firstLag, static_cast<std::int64_t>(handed)) << "capture " << k;
            EXPECT_LT(tally.lastLag, static_cast<std::int64_t>(handed + c.frames))
                << "capture " << k;
        }
        handedBefore[k] = handed;
        handed += c.frames;
        timelineEnd = std::max(timelineEnd, c.first + c.frames);
    }

    const Clock::time_point offlineBegan = Clock::now();
    const std::vector<EventAt> offline = OfflineEvents(p, audio, timelineEnd + 2 * interval);
    const double offlineSeconds =
        std::chrono::duration<double>(Clock::now() - offlineBegan).count();

    // Whether timeline frame `at` of capture k lies far enough from its ends to compare.
    auto compared = [&](std::size_t k, std::uint64_t at) {
        return at >= seen[k].first + kMarginFrames &&
               at + kMarginFrames < seen[k].first + seen[k].frames;
    };
    // Live events: each lies in the audio its capture handed over (none in the audio an
    // outage cost), and away from the capture's ends it is an event of the offline scan,
    // at the same frame with the same similarity.
    ASSERT_LE(sink.EventCount(), slots + slots / 10 + 64);
    std::vector<char> matched(offline.size(), 0);
    std::size_t liveCompared = 0;
    std::size_t problems = 0;
    auto tell = [&problems](const std::string& what) {
        if (++problems <= 10) ADD_FAILURE() << what;
    };
    for (std::size_t i = 0; i < sink.EventCount(); ++i) {
        const EventAt& e = sink.Event(i);
        const std::size_t k = e.capture;
        const std::int64_t inCapture = e.onsetLag - static_cast<std::int64_t>(handedBefore[k]);
        if (e.onsetLag < 0 || inCapture < 0 ||
            static_cast<std::uint64_t>(inCapture) >= seen[k].frames) {
            tell("capture " + std::to_string(k) + ": an event at lag " +
                 std::to_string(e.onsetLag) + " outside the audio the capture handed over");
            continue;
        }
        const std::uint64_t at = seen[k].first + static_cast<std::uint64_t>(inCapture);
        if (!compared(k, at)) continue;
        ++liveCompared;
        const auto found = std::lower_bound(
            offline.begin(), offline.end(), at, [](const EventAt& o, std::uint64_t frame) {
                return o.onsetLag < static_cast<std::int64_t>(frame);
            });
        if (found == offline.end() || found->onsetLag != static_cast<std::int64_t>(at)) {
            tell("capture " + std::to_string(k) + ": an event at frame " + std::to_string(at) +
                 " that the offline scan does not have");
            continue;
        }
        const std::size_t j = static_cast<std::size_t>(found - offline.begin());
        if (std::abs(e.similarity - found->similarity) > kSimilarityTolerance ||
            e.reference != found->reference || matched[j]) {
            tell("capture " + std::to_string(k) + ": the event at frame " + std::to_string(at) +
                 " has similarity " + std::to_string(e.similarity) + " against " +
                 std::to_string(found->similarity) + (matched[j] ? ", and came twice" : ""));
        }
        matched[j] = 1;
    }
    // Offline events away from every capture's ends were all found live.
    std::size_t offlineCompared = 0;
    std::size_t k = 0;
    for (std::size_t j = 0; j < offline.size(); ++j) {
        const auto at = static_cast<std::uint64_t>(offline[j].onsetLag);
        while (k < outages && at >= seen[k].first + seen[k].frames) ++k;
        if (!compared(k, at)) continue;
        ++offlineCompared;
        if (!matched[j]) {
            tell("capture " + std::to_string(k) + ": the offline event at frame " +
                 std::to_string(at) + " was not found live");
        }
    }
    EXPECT_EQ(problems, 0u);
    EXPECT_EQ(liveCompared, offlineCompared);
    EXPECT_GT(offlineCompared, 0u);

    std::printf(
        "live long run: %.2f h of audio with %zu outages in %.1f s (%.2f h handed over; offline "
        "scan %.1f s); %zu gaps; %zu live events, %zu offline, %zu compared; resident memory "
        "%ld KiB at the start, %ld KiB once warmed up, at most %ld KiB after, %ld KiB at the end\n",
        hours, outages, liveSeconds, static_cast<double>(handed) / kRate / 3600.0, offlineSeconds,
        sink.GapCount(), sink.EventCount(), offline.size(), offlineCompared, startKiB, warmKiB,
        peakKiB, endKiB);
#ifndef BRIMLOCK_SANITIZED
    // The sanitizers' allocators hold freed memory back for a while on purpose, so the
    // resident size is judged only in builds without them.
    ASSERT_GE(warmKiB, 0);
    EXPECT_LT(std::max(peakKiB, endKiB) - warmKiB, kGrowthBoundKiB);
#endif
}

}  // namespace
