// The grid on generated recordings where a low hum masks the reference unless the
// high-pass removes it, each point's sweep against a run of that point alone, and the
// grid's parse.
#include "tuning/tune_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/smooth_noise.h"
#include "support/wav_builder.h"
#include "tuning/grid_option.h"

namespace {

// At 8000 Hz, the 2400-sample reference lasts 0.3 s, which is why each truth row ends 0.3 s after
// it starts, and a 20 s recording holds 160000 samples.
constexpr std::uint32_t kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

using wavtest::SmoothNoise;

// Mono 16-bit PCM at kRate; Quantize16 clips any sum of noise, reference and hum that goes past
// full scale.
wavtest::Bytes Wav(const std::vector<double>& v) {
    return wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16),
                              wavtest::Pcm16(wavtest::Quantize16(v)));
}

class TuneGrid : public testing::Test {
protected:
    // Two recordings over noise loud enough to be evaluated, each with the reference four
    // times (annotated) and once at half the gain (not annotated: a near miss). A strong
    // 10 Hz hum rises around two of the four: unfiltered, it drowns their similarity below
    // the near miss's; a 150 Hz high-pass removes it.
    void SetUp() override {
        const std::vector<double> reference = SmoothNoise(2400, 11);
        m_reference = m_dir.Write("ref.wav", Wav(reference));
        std::string csv = "file,start,end,label\n";
        for (const auto& [name, seed] :
             {std::pair<std::string, unsigned>{"a.wav", 1}, {"b.wav", 2}}) {
            // Each recording gets its own fixed seed, so the two noise beds differ but every run
            // rebuilds the same files.
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> d(-0.12, 0.12);
            std::vector<double> v(20 * kRate);
            for (auto& x : v) x = d(rng);
            // No bounds check: `at` must leave 0.3 s before the 20 s end; the latest start, 17.0
            // s, covers samples 136000 to 138399.
            auto add = [&](double at, double gain) {
                const auto start = static_cast<std::size_t>(at * kRate);
                for (std::size_t i = 0; i < reference.size(); ++i)
                    v[start + i] += gain * reference[i];
            };
            // Each start gets a truth row, for example a.wav,13.000000,13.300000,ref, since
            // std::to_string writes six decimals.
            for (const double at : {2.0, 6.0, 13.0, 17.0}) {
                add(at, kGain);
                csv += name + "," + std::to_string(at) + "," + std::to_string(at + 0.3) + ",ref\n";
            }
            // This copy at 9 s has no truth row, so a detection here counts as a false positive.
            add(9.0, kGain / 2);
            // 13.15 and 17.15 are the midpoints of the 0.3 s copies that start at 13 and 17.
            for (const double centre : {13.15, 17.15}) {
                // A raised cosine 2 s long, so the hum itself brings no click.
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const double t = static_cast<double>(i) / kRate - centre;
                    // Only samples within 1 s of the centre get hum; the envelope is 1 at t = 0
                    // and falls to 0 at t = ±1, so the hum starts and ends without a step.
                    if (std::abs(t) >= 1.0) continue;
                    const double envelope = 0.5 + 0.5 * std::cos(kPi * t);
                    // The hum peaks at 0.6, twice the reference gain, at a frequency far below the
                    // 150 Hz cut tested below.
                    v[i] += kHum * envelope *
                            std::sin(2.0 * kPi * 10.0 * static_cast<double>(i) / kRate);
                }
            }
            m_recordings.push_back(m_dir.Write(name, Wav(v)));
        }
        m_truth = m_dir.Write("truth.csv", wavtest::Bytes(csv.begin(), csv.end()));
    }

    // Every grid here shares the recordings, reference and truth file; a failed Create is reported
    // here but still returns null, so callers must assert on it.
    std::unique_ptr<CTuneGrid> Grid(const std::vector<std::string>& axes) {
        TuneGridInput in;
        in.recordings = m_recordings;
        in.references = {m_reference};
        in.options.truthPath = m_truth;
        in.options.grid = axes;
        in.jobs = 2;
        std::string error;
        auto grid = CTuneGrid::Create(in, &error);
        EXPECT_TRUE(grid) << error;
        return grid;
    }

    static constexpr double kHum = 0.6;
    static constexpr double kGain = 0.3;
    wavtest::TempDir m_dir{"brimlock-grid-"};
    std::string m_reference, m_truth;
    std::vector<std::string> m_recordings;
};

TEST_F(TuneGrid, RecommendsTheHighPassThatRemovesTheHum) {
    // One axis with two values gives two points, unfiltered and 150 Hz.
    auto grid = Grid({"low-frequency=0,150"});
    ASSERT_TRUE(grid);
    std::string error;
    char* buffer = nullptr;
    std::size_t size = 0;
    // The report goes to memory; buffer and size can be read only after fclose, which is why the
    // text is copied after it.
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_TRUE(grid->Run(out, &error)) << error;
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    ASSERT_EQ(grid->Points().size(), 2u);
    ASSERT_TRUE(grid->Recommended());
    // The point at index 1 holds 150, and the test at the next check takes index 0 as the
    // unfiltered one.
    EXPECT_EQ(grid->Points()[*grid->Recommended()].values, std::vector<std::int32_t>{150});
    // Unfiltered, the hum costs F1; the report says so and marks the point chosen.
    EXPECT_LT(GridPointF1(grid->Points()[0]), GridPointF1(grid->Points()[1]));
    // Two points times two recordings gives four scans, and the report must start with this line.
    EXPECT_EQ(text.find("Grid: 2 points x 2 recordings = 4 scans\n"), 0u) << text;
    // The 150 Hz row carries the '*' mark and an F1 of 1.000.
    EXPECT_NE(text.find("\n*           150   1.000"), std::string::npos) << text;
    EXPECT_NE(text.find("Recommended (*): low-frequency 150, threshold "), std::string::npos);

    // Each point's sweep is what a run of that point alone sweeps.
    for (std::size_t i = 0; i < grid->Points().size(); ++i) {
        // Each value is run again as a one-point grid, and its sweep is compared threshold by
        // threshold.
        const std::int32_t value = grid->Points()[i].values[0];
        auto alone = Grid({"low-frequency=" + std::to_string(value)});
        std::FILE* sink = std::fopen("/dev/null", "w");
        ASSERT_TRUE(alone->Run(sink, &error)) << error;
        std::fclose(sink);
        ASSERT_EQ(alone->Points().size(), 1u);
        const auto& a = alone->Points()[0].sweep;
        const auto& b = grid->Points()[i].sweep;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t t = 0; t < a.size(); ++t) {
            EXPECT_EQ(a[t].threshold, b[t].threshold);
            EXPECT_EQ(a[t].total, b[t].total) << value << " at " << a[t].threshold;
        }
        EXPECT_EQ(alone->Points()[0].recommendation.bestF1,
                  grid->Points()[i].recommendation.bestF1);
    }
}

// Each axis holds one value that Create must refuse with an error before any scan.
TEST_F(TuneGrid, RefusesPointsNoRunCouldTakeBeforeScanning) {
    const struct {
        std::vector<std::string> axes;
        std::string error;  // how it starts
    } cases[] = {
        {{"low-frequency=0,5000"}, "--tune: the point low-frequency=5000 cannot run: "},
        {{"analysis-digit=12,40"}, "--tune: the point analysis-digit=40 cannot run: "},
    };
    for (const auto& c : cases) {
        TuneGridInput in;
        in.recordings = m_recordings;
        in.references = {m_reference};
        in.options.truthPath = m_truth;
        in.options.grid = c.axes;
        std::string error;
        EXPECT_FALSE(CTuneGrid::Create(in, &error));
        // rfind with position 0 returns 0 only when the error starts with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(GridOption, ParsesAxesOfTheParameterTable) {
    const struct {
        std::vector<std::string> texts;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"analysis-digit=11,12,13", "low-frequency=0,75,150,300"}, ""},
        {{"low-frequency"}, "--tune low-frequency: expected NAME=V1,V2,..."},
        {{"treble=1"},
         "--tune treble=1: no parameter is named treble (samples-per-pixel, "
         "analysis-digit, low-frequency, low-pass-filter-size, power-recalc-rate, "
         "sample-rate)"},
        {{"threshold=40,50"},
         "--tune threshold=40,50: the threshold is swept at every point; give other parameters"},
        {{"analysis-digit=0"},
         "--tune analysis-digit=0: 0 is out of range for analysis-digit "
         "(at least 1)"},
        {{"low-frequency=0,,5"}, "--tune low-frequency=0,,5: \"\" is not a whole number"},
        {{"low-frequency=7x"}, "--tune low-frequency=7x: \"7x\" is not a whole number"},
        {{"low-frequency=7,7"}, "--tune low-frequency=7,7: 7 is given twice"},
        {{"low-frequency=7", "low-frequency=8"},
         "--tune low-frequency=8: low-frequency is given twice"},
    };
    for (const auto& c : cases) {
        ParameterGrid grid;
        std::string error;
        // The return value must agree with whether an error is expected, and on success the error
        // must stay empty.
        EXPECT_EQ(ParseGrid(c.texts, &grid, &error), c.error.empty()) << c.texts[0];
        EXPECT_EQ(error, c.error);
    }
    // The first axis varies slowest.
    ParameterGrid grid;
    std::string error;
    // 2 × 3 = 6 points; index i gives analysis-digit 11 + i / 3 and low-frequency {0, 75, 150}[i %
    // 3], so i = 4 gives 12 and 75.
    ASSERT_TRUE(ParseGrid({"analysis-digit=11,12", "low-frequency=0,75,150"}, &grid, &error));
    ASSERT_EQ(grid.Size(), 6u);
    DetectorParameters base;
    for (std::size_t i = 0; i < grid.Size(); ++i) {
        const DetectorParameters p = grid.At(base, i);
        EXPECT_EQ(p.analysisDigit, 11 + static_cast<int>(i / 3));
        EXPECT_EQ(p.lowFrequency, std::vector<int>({0, 75, 150})[i % 3]);
        // The threshold is not an axis, so it keeps the base value.
        EXPECT_EQ(p.threshold, base.threshold);
        EXPECT_EQ(grid.Values(i), (std::vector<std::int32_t>{p.analysisDigit, p.lowFrequency}));
    }
}

TEST(GridRecommendation, HighestF1ThenWidestMarginThenWidestRun) {
    // Each point scores the same true and false positives at every threshold from 1 to 100, with
    // no false negatives; the recommended threshold is the middle of from..to, so 10..90 gives (10
    // + 90 + 1) / 2 = 50.
    auto point = [](int tp, int fp, std::optional<double> down, std::optional<double> up, int from,
                    int to) {
        GridPointResult p;
        for (int t = 1; t <= 100; ++t) {
            p.sweep.push_back(SweepRow{
                t, {static_cast<std::uint64_t>(tp), static_cast<std::uint64_t>(fp), 0, 1.0}});
        }
        p.recommendation.bestF1 = (from + to + 1) / 2;
        p.recommendation.bestF1From = from;
        p.recommendation.bestF1To = to;
        p.recommendation.marginDown = down;
        p.recommendation.marginUp = up;
        return p;
    };
    const struct {
        const char* what;
        std::vector<GridPointResult> points;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"F1 first", {point(3, 1, 0.3, 0.3, 10, 90), point(4, 0, 0.01, 0.01, 50, 51)}, 1},
        {"then the margin, the smaller side",
         {point(4, 0, 0.5, 0.02, 10, 90), point(4, 0, 0.05, 0.06, 50, 51)},
         1},
        {"a margin beats none",
         {point(4, 0, std::nullopt, std::nullopt, 10, 90), point(4, 0, std::nullopt, 0.01, 50, 51)},
         1},
        {"then the run", {point(4, 0, 0.1, 0.1, 40, 60), point(4, 0, 0.1, 0.1, 30, 70)}, 1},
        {"then the first", {point(4, 0, 0.1, 0.1, 40, 60), point(4, 0, 0.1, 0.1, 40, 60)}, 0},
        {"nothing found", {}, std::nullopt},
    };
    // The cases test the rules in order: F1 6/7 loses to 1 despite a wider margin and run; then
    // the smaller margin side decides, 0.02 against 0.05; one margin beats none; then the wider
    // run, 30..70 against 40..60; then ties go to index 0; no points gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(RecommendGridPoint(c.points), c.chosen) << c.what;
}

}  // namespace
