// Live capture against the shared private daemon (PULSE_SERVER set by the fixture):
// listing, a tone played into the null sink and read back from the remap source,
// restart, bad formats and sources that do not exist or go away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "capture/pulse/pulse_capture_system.h"
#include "pulse_test_support.h"

namespace {

using namespace pulse_test;

constexpr unsigned kRate = 8000;
constexpr std::uint32_t kPeriod = 4096;
constexpr std::uint32_t kRing = 5 * kPeriod;
constexpr const char* kMic = "brimlock_mic";
constexpr const char* kSink = "brimlock_sink";

std::vector<std::pair<std::string, std::string>> ListDevices(ICaptureSystem& system, HRESULT* hr) {
    std::vector<std::pair<std::string, std::string>> devices;
    *hr = system.EnumerateDevices([&](const std::string& id, const std::string& description) {
        devices.emplace_back(id, description);
        return true;
    });
    return devices;
}

// A started looping buffer on a source with the detector's layout: five periods,
// a notification on the last byte of each.
struct OpenCapture {
    std::unique_ptr<ICaptureDevice> device;
    std::unique_ptr<ICaptureBuffer> buffer;
    CEvent notify{false, false};
    WAVEFORMATEX format = MonoFormat(kRate);

    HRESULT Open(ICaptureSystem& system, const std::string& source) {
        HRESULT hr = system.OpenDevice(source, &device);
        if (Failed(hr)) {
            return hr;
        }
        CaptureBufferDesc desc;
        desc.bufferBytes = kRing;
        desc.format = &format;
        hr = device->CreateCaptureBuffer(desc, &buffer);
        if (Failed(hr)) {
            return hr;
        }
        std::vector<PositionNotify> positions;
        for (std::uint32_t i = 0; i < 5; ++i) {
            positions.push_back({(i + 1) * kPeriod - 1, &notify});
        }
        hr = buffer->SetNotificationPositions(5, positions.data());
        return Failed(hr) ? hr : buffer->Start(true);
    }
};

TEST(PulseEnumerateTest, ListsDefaultInputFirstThenEverySourceInOrder) {
    CPulseCaptureSystem system;
    HRESULT hr = E_FAIL;
    const auto devices = ListDevices(system, &hr);
    ASSERT_EQ(hr, S_OK);
    // The daemon's sources in load order: the sink's monitor, then the remap source.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", "Default Input"},
        {"brimlock_sink.monitor", "Monitor of Brimlock Sink"},
        {"brimlock_mic", "Brimlock Mic"},
    };
    EXPECT_EQ(devices, expected);

    int calls = 0;
    ASSERT_EQ(system.EnumerateDevices(
                  [&](const std::string&, const std::string&) { return ++calls < 2; }),
              S_OK);
    EXPECT_EQ(calls, 2) << "a false return stops the listing";
    EXPECT_EQ(system.EnumerateDevices(ICaptureSystem::DeviceCallback()), E_INVALIDARG);
}

// The tone is played at the daemon's own pace (its sink runs at 8 kHz mono, so nothing
// is resampled unless the daemon's set-up changes); level and frequency are checked with
// margins, continuity sample by sample against the sine's recurrence.
TEST(PulseCaptureTest, ToneFromTheSinkComesBackThroughTheRemapSource) {
    CTempDir dir;
    const std::string tone = dir.Path() + "/tone.wav";
    ASSERT_TRUE(MakeTone(tone, kRate, 1000.0, 0.5, 8.0));

    CPulseCaptureSystem system;
    OpenCapture capture;
    ASSERT_EQ(capture.Open(system, kMic), S_OK);
    CPlayer player;
    ASSERT_TRUE(player.Start(tone, kSink));
    // Two periods (or more, when the reader is late) per read, so reads cross the end of
    // the ring.
    const ReadResult read =
        ReadPeriods(*capture.buffer, capture.notify, kPeriod, kRing, 2, 5 * kRate, 20000);
    ASSERT_EQ(read.firstError, S_OK);
    ASSERT_GE(read.samples.size(), 5u * kRate);
    EXPECT_GE(read.notifications, 5);
    EXPECT_GE(read.twoPartLocks, 1);
    EXPECT_GE(capture.buffer->TotalBytesCaptured(), read.samples.size() * 2);

    // The tone starts when paplay gets going; take one second well after its onset.
    const auto onset = std::find_if(read.samples.begin(), read.samples.end(),
                                    [](std::int16_t s) { return std::abs(s) > 4000; });
    ASSERT_NE(onset, read.samples.end()) << "no tone captured";
    const std::size_t from = static_cast<std::size_t>(onset - read.samples.begin()) + kRate / 4;
    ASSERT_LE(from + kRate, read.samples.size()) << "tone arrived too late to analyse";
    const std::vector<double> x(read.samples.begin() + from, read.samples.begin() + from + kRate);

    double peak = 0.0;
    double energy = 0.0;
    int crossings = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        peak = std::max(peak, std::abs(x[i]));
        energy += x[i] * x[i];
        if (i > 0 && (x[i - 1] < 0.0) != (x[i] < 0.0)) {
            ++crossings;
        }
    }
    const double rms = std::sqrt(energy / static_cast<double>(x.size()));
    EXPECT_NEAR(peak, 0.5 * 32767, 0.1 * 16384);
    EXPECT_NEAR(rms, 0.5 * 32767 / std::sqrt(2.0), 0.1 * 11585);
    EXPECT_NEAR(crossings / 2.0, 1000.0, 10.0) << "one second at 1000 Hz";

    // x[n+1] = 2 cos(w) x[n] - x[n-1] for a pure sine: a period read out of order or
    // a dropped fragment breaks it by about the amplitude.
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * 1000.0 / kRate);
    double worst = 0.0;
    for (std::size_t i = 1; i + 1 < x.size(); ++i) {
        worst = std::max(worst, std::abs(x[i + 1] - c * x[i] + x[i - 1]));
    }
    EXPECT_LT(worst, 0.02 * 16384);
    RecordProperty("peak", std::to_string(peak));
    RecordProperty("rms", std::to_string(rms));
    RecordProperty("crossings", crossings);
    RecordProperty("worst_recurrence_error", std::to_string(worst));
}

TEST(PulseCaptureTest, StopHaltsTheRingAndStartBeginsAgainAtZero) {
    CPulseCaptureSystem system;
    OpenCapture capture;
    ASSERT_EQ(capture.Open(system, kMic), S_OK);
    // The remap source delivers silence while nothing plays; wait for a whole period.
    ASSERT_TRUE(capture.notify.Wait(10000));
    ASSERT_EQ(capture.buffer->Stop(), S_OK);
    const std::uint64_t stoppedAt = capture.buffer->TotalBytesCaptured();
    EXPECT_GE(stoppedAt, kPeriod);
    // Nothing arrives while stopped: no notification can come after this reset.
    capture.notify.Reset();
    EXPECT_FALSE(capture.notify.Wait(600));
    EXPECT_EQ(capture.buffer->TotalBytesCaptured(), stoppedAt);

    ASSERT_EQ(capture.buffer->Start(true), S_OK);
    const std::uint64_t restarted = capture.buffer->TotalBytesCaptured();
    std::uint32_t readPos = 0;
    ASSERT_EQ(capture.buffer->GetCurrentPosition(nullptr, &readPos), S_OK);
    EXPECT_LT(restarted, stoppedAt);
    EXPECT_EQ(readPos, restarted % kRing);
    ASSERT_TRUE(capture.notify.Wait(10000));
    EXPECT_GE(capture.buffer->TotalBytesCaptured(), kPeriod);
    EXPECT_EQ(capture.buffer->Stop(), S_OK);
}

TEST(PulseCaptureTest, DefaultInputCaptures) {
    CPulseCaptureSystem system;
    OpenCapture capture;
    ASSERT_EQ(capture.Open(system, ""), S_OK);
    EXPECT_TRUE(capture.notify.Wait(10000));
    EXPECT_GE(capture.buffer->TotalBytesCaptured(), kPeriod);
}

TEST(PulseCaptureTest, RejectsFormatsOtherThan16BitMono) {
    CPulseCaptureSystem system;
    std::unique_ptr<ICaptureDevice> device;
    ASSERT_EQ(system.OpenDevice(kMic, &device), S_OK);
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        std::uint32_t bytes;
        HRESULT expected;
    };
    WAVEFORMATEX stereo = MonoFormat(kRate);
    stereo.nChannels = 2;
    stereo.nBlockAlign = 4;
    WAVEFORMATEX eightBit = MonoFormat(kRate);
    eightBit.wBitsPerSample = 8;
    eightBit.nBlockAlign = 1;
    WAVEFORMATEX float32 = MonoFormat(kRate);
    float32.wFormatTag = 3;
    const Case cases[] = {
        {"stereo", stereo, kRing, E_INVALIDARG},
        {"8 bit", eightBit, kRing, E_INVALIDARG},
        {"float", float32, kRing, E_INVALIDARG},
        {"rate 0", MonoFormat(0), kRing, E_INVALIDARG},
        {"rate too high", MonoFormat(10000000), kRing, E_INVALIDARG},
        {"odd size", MonoFormat(kRate), kRing + 1, E_INVALIDARG},
        {"empty", MonoFormat(kRate), 0, E_INVALIDARG},
        {"good", MonoFormat(kRate), kRing, S_OK},
    };
    for (const Case& c : cases) {
        CaptureBufferDesc desc;
        desc.bufferBytes = c.bytes;
        desc.format = &c.format;
        std::unique_ptr<ICaptureBuffer> buffer;
        EXPECT_EQ(device->CreateCaptureBuffer(desc, &buffer), c.expected) << c.name;
        EXPECT_EQ(buffer != nullptr, Succeeded(c.expected)) << c.name;
    }
    CaptureBufferDesc noFormat;
    noFormat.bufferBytes = kRing;
    std::unique_ptr<ICaptureBuffer> buffer;
    EXPECT_EQ(device->CreateCaptureBuffer(noFormat, &buffer), E_POINTER);
    EXPECT_EQ(system.OpenDevice(kMic, nullptr), E_POINTER);
}

TEST(PulseSourceTest, SourceThatDoesNotExistFailsWhenTheStreamConnects) {
    CPulseCaptureSystem system;
    OpenCapture capture;
    EXPECT_EQ(capture.Open(system, "brimlock_no_such_source"), E_FAIL);
    EXPECT_EQ(capture.buffer, nullptr);
}

// A source listed, then removed before it is opened; and one removed while it runs.
TEST(PulseSourceTest, SourceThatGoesAwayFailsCleanly) {
    const auto loaded = RunOutput("pactl load-module module-null-sink sink_name=brimlock_gone");
    ASSERT_TRUE(loaded.has_value());
    const std::string module = std::to_string(std::stoul(*loaded));
    CPulseCaptureSystem system;
    HRESULT hr = E_FAIL;
    const auto devices = ListDevices(system, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(std::find_if(devices.begin(), devices.end(),
                           [](const auto& d) { return d.first == "brimlock_gone.monitor"; }),
              devices.end());

    OpenCapture running;
    ASSERT_EQ(running.Open(system, "brimlock_gone.monitor"), S_OK);
    std::unique_ptr<ICaptureDevice> listedOnly;
    ASSERT_EQ(system.OpenDevice("brimlock_gone.monitor", &listedOnly), S_OK);

    ASSERT_EQ(RunProgram({"pactl", "unload-module", module}), 0);

    WAVEFORMATEX format = MonoFormat(kRate);
    CaptureBufferDesc desc;
    desc.bufferBytes = kRing;
    desc.format = &format;
    std::unique_ptr<ICaptureBuffer> buffer;
    EXPECT_EQ(listedOnly->CreateCaptureBuffer(desc, &buffer), E_FAIL);
    EXPECT_EQ(buffer, nullptr);

    // The running stream is killed with its source; the reader sees failures.
    const ReadResult read =
        ReadPeriods(*running.buffer, running.notify, kPeriod, kRing, 1, 1000 * kRate, 10000);
    EXPECT_EQ(read.firstError, E_FAIL);
    EXPECT_EQ(running.buffer->Start(true), E_FAIL);
    EXPECT_EQ(running.buffer->Stop(), E_FAIL);
}

}  // namespace
