// CSampleRateConverter and the one-shot ConvertSampleRate built on it, bit for bit
// against the plain algorithm: the forward-looking pre-filter run in place over the
// whole signal, then one CResampler call over all of it and its flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp/low_pass_design.h"
#include "dsp/random_signals.h"
#include "dsp/resampler.h"
#include "dsp/sample_rate_converter.h"

namespace {

std::vector<double> PlainConversion(std::vector<double> x, std::uint32_t target,
                                    std::uint32_t source, std::uint32_t preFilter) {
    const auto n = static_cast<std::uint32_t>(x.size());
    if (target < source && preFilter > 0) {
        std::vector<double> h(preFilter);
        const std::uint32_t len = DesignLowPass(
            h.data(), preFilter, static_cast<double>(target) / (2.0 * static_cast<double>(source)));
        for (std::uint32_t i = 0; i < n; ++i) {
            double y = x[i] * h[0];
            for (std::uint32_t j = 1; j < len && i + j < n; ++j) y = y + x[i + j] * h[j];
            x[i] = y;
        }
    }
    CResampler r;
    EXPECT_EQ(r.SetRates(target, source), S_OK);
    r.Reset();
    const double* p = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(r.Process(x.data(), n, &p, &count), S_OK);
    std::vector<double> out(p, p + count);
    EXPECT_EQ(r.Flush(&p, &count), S_OK);
    out.insert(out.end(), p, p + count);
    return out;
}

// Feeds x in blocks whose sizes cycle through `blocks`, then flushes.
std::vector<double> Streamed(CSampleRateConverter& c, const std::vector<double>& x,
                             const std::vector<std::uint32_t>& blocks) {
    std::vector<double> out;
    const double* p = nullptr;
    std::uint32_t count = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; at < x.size(); ++k) {
        const std::uint32_t n = std::min<std::uint32_t>(blocks[k % blocks.size()],
                                                        static_cast<std::uint32_t>(x.size() - at));
        EXPECT_EQ(c.Process(n > 0 ? x.data() + at : nullptr, n, &p, &count), S_OK);
        out.insert(out.end(), p, p + count);
        at += n;
    }
    EXPECT_EQ(c.Flush(&p, &count), S_OK);
    out.insert(out.end(), p, p + count);
    return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

struct RateCase {
    std::uint32_t source, target, preFilter;
};

// Down with odd, even, single-tap and short filters; a ratio below 1/M (no delay, no
// tail); equal rates; up.
const RateCase kRateCases[] = {
    {44100, 8000, 63}, {44100, 16000, 64}, {22050, 8000, 1},  {22050, 8000, 2},  {11025, 8000, 3},
    {44100, 1000, 31}, {8000, 8000, 63},   {8000, 16000, 63}, {8000, 44100, 63},
};

TEST(ConvertSampleRate, EqualsThePlainFilterAndResampler) {
    for (const RateCase& c : kRateCases) {
        for (std::uint32_t n : {1u, 5u, 40u, 3001u, 20000u}) {
            SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target << ", " << c.preFilter
                                            << " taps, " << n << " samples");
            const std::vector<double> x = RandomReal(n, n);
            auto buffer = std::make_unique<double[]>(n);
            std::copy(x.begin(), x.end(), buffer.get());
            std::uint32_t count = n;
            ASSERT_EQ(ConvertSampleRate(&buffer, &count, c.target, c.source, c.preFilter), S_OK);
            const std::vector<double> got(buffer.get(), buffer.get() + count);
            EXPECT_TRUE(SameBits(got, PlainConversion(x, c.target, c.source, c.preFilter)));
        }
    }
}

// Blocks of one sample, odd sizes around the filter's hold-back of len - 1, sizes that
// cross the converter's internal blocks, empty blocks, and one block larger than the
// signal: the concatenated output never depends on the cut.
TEST(SampleRateConverter, AnyCutOfTheSignalGivesTheOneShotResult) {
    const std::vector<std::vector<std::uint32_t>> cuts = {
        {1}, {7}, {61, 62, 63}, {0, 1, 0, 300}, {8191, 8193}, {1000000},
    };
    const std::vector<double> x = RandomReal(20000, 11);
    for (const RateCase& c : kRateCases) {
        const std::vector<double> expected = PlainConversion(x, c.target, c.source, c.preFilter);
        for (const auto& cut : cuts) {
            SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target << ", " << c.preFilter
                                            << " taps, first block " << cut[0]);
            CSampleRateConverter converter;
            ASSERT_EQ(converter.Start(c.target, c.source, c.preFilter), S_OK);
            EXPECT_TRUE(SameBits(Streamed(converter, x, cut), expected));
        }
    }
}

// A signal shorter than the filter's hold-back comes out entirely at the flush.
TEST(SampleRateConverter, ShortSignalComesOutAtTheFlush) {
    const std::vector<double> x = RandomReal(20, 3);
    CSampleRateConverter converter;
    ASSERT_EQ(converter.Start(8000, 44100, 63), S_OK);
    const double* p = nullptr;
    std::uint32_t count = 99;
    ASSERT_EQ(converter.Process(x.data(), 20, &p, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(converter.Flush(&p, &count), S_OK);
    EXPECT_TRUE(SameBits(std::vector<double>(p, p + count), PlainConversion(x, 8000, 44100, 63)));
}

// No taps: the resampler alone, as with a rate that does not go down.
TEST(SampleRateConverter, ZeroTapsSkipsThePreFilter) {
    const std::vector<double> x = RandomReal(5000, 5);
    CSampleRateConverter converter;
    ASSERT_EQ(converter.Start(8000, 44100, 0), S_OK);
    EXPECT_TRUE(SameBits(Streamed(converter, x, {777}), PlainConversion(x, 8000, 44100, 0)));
}

// A refused Start leaves the run in progress as it was; a good one begins afresh.
TEST(SampleRateConverter, StartRefusalsLeaveTheRunAndRestartsBeginAfresh) {
    const std::vector<double> x = RandomReal(6000, 9);
    const std::vector<double> expected = PlainConversion(x, 8000, 44100, 63);
    CSampleRateConverter converter;
    ASSERT_EQ(converter.Start(16000, 8000, 63), S_OK);
    (void)Streamed(converter, RandomReal(500, 1), {100});  // an earlier run, then a restart
    ASSERT_EQ(converter.Start(8000, 44100, 63), S_OK);

    std::vector<double> out;
    const double* p = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(converter.Process(x.data(), 2000, &p, &count), S_OK);
    out.assign(p, p + count);
    EXPECT_EQ(converter.Start(0, 44100, 63), E_INVALIDARG);
    EXPECT_EQ(converter.Start(8000, 0, 63), E_INVALIDARG);
    EXPECT_EQ(converter.Start(4000000000u, 1, 63), E_OUTOFMEMORY);  // delay beyond 32 bits
    ASSERT_EQ(converter.Process(x.data() + 2000, 4000, &p, &count), S_OK);
    out.insert(out.end(), p, p + count);
    ASSERT_EQ(converter.Flush(&p, &count), S_OK);
    out.insert(out.end(), p, p + count);
    EXPECT_TRUE(SameBits(out, expected));
}

TEST(SampleRateConverter, RefusesNullArguments) {
    CSampleRateConverter converter;
    ASSERT_EQ(converter.Start(8000, 44100, 63), S_OK);
    const double x = 1.0;
    const double* p = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(converter.Process(nullptr, 1, &p, &count), E_POINTER);
    EXPECT_EQ(converter.Process(&x, 1, nullptr, &count), E_POINTER);
    EXPECT_EQ(converter.Process(&x, 1, &p, nullptr), E_POINTER);
    EXPECT_EQ(converter.Flush(nullptr, &count), E_POINTER);
    EXPECT_EQ(converter.Flush(&p, nullptr), E_POINTER);
}

}  // namespace
