// brimlock-scan --check-reference: each kind of poor template is named, a good one is
// not, and the mixing test behaves as noise should.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "run_program.h"
#include "support/wav_builder.h"

namespace {

constexpr double kPi = 3.141592653589793;
// All references are written and read at this rate, so 2400 samples are 0.3 s.
constexpr std::uint32_t kRate = 8000;

// 0.3 s at 8000 Hz of f(t) under a Hann window.
std::vector<double> Windowed(double (*f)(double)) {
    // The squared sine is a Hann window, which is zero at the first sample and reaches 1 at the
    // midpoint, index 1200.
    std::vector<double> v(2400);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double w = std::sin(kPi * static_cast<double>(i) / v.size());
        v[i] = w * w * f(static_cast<double>(i) / kRate);
    }
    return v;
}

double Tone(double t) {
    return 0.5 * std::sin(2 * kPi * 440.0 * t);
}
// The phase is the integral of the instantaneous frequency 200 + (2800 / 0.3) t, which reaches
// 3000 Hz at t = 0.3.
double Chirp(double t) {  // 200 Hz up to 3 kHz over 0.3 s
    return 0.5 * std::sin(2 * kPi * (200.0 * t + 0.5 * (2800.0 / 0.3) * t * t));
}
// At 40 Hz the whole tone sits below the 75 Hz corner named in the expected message.
double Hum(double t) {
    return 0.5 * std::sin(2 * kPi * 40.0 * t);
}

class ReferenceCheck : public testing::Test {
protected:
    // Writes v as a 16-bit mono WAV at kRate in the fixture's directory and returns its path.
    std::string Write(const std::string& name, const std::vector<double>& v) {
        return m_dir.Write(name, wavtest::Pcm16Wav(kRate, 1, wavtest::Quantize16(v)));
    }
    ProgramResult Check(std::vector<std::string> args) {
        // The program path and the mode flag are put in front, so each test passes only options
        // and reference paths.
        args.insert(args.begin(), {BRIMLOCK_SCAN_PATH, "--check-reference"});
        return RunProgram(args);
    }
    wavtest::TempDir m_dir{"brimlock-check-"};
};

TEST_F(ReferenceCheck, NamesEachKindOfPoorTemplate) {
    // The quiet case is noise with a standard deviation of 0.01 and a fixed seed, so the outcome
    // repeats from run to run.
    std::mt19937 rng(4);
    std::normal_distribution<double> gauss(0.0, 0.01);
    std::vector<double> quiet(2400);
    for (double& v : quiet) v = gauss(rng);
    const struct {
        std::string name;
        std::vector<double> sound;
        const char* problem;  // nullptr: none
    } cases[] = {
        {"chirp.wav", Windowed(Chirp), nullptr},
        {"tone.wav", Windowed(Tone), "periodic: it matches itself"},
        {"hum.wav", Windowed(Hum), "mostly below the corner: 100% of its energy is below 75 Hz"},
        {"quiet.wav", quiet, "too quiet:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = Check({Write(c.name, c.sound)});
        // Exit status 1 marks a run that reported a problem and 0 marks a clean one, which must
        // also print "0 problems".
        EXPECT_EQ(r.exitStatus, c.problem ? 1 : 0) << r.out << r.err;
        if (c.problem) {
            EXPECT_NE(r.out.find(std::string("problem: ") + c.problem), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("problem:"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("0 problems"), std::string::npos) << r.out;
        }
    }
}

TEST_F(ReferenceCheck, TwoReferencesThatFindEachOtherAreConfusable) {
    std::vector<double> louder = Windowed(Chirp);
    for (double& v : louder) v *= 1.5;  // the same sound, louder: similarity is blind to level
    const ProgramResult r =
        Check({"--json", Write("chirp.wav", Windowed(Chirp)), Write("louder.wav", louder)});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    // Scaling by 1.5 leaves the shape unchanged, so each file finds the other at similarity 1.00
    // and the pair counts as one problem.
    EXPECT_NE(r.out.find("\"problem\":\"confusable: they find each other with similarity 1.00"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"problems\":1}"), std::string::npos) << r.out;
}

// Less noise never makes the match worse, and the threshold detects the chirp at high
// ratios but not at the lowest (its similarity there is far below 65%).
TEST_F(ReferenceCheck, SimilarityFallsWithTheRatio) {
    const ProgramResult r = Check({"--json", Write("chirp.wav", Windowed(Chirp))});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<double> similarity;
    // Collects every similarity value in output order; 13 is the length of the key with its quotes
    // and colon.
    for (std::size_t at = r.out.find("\"similarity\":"); at != std::string::npos;
         at = r.out.find("\"similarity\":", at + 1)) {
        similarity.push_back(std::stod(r.out.substr(at + 13)));
    }
    // There are 31 values, one per dB step from +20 to -10 inclusive.
    ASSERT_EQ(similarity.size(), 31u) << r.out;  // +20 dB down to -10 dB
    EXPECT_GT(similarity.front(), 0.95);
    EXPECT_LT(similarity.back(), 0.4);
    for (std::size_t i = 1; i < similarity.size(); ++i) {
        // A rise of up to 0.02 between neighbouring steps is tolerated, and index i stands for 20
        // - i dB.
        EXPECT_LE(similarity[i], similarity[i - 1] + 0.02) << "at " << 20 - static_cast<int>(i);
    }
    const std::size_t down = r.out.find("\"detects_down_to_db\":");
    ASSERT_NE(down, std::string::npos);
    // 21 is the length of the quoted key with its colon, and the reported limit must lie strictly
    // inside the tested range.
    const int lowest = std::stoi(r.out.substr(down + 21));
    EXPECT_GT(lowest, -10);
    EXPECT_LT(lowest, 20);
}

TEST_F(ReferenceCheck, RefusesWhatItCannotUse) {
    const std::string chirp = Write("chirp.wav", Windowed(Chirp));
    // One second of zeros, which must be refused as a background.
    const std::string silence = Write("silence.wav", std::vector<double>(8000, 0.0));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "--check-reference needs one or more references"},
        {{m_dir.File("missing.wav")}, 2, "missing.wav: "},
        {{"--background", silence, chirp}, 2, "silent, no background to mix into"},
        {{"--threshold", "0", chirp}, 2, "--threshold 0: 1 to 100"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Check(c.args);
        EXPECT_EQ(r.exitStatus, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A background recording instead of white noise is named in the text.
    std::vector<double> hiss(16000);
    std::mt19937 rng(9);
    std::normal_distribution<double> gauss(0.0, 0.1);
    for (double& v : hiss) v = gauss(rng);
    const ProgramResult r = Check({"--background", Write("hiss.wav", hiss), chirp});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("similarity in " + m_dir.File("hiss.wav") + ":"), std::string::npos)
        << r.out;
}

}  // namespace
