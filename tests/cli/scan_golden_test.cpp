// brimlock-scan's outputs, byte for byte: generated recordings (integer arithmetic
// only, so every machine makes the same bytes) scanned with several parameter sets,
// two detection rates and recordings at other rates and in stereo. Every output of a
// case (standard output, exit status, CSV, detection log, PNG) must equal the stored
// fixture in tests/data/scan_golden. BRIMLOCK_UPDATE_GOLDEN=1 rewrites the fixtures
// from the program as it is, for a change that means to alter an output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run_program.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

const std::string kFixtures = std::string(BRIMLOCK_TEST_DATA_DIR) + "/scan_golden";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Noise smoothed by a moving sum of `width` values, scaled to peaks of about
// `percent` of full scale: band-limited enough to survive rate conversion.
std::vector<int> SmoothNoise(std::size_t count, std::uint32_t seed, int width, int percent) {
    CLcgNoise noise(seed);
    std::vector<int> raw(count + static_cast<std::size_t>(width));
    for (int& v : raw) v = noise.Next16();
    std::vector<int> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        long long sum = 0;
        for (int j = 0; j < width; ++j) sum += raw[i + static_cast<std::size_t>(j)];
        out[i] = static_cast<int>(sum * percent / (100LL * width) * 3);
    }
    return out;
}

std::vector<std::int16_t> Clip16(const std::vector<int>& values) {
    std::vector<std::int16_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::min(32767, std::max(-32768, values[i])));
    }
    return out;
}

// `seconds` of quiet noise at `rate` with `reference` added at each of `at` (seconds),
// scaled by gainPercent.
std::vector<int> Recording(std::uint32_t rate, double seconds, const std::vector<int>& reference,
                           const std::vector<double>& at, int gainPercent, std::uint32_t seed) {
    CLcgNoise noise(seed);
    std::vector<int> v(static_cast<std::size_t>(seconds * rate));
    for (int& s : v) s = noise.Next16() / 64;
    for (const double t : at) {
        const auto start = static_cast<std::size_t>(t * rate);
        for (std::size_t i = 0; i < reference.size() && start + i < v.size(); ++i) {
            v[start + i] += reference[i] * gainPercent / 100;
        }
    }
    return v;
}

struct GoldenCase {
    std::string name;
    std::vector<std::string> args;  // after the program; outputs are named by the case
    bool csv = true;
    bool log = true;
    bool png = true;
};

class ScanGolden : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Log entries carry local time: one zone for every machine.
        setenv("TZ", "UTC", 1);
    }

    void SetUp() override {
        const std::vector<int> ref8k = SmoothNoise(2400, 11, 6, 60);
        const std::vector<int> ref44k = SmoothNoise(13230, 12, 30, 90);
        Write("ref8k.wav", wavtest::Pcm16Wav(8000, 1, Clip16(ref8k)));
        Write("ref44k.wav", wavtest::Pcm16Wav(44100, 1, Clip16(ref44k)));

        Write("mono8k.wav",
              wavtest::Pcm16Wav(8000, 1, Clip16(Recording(8000, 6.3, ref8k, {1.1, 4.0}, 40, 21))));
        // Stereo at 22050 Hz: the first channel holds the reference (brought to that
        // rate by nearest neighbours), the second only noise.
        std::vector<int> ref22k(static_cast<std::size_t>(ref8k.size() * 22050 / 8000));
        for (std::size_t i = 0; i < ref22k.size(); ++i) ref22k[i] = ref8k[i * 8000 / 22050];
        const std::vector<int> left = Recording(22050, 4.7, ref22k, {2.2}, 50, 22);
        const std::vector<int> right = Recording(22050, 4.7, {}, {}, 0, 23);
        Write("stereo22k.wav",
              wavtest::Pcm16Wav(22050, 2, wavtest::Interleave(Clip16(left), Clip16(right))));
        Write("mono44k.wav",
              wavtest::Pcm16Wav(44100, 1,
                                Clip16(Recording(44100, 3.9, ref44k, {0.7, 2.5}, 100, 24))));
        // 8-bit stereo at 11025 Hz, quiet: nothing to find.
        std::vector<std::uint8_t> pcm8(11025 * 2 * 2);
        CLcgNoise noise(25);
        for (auto& b : pcm8) b = static_cast<std::uint8_t>(128 + noise.Next16() / 4096);
        Write("quiet8bit.wav",
              wavtest::SimpleWav(wavtest::FormatBody(1, 2, 11025, 8), wavtest::Pcm8(pcm8)));
    }

    void Write(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(wavtest::WriteFile(m_dir.File(name), bytes));
    }

    // Runs the case in the temporary folder (relative paths, so outputs hold no
    // temporary names) and compares or updates every output it makes.
    void Check(const GoldenCase& c) {
        std::vector<std::string> argv{BRIMLOCK_SCAN_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.csv) argv.insert(argv.end(), {"--csv", c.name + ".csv"});
        if (c.log)
            argv.insert(argv.end(),
                        {"--log", c.name + ".log", "--start", "2026-03-04T09:07:02.045"});
        if (c.png) argv.insert(argv.end(), {"--png", c.name + ".png", "--size", "320x90"});
        const ProgramResult r = RunProgram(argv, m_dir.Path());

        std::vector<std::pair<std::string, std::string>> outputs{
            {c.name + ".out", "status " + std::to_string(r.exitStatus) + "\n" + r.out}};
        for (const char* ext : {".csv", ".log", ".png"}) {
            const bool made =
                (ext[1] == 'c' && c.csv) || (ext[1] == 'l' && c.log) || (ext[1] == 'p' && c.png);
            if (made) outputs.emplace_back(c.name + ext, Slurp(m_dir.File(c.name + ext)));
        }
        const char* update = std::getenv("BRIMLOCK_UPDATE_GOLDEN");
        for (const auto& [name, bytes] : outputs) {
            const std::string fixture = kFixtures + "/" + name;
            if (update != nullptr && std::string(update) == "1") {
                Spill(fixture, bytes);
                continue;
            }
            const std::string expected = Slurp(fixture);
            ASSERT_FALSE(expected.empty()) << "missing fixture " << fixture;
            EXPECT_TRUE(bytes == expected) << name << " differs from " << fixture << "\n" << r.err;
        }
    }

    wavtest::TempDir m_dir{"brimlock-golden-"};
};

TEST_F(ScanGolden, DefaultParametersOnOneRecording) {
    Check({"defaults", {"--reference", "ref8k.wav", "mono8k.wav"}});
}

TEST_F(ScanGolden, JsonOverSeveralRecordingsWithSmallIntervals) {
    Check({"json_small_interval",
           {"--json", "--reference", "ref8k.wav", "--analysis-digit", "10", "--samples-per-pixel",
            "256", "--threshold", "50", "--power-recalc-rate", "3", "--low-frequency", "100",
            "mono8k.wav", "stereo22k.wav", "quiet8bit.wav"}});
}

TEST_F(ScanGolden, ConvertedRatesAndAReferenceAtAnotherRate) {
    Check({"rate16k",
           {"--reference", "ref44k.wav", "--sample-rate", "16000", "--analysis-digit", "13",
            "--low-pass-filter-size", "31", "--samples-per-pixel", "2000", "--power-recalc-rate",
            "1", "--threshold", "40", "mono44k.wav"}});
}

TEST_F(ScanGolden, EveryReportAColumnAndNothingFound) {
    Check({"nothing",
           {"--reference", "ref8k.wav", "--analysis-digit", "8", "--samples-per-pixel", "1",
            "--power-recalc-rate", "0", "--threshold", "100", "quiet8bit.wav"},
           false});
}

}  // namespace
