// A long live run of the detector on a private daemon, outside CTest:
//
//   pulse_capture_soak [SECONDS=600]
//
// Plays a reference hidden in noise every 5 s into the null sink while the detector
// captures from the remap source at the default parameters, then prints: periods lost,
// detections against references played, the latency from a period's completion in the
// ring to the report's arrival at the receiver, and the CPU time of the capture thread
// and of the server connection's thread per second of audio.
#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/pulse/pulse_capture_system.h"
#include "detector/signal_detector.h"
#include "pulse_test_support.h"
#include "support/detector_test_access.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace pulse_test;

// Sample rate for both sound files and for the detector's parameters.
constexpr unsigned kRate = 8000;
// The reference is 2^12 = 4096 samples long, which is 0.512 s at 8000 Hz.
constexpr std::uint32_t kDigit = 12;
// References start at 1 s and repeat at this interval.
constexpr double kEverySeconds = 5.0;

// Uses the steady clock, so completion stamps and report arrivals can be compared and are not
// affected by changes to the wall clock.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// When the ring completed each period: the backend's notification is relayed through
// an event of ours, stamped, then passed on to the detector's event.
std::mutex g_stampMutex;
// Print's binary search expects these stamps in ascending order, which holds while one relay
// thread appends them.
std::vector<std::int64_t> g_completionNs;

void StampCompletion() {
    const std::int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(g_stampMutex);
    g_completionNs.push_back(now);
}

// Forwards every call to the real capture buffer except SetNotificationPositions. There it records
// the detector's events and registers its own m_relay at the same offsets. A relay thread then
// wakes on each completed period, stamps it, and sets the detector's event.
class CRelayBuffer final : public ICaptureBuffer {
public:
    explicit CRelayBuffer(std::unique_ptr<ICaptureBuffer> inner) : m_inner(std::move(inner)) {}
    ~CRelayBuffer() override { StopRelay(); }
    HRESULT SetNotificationPositions(std::uint32_t count,
                                     const PositionNotify* positions) override {
        // The old relay thread reads m_targets, so it is stopped before the list is rebuilt.
        StopRelay();
        m_targets.clear();
        std::vector<PositionNotify> mine;
        for (std::uint32_t i = 0; i < count; ++i) {
            m_targets.push_back(positions[i].event);
            mine.push_back({positions[i].offset, &m_relay});
        }
        // StopRelay left m_stop set. Without this reset, WaitAny would return 0 at once and the
        // new thread would exit.
        m_stop.Reset();
        m_thread = std::thread([this] { Relay(); });
        // The backend receives offsets that are unchanged but point at m_relay; its result is
        // passed back to the detector as is.
        return m_inner->SetNotificationPositions(count, mine.data());
    }
    HRESULT Start(bool looping) override { return m_inner->Start(looping); }
    HRESULT Stop() override { return m_inner->Stop(); }
    HRESULT GetCurrentPosition(std::uint32_t* c, std::uint32_t* r) override {
        return m_inner->GetCurrentPosition(c, r);
    }
    HRESULT Lock(std::uint32_t o, std::uint32_t b, void** p1, std::uint32_t* b1, void** p2,
                 std::uint32_t* b2) override {
        return m_inner->Lock(o, b, p1, b1, p2, b2);
    }
    HRESULT Unlock(void* p1, std::uint32_t b1, void* p2, std::uint32_t b2) override {
        return m_inner->Unlock(p1, b1, p2, b2);
    }
    std::uint64_t TotalBytesCaptured() override { return m_inner->TotalBytesCaptured(); }

private:
    void Relay() {
        CEvent* const events[2] = {&m_stop, &m_relay};
        // Index 1 means m_relay was signalled. A stop (index 0) or any other result ends the
        // thread.
        while (CEvent::WaitAny(events, 2, -1) == 1) {
            StampCompletion();
            if (!m_targets.empty()) {
                m_targets.front()->Set();  // the detector gives every offset the same event
            }
        }
    }
    // Joins only a running thread. The destructor calls this, so the thread never outlives m_relay
    // or m_targets.
    void StopRelay() {
        if (m_thread.joinable()) {
            m_stop.Set();
            m_thread.join();
        }
    }

    std::unique_ptr<ICaptureBuffer> m_inner;
    std::vector<CEvent*> m_targets;
    CEvent m_relay{false, false};
    CEvent m_stop{true, false};
    std::thread m_thread;
};

class CRelayDevice final : public ICaptureDevice {
public:
    explicit CRelayDevice(std::unique_ptr<ICaptureDevice> inner) : m_inner(std::move(inner)) {}
    // Wraps each successfully created buffer in a relay. On failure *buffer is left untouched and
    // the error is returned.
    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc,
                                std::unique_ptr<ICaptureBuffer>* buffer) override {
        std::unique_ptr<ICaptureBuffer> inner;
        const HRESULT hr = m_inner->CreateCaptureBuffer(desc, &inner);
        if (Succeeded(hr)) {
            *buffer = std::make_unique<CRelayBuffer>(std::move(inner));
        }
        return hr;
    }

private:
    std::unique_ptr<ICaptureDevice> m_inner;
};

// Enumeration passes straight through to the Pulse system, and each opened device is wrapped so
// that its buffers relay their notifications.
class CRelaySystem final : public ICaptureSystem {
public:
    HRESULT EnumerateDevices(const DeviceCallback& callback) override {
        return m_inner.EnumerateDevices(callback);
    }
    HRESULT OpenDevice(const std::string& id, std::unique_ptr<ICaptureDevice>* device) override {
        std::unique_ptr<ICaptureDevice> inner;
        const HRESULT hr = m_inner.OpenDevice(id, &inner);
        if (Succeeded(hr)) {
            *device = std::make_unique<CRelayDevice>(std::move(inner));
        }
        return hr;
    }

private:
    CPulseCaptureSystem m_inner;
};

// Latency of each burst of reports (the reports of one analysed interval arrive
// together) from the completion of the period that finished the interval. The
// detector also reads on its 30 ms time-out, so it may take a period before the relay
// thread has stamped it: then the nearest stamp comes just after the report, and the
// burst is counted apart (its latency is below the relay's own wake-up delay).
class CLatencyReceiver : public IReportReceiver {
public:
    void PostReport(int, std::unique_ptr<DetectionReport> report) override {
        const std::int64_t now = NowNs();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reports;
        // A detection run starts only on a detected report that follows a report that was not one,
        // so a run of consecutive detections counts once.
        if (report && report->detected == 1 && !m_inDetection) {
            ++m_detections;
        }
        m_inDetection = report && report->detected == 1;
        // A report more than 50 ms after the previous one starts a new burst. m_lastArrival starts
        // at 0, so the first report always starts one.
        if (now - m_lastArrival > 50'000'000) {
            m_burstArrivals.push_back(now);
        }
        m_lastArrival = now;
    }
    void Print() {
        std::vector<std::int64_t> stamps;
        {
            std::lock_guard<std::mutex> lock(g_stampMutex);
            stamps = g_completionNs;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> latenciesMs;
        std::size_t beforeStamp = 0;
        for (std::int64_t arrival : m_burstArrivals) {
            // upper_bound finds the first stamp after the arrival. With stamps at 100 and 200 ms,
            // an arrival at 203 ms gets 3 ms from the 200 ms stamp, while one at 195 ms falls
            // within 50 ms of the 200 ms stamp and is counted as before its stamp. An arrival with
            // no stamp before it, and none just after, is dropped.
            const auto next = std::upper_bound(stamps.begin(), stamps.end(), arrival);
            if (next != stamps.end() && *next - arrival < 50'000'000) {
                ++beforeStamp;  // read on the time-out before the relay stamped the period
            } else if (next != stamps.begin()) {
                latenciesMs.push_back(static_cast<double>(arrival - *(next - 1)) / 1e6);
            }
        }
        std::sort(latenciesMs.begin(), latenciesMs.end());
        // Takes the value at index floor(q · (n − 1)) of the sorted latencies. With n = 5, q =
        // 0.99 gives index 3, and q = 1.0 gives the maximum.
        const auto at = [&](double q) {
            return latenciesMs.empty()
                       ? 0.0
                       : latenciesMs[static_cast<std::size_t>(q * (latenciesMs.size() - 1))];
        };
        double sum = 0.0;
        for (double v : latenciesMs) sum += v;
        std::printf("reports: %zu, detection runs: %zu\n", m_reports, m_detections);
        std::printf(
            "latency period complete -> report (ms): n=%zu mean=%.3f median=%.3f p99=%.3f "
            "max=%.3f; "
            "%zu bursts arrived before the relay stamped their period\n",
            latenciesMs.size(), latenciesMs.empty() ? 0.0 : sum / latenciesMs.size(), at(0.5),
            at(0.99), at(1.0), beforeStamp);
    }

private:
    std::mutex m_mutex;
    std::size_t m_reports = 0;
    std::size_t m_detections = 0;
    bool m_inDetection = false;
    std::int64_t m_lastArrival = 0;
    std::vector<std::int64_t> m_burstArrivals;
};

// A linear chirp whose frequency rises from 300 Hz at the start to 2500 Hz at the end, under a
// Hann window that is zero at both ends, with a peak amplitude of 0.5.
std::vector<double> Reference() {
    const std::size_t n = std::size_t{1} << kDigit;
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double span = static_cast<double>(n) / kRate;
        const double phase = 2.0 * std::numbers::pi * (300.0 * t + 2200.0 * t * t / (2.0 * span));
        values[i] =
            0.5 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1))) * std::sin(phase);
    }
    return values;
}

// Total CPU time of the thread since it started, or -1 if its clock cannot be read.
double ThreadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return -1.0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads named `name` (the libpulse main loop's).
double NamedThreadsCpuSeconds(const std::string& name) {
    double total = 0.0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1.0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::ifstream(base + "/comm") >> comm;
        if (comm != name) continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        // The search starts from the last ')' because the thread name in parentheses may itself
        // contain spaces. close + 2 skips ") ", and the loop runs to line.size() so that the last
        // field is also stored.
        const auto close = line.rfind(')');
        std::vector<std::string> fields;
        std::string field;
        for (std::size_t i = close + 2; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    closedir(tasks);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    CPrivatePulseServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "could not start a private PulseAudio daemon\n");
        return 1;
    }
    CScopedEnv env("PULSE_SERVER", server.ServerString());
    CTempDir dir;
    const std::string referencePath = dir.Path() + "/reference.wav";
    const std::string livePath = dir.Path() + "/live.wav";
    const auto reference = Reference();
    // The live file is 2 s longer than the run, so playback does not end before the measurement
    // does.
    std::vector<double> live(static_cast<std::size_t>((seconds + 2.0) * kRate));
    // A fixed seed makes the noise the same on every run. The noise is ±0.1, so with a reference
    // the sum stays within ±0.6.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    for (double& v : live) v = noise(rng);
    std::size_t played = 0;
    // Each reference must fit in the buffer and end before the run does. For 600 s, starts run
    // from 1 to 596 s in steps of 5, giving 120 references; 601 fails both tests.
    for (double at = 1.0;
         (at + 1.0) * kRate < static_cast<double>(live.size()) && at + 1.0 < seconds;
         at += kEverySeconds) {
        const auto from = static_cast<std::size_t>(at * kRate);
        for (std::size_t i = 0; i < reference.size(); ++i) live[from + i] += reference[i];
        ++played;
    }
    if (!WriteWav16(referencePath, kRate, reference) || !WriteWav16(livePath, kRate, live)) {
        std::fprintf(stderr, "could not write the sound files\n");
        return 1;
    }

    CLatencyReceiver receiver;
    // The detector captures through the relay wrappers, so each period completion is stamped
    // before the detector wakes.
    CSignalDetector detector(std::make_shared<CRelaySystem>());
    if (!detector.SelectDevice("Brimlock Mic") ||
        !detector.SetParameters(kRate, kDigit, 65, 75, 63, 100)) {
        std::fprintf(stderr, "device or parameters refused\n");
        return 1;
    }
    Inside(detector).m_lagsPerReport = 1024;
    Inside(detector).m_notifyWindow = &receiver;
    // AddSample returns a count, and zero or less means the reference was not accepted.
    if (detector.AddSample(referencePath) <= 0 || !detector.StartCapture()) {
        std::fprintf(stderr, "could not start detection\n");
        return 1;
    }
    CPlayer player;
    player.Start(livePath, "brimlock_sink");
    // The main-loop baseline is taken here so that only the CPU used during the run is reported.
    // The capture thread's figure, in contrast, is its total since StartCapture.
    const double mainloopCpuAtStart = NamedThreadsCpuSeconds("threaded-ml");
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read before StopCapture, while the capture thread's handle still refers to a running thread.
    const double captureCpu = ThreadCpuSeconds(Inside(detector).m_captureThread.native_handle());
    const double mainloopCpu = NamedThreadsCpuSeconds("threaded-ml") - mainloopCpuAtStart;
    // The elapsed time is measured rather than taken as `seconds`, because the sleep may last
    // longer.
    const double audioSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::uint64_t lost = detector.LostPeriods();
    const std::uint64_t handed = detector.BytesHanded();
    detector.StopCapture();
    player.Stop();

    std::printf("audio: %.1f s, bytes handed to the analysis: %llu, periods lost: %llu\n",
                audioSeconds, static_cast<unsigned long long>(handed),
                static_cast<unsigned long long>(lost));
    std::printf("references played: %zu\n", played);
    receiver.Print();
    std::printf("capture thread CPU: %.3f s = %.2f ms per second of audio\n", captureCpu,
                1000.0 * captureCpu / audioSeconds);
    std::printf("libpulse main-loop thread CPU: %.3f s = %.2f ms per second of audio\n",
                mainloopCpu, 1000.0 * mainloopCpu / audioSeconds);
    // Returns 2 when any period was lost, as opposed to 1 for a setup failure.
    return lost == 0 ? 0 : 2;
}
