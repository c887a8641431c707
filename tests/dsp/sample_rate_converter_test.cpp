// ConvertSampleRate: output lengths, alignment, pre-filter length rules and refusals.
#include "dsp/sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/resampler.h"

namespace {

constexpr double kPi = 3.141592653589793;

std::unique_ptr<double[]> Sine(std::uint32_t n, double hz, std::uint32_t rate) {
    auto x = std::make_unique<double[]>(n);
    for (std::uint32_t i = 0; i < n; ++i) x[i] = std::sin(2 * kPi * hz * i / rate);
    return x;
}

std::vector<double> Convert(std::unique_ptr<double[]> x, std::uint32_t n, std::uint32_t target,
                            std::uint32_t source, std::uint32_t preFilter) {
    std::uint32_t count = n;
    EXPECT_EQ(ConvertSampleRate(&x, &count, target, source, preFilter), S_OK);
    if (count == 0) {
        EXPECT_EQ(x, nullptr);
        return {};
    }
    EXPECT_NE(x, nullptr);
    return std::vector<double>(x.get(), x.get() + count);
}

// Output length derived from the phase walk: the resampler emits an output at every
// position m * step (prototype samples) below n L - 0.5, that is ceil(n R - R / (2 L))
// outputs for n inputs. D of them are dropped and D zeros more are fed, whose outputs
// are kept up to D.
std::uint32_t ExpectedLength(std::uint32_t n, std::uint32_t target, std::uint32_t source) {
    const double r = static_cast<double>(target) / source;
    const auto d = static_cast<std::uint32_t>(25 * r * 0.5 + 0.5);
    auto produced = [r](double inputs) {
        return static_cast<std::uint32_t>(std::ceil(inputs * r - r / 200.0));
    };
    const std::uint32_t all = produced(n);
    const std::uint32_t withTail = produced(static_cast<double>(n) + d);
    if (all <= d) return std::min(withTail - d, d);  // everything kept comes from the flush
    return (all - d) + std::min(withTail - all, d);
}

TEST(ConvertSampleRate, OutputLengths) {
    struct Case {
        std::uint32_t source, target, n;
    };
    const Case cases[] = {
        {44100, 8000, 4410}, {44100, 16000, 4410}, {8000, 8000, 800},   {8000, 16000, 800},
        {44100, 1000, 4410}, {8000, 8000, 5},      {22050, 8000, 1000}, {11025, 8000, 333},
    };
    for (const Case& c : cases) {
        const auto out = Convert(Sine(c.n, 100, c.source), c.n, c.target, c.source, 63);
        EXPECT_EQ(out.size(), ExpectedLength(c.n, c.target, c.source))
            << c.source << "->" << c.target << " n=" << c.n;
    }
    // The figures the method is known by.
    EXPECT_EQ(ExpectedLength(4410, 8000, 44100), 799u);
    EXPECT_EQ(ExpectedLength(800, 8000, 8000), 800u);
    EXPECT_EQ(ExpectedLength(800, 16000, 8000), 1600u);
    EXPECT_EQ(ExpectedLength(5, 8000, 8000), 5u);
}

TEST(ConvertSampleRate, EqualRatesInterpolateHalfASampleLater) {
    const std::uint32_t n = 800;
    const auto out = Convert(Sine(n, 100, 8000), n, 8000, 8000, 63);
    ASSERT_EQ(out.size(), n);
    for (std::uint32_t k = 13; k + 13 < n; ++k)
        EXPECT_NEAR(out[k], std::sin(2 * kPi * 100 * (k + 0.5) / 8000), 2e-3) << k;
}

TEST(ConvertSampleRate, DoublingKeepsTime) {
    const std::uint32_t n = 800;
    const auto out = Convert(Sine(n, 100, 8000), n, 16000, 8000, 63);
    ASSERT_EQ(out.size(), 2 * n);
    for (std::uint32_t j = 26; j + 26 < 2 * n; ++j)
        EXPECT_NEAR(out[j], std::sin(2 * kPi * 100 * (j / 2.0) / 8000), 2e-3) << j;
}

TEST(ConvertSampleRate, DownsampledSineLeadsByThePreFilterAdvance) {
    const std::uint32_t n = 4410;
    const auto out = Convert(Sine(n, 100, 44100), n, 8000, 44100, 63);
    ASSERT_EQ(out.size(), 799u);
    // The pre-filter advances the signal by 31 source samples; the resampler delays it by
    // its 12.5-sample centre less the D = 2 dropped outputs (2 x 5.5125 source samples).
    // Net lead: 29.525 source samples, 5.36 output samples.
    const double lead = (31.0 - 12.5 + 2.0 * 44100.0 / 8000.0) / 44100.0;
    for (std::uint32_t j = 10; j < 780; ++j)
        EXPECT_NEAR(out[j], std::sin(2 * kPi * 100 * (j / 8000.0 + lead)), 0.005) << j;
}

TEST(ConvertSampleRate, EvenPreFilterLengthUsesOneTapLess) {
    const auto a = Convert(Sine(2000, 440, 44100), 2000, 8000, 44100, 64);
    const auto b = Convert(Sine(2000, 440, 44100), 2000, 8000, 44100, 63);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

TEST(ConvertSampleRate, SingleTapPreFilterOnlyScales) {
    const std::uint32_t n = 3000, source = 44100, target = 16000;
    // Expected: the resampler alone over the input times the single tap target / source.
    const double tap = 2.0 * (static_cast<double>(target) / (2.0 * source));
    auto scaled = Sine(n, 300, source);
    for (std::uint32_t i = 0; i < n; ++i) scaled[i] = scaled[i] * tap;
    CResampler r;
    ASSERT_EQ(r.SetRates(target, source), S_OK);
    r.Reset();
    const double* p = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(r.Process(scaled.get(), n, &p, &count), S_OK);
    std::vector<double> expected(p, p + count);
    ASSERT_EQ(r.Flush(&p, &count), S_OK);
    expected.insert(expected.end(), p, p + count);

    for (std::uint32_t length : {1u, 2u}) {
        const auto out = Convert(Sine(n, 300, source), n, target, source, length);
        ASSERT_EQ(out.size(), expected.size()) << length;
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(double)), 0)
            << length;
    }
}

TEST(ConvertSampleRate, NoPreFilterWhenRateDoesNotDrop) {
    // Upward and equal conversions ignore preFilterLength entirely.
    for (std::uint32_t target : {8000u, 16000u}) {
        const auto a = Convert(Sine(500, 200, 8000), 500, target, 8000, 1);
        const auto b = Convert(Sine(500, 200, 8000), 500, target, 8000, 63);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << target;
    }
}

TEST(ConvertSampleRate, InputShorterThanDelayComesFromTheFlush) {
    auto x = std::make_unique<double[]>(5);
    for (int i = 0; i < 5; ++i) x[i] = 0.1 * (i + 1);
    const auto out = Convert(std::move(x), 5, 8000, 8000, 63);
    ASSERT_EQ(out.size(), 5u);
    double energy = 0;
    for (double v : out) energy += v * v;
    EXPECT_GT(energy, 0.1);
}

TEST(ConvertSampleRate, Refusals) {
    struct Case {
        const char* name;
        bool nullRef, nullArray, nullCount;
        std::uint32_t count, target, source, preFilter;
        HRESULT expected;
    };
    const Case cases[] = {
        {"null reference", true, false, false, 4, 8000, 44100, 63, E_POINTER},
        {"null array", false, true, false, 4, 8000, 44100, 63, E_POINTER},
        {"null count", false, false, true, 4, 8000, 44100, 63, E_POINTER},
        {"zero target", false, false, false, 4, 0, 44100, 63, E_INVALIDARG},
        {"zero source", false, false, false, 4, 8000, 0, 63, E_INVALIDARG},
        {"zero pre-filter", false, false, false, 4, 8000, 44100, 0, E_INVALIDARG},
        {"zero pre-filter, rising rate", false, false, false, 4, 16000, 8000, 0, E_INVALIDARG},
        {"empty buffer", false, false, false, 0, 8000, 44100, 63, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        std::unique_ptr<double[]> x;
        if (!c.nullArray) {
            x = std::make_unique<double[]>(4);
            for (int i = 0; i < 4; ++i) x[i] = i + 0.5;
        }
        const double* before = x.get();
        std::uint32_t count = c.count;
        EXPECT_EQ(ConvertSampleRate(c.nullRef ? nullptr : &x, c.nullCount ? nullptr : &count,
                                    c.target, c.source, c.preFilter),
                  c.expected)
            << c.name;
        EXPECT_EQ(x.get(), before) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        if (x) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], i + 0.5) << c.name;
        }
    }
}

TEST(ConvertSampleRate, OversizedResultFailsCleanly) {
    // R = 4e9: the delay D = 25 R / 2 does not fit 32 bits; refused before the buffer is used.
    auto x = std::make_unique<double[]>(1000);
    const double* before = x.get();
    std::uint32_t count = 1000;
    EXPECT_EQ(ConvertSampleRate(&x, &count, 4000000000u, 1, 63), E_OUTOFMEMORY);
    EXPECT_EQ(x.get(), before);
    EXPECT_EQ(count, 1000u);

    // R = 3e8: D fits, but 1000 R outputs cannot be counted in 32 bits. The resampler
    // refuses when it sizes its output, after the buffer has been handed over.
    count = 1000;
    EXPECT_EQ(ConvertSampleRate(&x, &count, 300000000u, 1, 63), E_OUTOFMEMORY);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace
