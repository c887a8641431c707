// The shipped transform and correlation give the plain loops' results bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/fft_correlator.h"
#include "dsp/fft_reference.h"

namespace {

std::vector<ComplexValue> Random(std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<ComplexValue> v(n);
    for (auto& c : v)
        c = {dist(rng), dist(rng)};
    return v;
}

// Small integers and signed zeros: many exact cancellations, so a multiplication by a
// unit twiddle where the plain loop has none, or a swapped operand order, shows up in
// the sign of a zero.
std::vector<ComplexValue> SignedZeros(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<ComplexValue> v(n);
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.0, -0.0};
    for (auto& c : v)
        c = {pool[rng() % 6], pool[rng() % 6]};
    return v;
}

bool SameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(FftBitExact, TransformMatchesPlainLoops)
{
    CFftCorrelator fft;  // one object across sizes: tables rebuilt and reused
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 1; k <= 16; ++k) {
            const std::size_t n = std::size_t{1} << k;
            for (const auto& input : {Random(n, 1000 * pass + k), SignedZeros(n, 77 + k)}) {
                std::vector<ComplexValue> expected = input;
                dsptest::ReferenceTransform(expected.data(), k);
                std::vector<ComplexValue> actual = input;
                ASSERT_TRUE(fft.Transform(actual.data(), k));
                EXPECT_TRUE(SameBits(actual.data(), expected.data(), n * sizeof(ComplexValue))) << "k=" << k;
            }
        }
    }
}

TEST(FftBitExact, CorrelateMatchesPlainLoops)
{
    CFftCorrelator fft;
    for (int k = 1; k <= 16; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto raw = Random(n, 500 + k);
        std::vector<double> block(n);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = raw[i].re;
        const auto s1 = Random(n, 600 + k);
        const auto s2 = Random(n, 700 + k);
        for (std::uint32_t maxCount : {0u, static_cast<std::uint32_t>(n / 2 > 3 ? 3 : 1)}) {
            std::vector<ComplexValue> refBlock;
            const auto e1 = dsptest::ReferenceCorrelate(block.data(), k, s1.data(), maxCount, &refBlock);
            const auto e2 = dsptest::ReferenceCorrelate(nullptr, k, s2.data(), maxCount, &refBlock);
            std::vector<double> a1(n / 2), a2(n / 2);
            ASSERT_TRUE(fft.Correlate(block.data(), k, s1.data(), a1.data(), maxCount));
            ASSERT_TRUE(fft.Correlate(nullptr, k, s2.data(), a2.data(), maxCount));
            EXPECT_TRUE(SameBits(a1.data(), e1.data(), e1.size() * sizeof(double))) << "k=" << k;
            EXPECT_TRUE(SameBits(a2.data(), e2.data(), e2.size() * sizeof(double))) << "k=" << k;
        }
    }
}

}  // namespace
