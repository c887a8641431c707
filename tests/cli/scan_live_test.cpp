// brimlock-scan on live input from the private PulseAudio daemon: the reference is
// played into the null sink while the scan captures from the remap source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "pulse/pulse_test_support.h"
#include "run_program.h"

namespace {

constexpr unsigned kRate = 8000;

std::vector<double> Smoothed(std::size_t count, unsigned seed, double gain) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> raw(count + 7), v(count, 0.0);
    for (auto& s : raw) s = d(rng);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < 8; ++j) v[i] += gain * raw[i + j];
    }
    return v;
}

TEST(ScanLive, ListsTheDevicesInTheDetectorsOrder) {
    const ProgramResult r = RunProgram({BRIMLOCK_SCAN_PATH, "--list-devices"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Default Input\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nBrimlock Mic\n"), std::string::npos) << r.out;
}

// The 16-bit values of a WAVE file's data chunk (the clips' own format); empty when
// the file is not one.
std::vector<std::int16_t> WaveValues(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    std::vector<std::int16_t> values;
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((le32(at + 4) + 1) & ~1u)) {
        if (bytes.compare(at, 4, "data") != 0) continue;
        const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + le32(at + 4));
        for (std::size_t i = at + 8; i + 1 < end; i += 2) {
            values.push_back(
                static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        break;
    }
    return values;
}

// Normalised similarity of the reference with the values at `at`.
double SimilarityAt(const std::vector<std::int16_t>& values, const std::vector<double>& reference,
                    std::size_t at) {
    double product = 0.0, energy = 0.0, power = 0.0;
    for (std::size_t i = 0; i < reference.size() && at + i < values.size(); ++i) {
        product += values[at + i] * reference[i];
        energy += reference[i] * reference[i];
        power += static_cast<double>(values[at + i]) * values[at + i];
    }
    return power > 0.0 ? std::fabs(product) / std::sqrt(energy * power) : 0.0;
}

TEST(ScanLive, DetectsTheReferencePlayedIntoTheSink) {
    pulse_test::CTempDir dir;
    const std::vector<double> reference = Smoothed(2400, 11, 0.25);
    const std::string refPath = dir.Path() + "/ref.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(refPath, kRate, reference));

    // Seven seconds of quiet noise with the reference at 2.5 s and at 4.5 s.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    std::vector<double> played(7 * kRate);
    for (auto& s : played) s = noise(rng);
    for (double at : {2.5, 4.5}) {
        for (std::size_t i = 0; i < reference.size(); ++i)
            played[static_cast<std::size_t>(at * kRate) + i] += 0.3 * reference[i];
    }
    const std::string playPath = dir.Path() + "/played.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(playPath, kRate, played));

    pulse_test::CPlayer player;
    ASSERT_TRUE(player.Start(playPath, "brimlock_sink"));
    const std::string clips = dir.Path() + "/clips";
    const ProgramResult r =
        RunProgram({BRIMLOCK_SCAN_PATH, "--reference", refPath, "--device", "Brimlock Mic",
                    "--duration", "7", "--clips", clips, "--clip-margin", "0.25"});
    player.Stop();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // Each event line starts with the local date and time; the summary closes the run.
    int events = 0;
    std::size_t at = 0;
    while ((at = r.out.find("  similarity ", at)) != std::string::npos) {
        ++events;
        at += 1;
    }
    EXPECT_GE(events, 1) << r.out;
    EXPECT_NE(r.out.find(" reports, 0 lost periods\n"), std::string::npos) << r.out;

    // A clip of the captured audio per event, named after the device: the margin, the
    // reference's 0.3 s and the margin, the reference where the margin ends (the onset
    // is good to a sample).
    std::size_t clipCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator(clips)) {
        ++clipCount;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind("Brimlock Mic_", 0), 0u) << name;
        const std::vector<std::int16_t> values = WaveValues(entry.path().string());
        ASSERT_EQ(values.size(), 2000u + 2400u + 2000u) << name;
        double best = 0.0;
        for (std::size_t at = 1999; at <= 2001; ++at) {
            best = std::max(best, SimilarityAt(values, reference, at));
        }
        EXPECT_GT(best, 0.95) << name;
    }
    EXPECT_EQ(clipCount, static_cast<std::size_t>(events));
}

// Two references live: each played sound is reported under the reference it is.
TEST(ScanLive, SeveralReferencesNameTheirEvents) {
    pulse_test::CTempDir dir;
    const std::vector<double> first = Smoothed(2400, 11, 0.25);
    const std::vector<double> second = Smoothed(2400, 12, 0.25);
    const std::string firstPath = dir.Path() + "/first.wav";
    const std::string secondPath = dir.Path() + "/second.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(firstPath, kRate, first));
    ASSERT_TRUE(pulse_test::WriteWav16(secondPath, kRate, second));

    // Seven seconds of quiet noise with the first sound at 2.5 s, the second at 4.5 s.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    std::vector<double> played(7 * kRate);
    for (auto& s : played) s = noise(rng);
    for (const auto& [at, sound] : {std::pair{2.5, &first}, std::pair{4.5, &second}}) {
        for (std::size_t i = 0; i < sound->size(); ++i)
            played[static_cast<std::size_t>(at * kRate) + i] += 0.3 * (*sound)[i];
    }
    const std::string playPath = dir.Path() + "/played.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(playPath, kRate, played));

    pulse_test::CPlayer player;
    ASSERT_TRUE(player.Start(playPath, "brimlock_sink"));
    const ProgramResult r =
        RunProgram({BRIMLOCK_SCAN_PATH, "--reference", firstPath, "--reference", secondPath,
                    "--json", "--device", "Brimlock Mic", "--duration", "7"});
    player.Stop();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // Events in the order played, each naming its reference and its onset's local time.
    const std::size_t a = r.out.find("\"reference\":\"" + firstPath + "\"");
    const std::size_t b = r.out.find("\"reference\":\"" + secondPath + "\"");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(a, b) << r.out;
    EXPECT_NE(r.out.find("\"onset_time\":"), std::string::npos) << r.out;
}

TEST(ScanLive, UnknownDeviceIsAnError) {
    pulse_test::CTempDir dir;
    const std::string refPath = dir.Path() + "/ref.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(refPath, kRate, Smoothed(2400, 11, 0.25)));
    const ProgramResult r = RunProgram({BRIMLOCK_SCAN_PATH, "--reference", refPath, "--device",
                                        "brimlock mic", "--duration", "1"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Can not find specified device. (brimlock mic)"), std::string::npos)
        << r.err;
}

// A live scan whose server dies says so and when, stops and ends with status 2; a
// device list without a server says there is none.
TEST(ScanLive, AServerThatDiesEndsTheScanWithAReason) {
    pulse_test::CTempDir dir;
    const std::string refPath = dir.Path() + "/ref.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(refPath, kRate, Smoothed(2400, 11, 0.25)));
    pulse_test::CPrivatePulseServer server;
    ASSERT_TRUE(server.Start());
    pulse_test::CScopedEnv env("PULSE_SERVER", server.ServerString());

    ProgramResult r;
    std::thread scan([&] {
        // Without the failure the scan would run for the whole minute.
        r = RunProgram({BRIMLOCK_SCAN_PATH, "--reference", refPath, "--device", "Brimlock Mic",
                        "--duration", "60"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.Kill();
    scan.join();
    EXPECT_EQ(r.exitStatus, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Brimlock Mic: capture stopped at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the sound server or the device is gone"), std::string::npos) << r.err;

    const ProgramResult list = RunProgram({BRIMLOCK_SCAN_PATH, "--list-devices"});
    EXPECT_EQ(list.exitStatus, 2);
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find("no sound server answers"), std::string::npos) << list.err;
}

// With --reconnect the server killed and started again twice costs two declared gaps,
// not the run: detections before, between and after, and status 0 at the end of its
// duration.
TEST(ScanLive, ReconnectRidesOutAServerKilledTwice) {
    pulse_test::CTempDir dir;
    const std::vector<double> reference = Smoothed(2400, 11, 0.25);
    const std::string refPath = dir.Path() + "/ref.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(refPath, kRate, reference));
    // Quiet noise with the reference every second, played afresh after each restart.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    std::vector<double> played(6 * kRate);
    for (auto& s : played) s = noise(rng);
    for (int second = 1; second < 6; ++second) {
        for (std::size_t i = 0; i < reference.size(); ++i) {
            played[static_cast<std::size_t>(second) * kRate + i] += 0.3 * reference[i];
        }
    }
    const std::string playPath = dir.Path() + "/played.wav";
    ASSERT_TRUE(pulse_test::WriteWav16(playPath, kRate, played));

    pulse_test::CPrivatePulseServer server;
    ASSERT_TRUE(server.Start());
    pulse_test::CScopedEnv env("PULSE_SERVER", server.ServerString());
    auto player = std::make_unique<pulse_test::CPlayer>();
    ASSERT_TRUE(player->Start(playPath, "brimlock_sink"));
    ProgramResult r;
    std::thread scan([&] {
        r = RunProgram({BRIMLOCK_SCAN_PATH, "--reference", refPath, "--device", "Brimlock Mic",
                        "--reconnect", "--duration", "24"});
    });
    for (int outage = 0; outage < 2; ++outage) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        player.reset();
        server.Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(server.Start());
        player = std::make_unique<pulse_test::CPlayer>();
        ASSERT_TRUE(player->Start(playPath, "brimlock_sink"));
    }
    scan.join();
    player.reset();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // The events and the gaps in the order they came: at least one event before, between
    // and after the two gaps.
    std::vector<char> order;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("  similarity ") != std::string::npos) order.push_back('e');
        if (line.rfind("gap Brimlock Mic from ", 0) == 0) order.push_back('g');
    }
    const std::string seen(order.begin(), order.end());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 'g'), 2) << r.out;
    const std::size_t first = seen.find('g');
    const std::size_t second = seen.find('g', first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_GT(first, 0u) << r.out;
    EXPECT_GT(second, first + 1) << r.out;
    EXPECT_LT(second + 1, seen.size()) << r.out;
    EXPECT_NE(r.out.find(", 2 gaps ("), std::string::npos) << r.out;
}

}  // namespace
