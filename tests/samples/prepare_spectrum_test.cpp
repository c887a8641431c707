// PrepareSpectrum: the stored transform of the first interval, its power and the level
// test against 0.0025 * L over the whole interval length.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <vector>

#include "samples/allocation_probe.h"
#include "samples/sample_loader.h"

namespace {

// Plain DFT of the real values[0 .. used-1] zero-padded to n points.
std::vector<std::complex<double>> NaiveDft(const std::vector<double>& values, std::size_t used,
                                           std::size_t n) {
    std::vector<std::complex<double>> out(n);
    for (std::size_t m = 0; m < n; ++m) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < used; ++t)
            sum += values[t] * std::polar(1.0, -2.0 * M_PI * double(t * m % n) / double(n));
        out[m] = sum;
    }
    return out;
}

void ExpectSpectrum(const CSoundSample& s, const std::vector<double>& values, std::size_t used) {
    ASSERT_TRUE(s.m_spectrum);
    const std::size_t n = 2 * std::size_t(s.m_length);
    const auto expected = NaiveDft(values, used, n);
    for (std::size_t m = 0; m < n; ++m) {
        EXPECT_NEAR(s.m_spectrum[m].re, expected[m].real(), 1e-9) << "bin " << m;
        EXPECT_NEAR(s.m_spectrum[m].im, expected[m].imag(), 1e-9) << "bin " << m;
    }
}

TEST(PrepareSpectrum, ArgumentsChecked) {
    CSoundSample s;
    const double v[4] = {1, 1, 1, 1};
    EXPECT_EQ(PrepareSpectrum(&s, nullptr, 4, 2), E_POINTER);
    EXPECT_EQ(PrepareSpectrum(nullptr, v, 4, 2), E_POINTER);
    EXPECT_EQ(PrepareSpectrum(&s, v, 0, 2), E_INVALIDARG);
    EXPECT_EQ(PrepareSpectrum(&s, v, 4, 0), E_INVALIDARG);
    EXPECT_EQ(PrepareSpectrum(&s, v, 4, kMaxAnalysisDigit + 1), E_INVALIDARG);
    EXPECT_EQ(PrepareSpectrum(&s, v, 4, 32), E_INVALIDARG);
    EXPECT_FALSE(s.m_spectrum);
    EXPECT_EQ(s.m_length, 0u);
}

// Values longer than the interval: only the first L count, for spectrum and power.
TEST(PrepareSpectrum, LongerThanIntervalIsCut) {
    const std::uint32_t digit = 3, L = 8;
    std::vector<double> v = {0.5, -0.25, 0.75, 0.1, -0.6, 0.3, 0.2, -0.45};
    v.insert(v.end(), 3 * L, 100.0);  // would dominate both if it were used
    CSoundSample s;
    ASSERT_EQ(PrepareSpectrum(&s, v.data(), std::uint32_t(v.size()), digit), S_OK);
    EXPECT_EQ(s.m_length, L);
    double power = 0.0;
    for (std::uint32_t i = 0; i < L; ++i) power += v[i] * v[i];
    EXPECT_EQ(s.m_power, power);
    ExpectSpectrum(s, v, L);
}

// Shorter values are zero-padded and the level bound stays 0.0025 * L: a sample whose own
// mean square (0.0064) is well above 0.0025 fails when it fills a quarter of the interval.
TEST(PrepareSpectrum, ShorterIsZeroPaddedAndBoundNotReduced) {
    const std::uint32_t digit = 6, L = 64;
    const std::vector<double> quarter(L / 4, 0.08);
    CSoundSample s;
    EXPECT_EQ(PrepareSpectrum(&s, quarter.data(), L / 4, digit), E_FAIL);
    EXPECT_EQ(s.m_length, L);
    EXPECT_NEAR(s.m_power, 0.0064 * (L / 4), 1e-12);
    ExpectSpectrum(s, quarter, L / 4);

    const std::vector<double> full(L, 0.08);
    CSoundSample t;
    EXPECT_EQ(PrepareSpectrum(&t, full.data(), L, digit), S_OK);
}

struct LevelCase {
    const char* name;
    int ulpsBelow;  // how far the power is placed below the bound (0 = exactly on it)
    HRESULT expected;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelBoundTest : public ::testing::TestWithParam<LevelCase> {};

// Builds two values whose in-order sum of squares lands exactly on the bound, or a few
// units in the last place below it.
TEST_P(LevelBoundTest, EqualityPassesBelowFails) {
    const std::uint32_t digit = 5, L = 32;
    const double bound = 0.0025 * double(L);
    double target = bound;
    for (int i = 0; i < GetParam().ulpsBelow; ++i) target = std::nextafter(target, 0.0);
    const double v0 = std::nextafter(std::nextafter(std::sqrt(target), 0.0), 0.0);
    const double v1 = std::sqrt(target - v0 * v0);
    std::vector<double> v = {v0, v1};
    ASSERT_EQ(v0 * v0 + v1 * v1, target) << "fixture does not hit its target";
    CSoundSample s;
    EXPECT_EQ(PrepareSpectrum(&s, v.data(), 2, digit), GetParam().expected);
    EXPECT_EQ(s.m_power, target);
}

INSTANTIATE_TEST_SUITE_P(Bound, LevelBoundTest,
                         ::testing::Values(LevelCase{"Exact", 0, S_OK},
                                           LevelCase{"OneUlpBelow", 1, E_FAIL},
                                           LevelCase{"FourUlpsBelow", 4, E_FAIL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareSpectrum, SilenceFails) {
    const std::vector<double> zeros(100, 0.0);
    CSoundSample s;
    EXPECT_EQ(PrepareSpectrum(&s, zeros.data(), 100, 4), E_FAIL);
    EXPECT_EQ(s.m_power, 0.0);
}

TEST(PrepareSpectrum, SpectrumAllocationFailureIsReported) {
    const std::vector<double> v(16, 0.5);
    CSoundSample s;
    HRESULT hr;
    {
        CAllocationProbe probe(1 << 20);  // the 2^21-point spectrum needs 32 MiB
        hr = PrepareSpectrum(&s, v.data(), 16, 20);
        EXPECT_GT(probe.Refused(), 0u);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_FALSE(s.m_spectrum);
}

}  // namespace
