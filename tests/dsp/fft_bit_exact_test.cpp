// The shipped transform and correlation give the plain loops' results bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fft_correlator.h"
#include "dsp/fft_kernels.h"
#include "dsp/fft_plan.h"
#include "dsp/fft_reference.h"
#include "dsp/random_signals.h"

namespace {

// Signed zeros with a sprinkling of +-1 and the odd infinity: many results are exact
// zeros or default NaNs whose bits depend on whether a unit twiddle was multiplied by
// where the plain loop multiplies by none, or on the order of a subtraction.
std::vector<ComplexValue> SignedZeros(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<ComplexValue> v(n);
    auto pick = [&rng]() -> double {
        const unsigned r = rng() % 64;
        if (r < 28) return 0.0;
        if (r < 56) return -0.0;
        if (r < 59) return 1.0;
        if (r < 62) return -1.0;
        const double inf = std::numeric_limits<double>::infinity();
        return r == 62 ? inf : -inf;
    };
    for (auto& c : v) c = {pick(), pick()};
    return v;
}

bool SameBits(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

TEST(FftBitExact, TransformMatchesPlainLoops) {
    CFftCorrelator fft;  // one object across sizes: tables rebuilt and reused
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 1; k <= 16; ++k) {
            const std::size_t n = std::size_t{1} << k;
            for (const auto& input : {RandomComplex(n, 1000 * pass + k), SignedZeros(n, 77 + k)}) {
                std::vector<ComplexValue> expected = input;
                dsptest::ReferenceTransform(expected.data(), k);
                std::vector<ComplexValue> actual = input;
                ASSERT_TRUE(fft.Transform(actual.data(), k));
                EXPECT_TRUE(SameBits(actual.data(), expected.data(), n * sizeof(ComplexValue)))
                    << "k=" << k;
            }
        }
    }
}

TEST(FftBitExact, CorrelateMatchesPlainLoops) {
    CFftCorrelator fft;
    for (int k = 1; k <= 16; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto raw = RandomComplex(n, 500 + k);
        std::vector<double> block(n);
        for (std::size_t i = 0; i < n; ++i) block[i] = raw[i].re;
        const auto s1 = RandomComplex(n, 600 + k);
        const auto s2 = RandomComplex(n, 700 + k);
        for (std::uint32_t maxCount : {0u, static_cast<std::uint32_t>(n / 2 > 3 ? 3 : 1)}) {
            std::vector<ComplexValue> refBlock;
            const auto e1 =
                dsptest::ReferenceCorrelate(block.data(), k, s1.data(), maxCount, &refBlock);
            const auto e2 = dsptest::ReferenceCorrelate(nullptr, k, s2.data(), maxCount, &refBlock);
            std::vector<double> a1(n / 2), a2(n / 2);
            ASSERT_TRUE(fft.Correlate(block.data(), k, s1.data(), a1.data(), maxCount));
            ASSERT_TRUE(fft.Correlate(nullptr, k, s2.data(), a2.data(), maxCount));
            EXPECT_TRUE(SameBits(a1.data(), e1.data(), e1.size() * sizeof(double))) << "k=" << k;
            EXPECT_TRUE(SameBits(a2.data(), e2.data(), e2.size() * sizeof(double))) << "k=" << k;
        }
    }
}

// Every kernel set the processor can run, whichever one the correlator picked.
std::vector<std::pair<const char*, const FftKernels*>> KernelSets() {
    std::vector<std::pair<const char*, const FftKernels*>> sets = {{"scalar", &ScalarFftKernels()}};
    if (CpuHasAvx2()) sets.push_back({"avx2", &Avx2FftKernels()});
    if (CpuHasAvx512()) sets.push_back({"avx512", &Avx512FftKernels()});
    return sets;
}

TEST(FftBitExact, EveryKernelSetTransformsLikeThePlainLoops) {
    for (int k = 1; k <= 16; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto table = dsptest::ReferenceTwiddles(k);
        const auto plan = CFftPlan::Create(k, table.data());
        ASSERT_NE(plan, nullptr);
        for (const auto& input : {RandomComplex(n, 900 + k), SignedZeros(n, 950 + k)}) {
            std::vector<ComplexValue> expected = input;
            dsptest::ReferenceTransform(expected.data(), k);
            for (const auto& [name, kernels] : KernelSets()) {
                // Offsets 0 and 1 value: one of them is off a 32-byte boundary.
                for (std::size_t offset : {0u, 1u}) {
                    std::vector<ComplexValue> buffer(n + 1);
                    ComplexValue* actual = buffer.data() + offset;
                    std::copy(input.begin(), input.end(), actual);
                    kernels->transform(actual, *plan);
                    EXPECT_TRUE(SameBits(actual, expected.data(), n * sizeof(ComplexValue)))
                        << name << " k=" << k << " offset=" << offset;
                }
            }
        }
    }
}

TEST(FftBitExact, EveryKernelSetCopiesAndMultipliesLikeThePlainLoops) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
        const auto a = RandomComplex(n, 31 + n), s = RandomComplex(n, 47 + n);
        std::vector<double> real(n);
        for (std::size_t i = 0; i < n; ++i) real[i] = a[i].re;
        std::vector<ComplexValue> inExpected(n), productExpected(n);
        std::vector<double> outExpected(n);
        for (std::size_t i = 0; i < n; ++i) {
            inExpected[i] = {real[i], 0.0};
            productExpected[i] = {a[i].im * s[i].re - a[i].re * s[i].im,
                                  a[i].re * s[i].re + a[i].im * s[i].im};
            outExpected[i] = a[i].im;
        }
        for (const auto& [name, kernels] : KernelSets()) {
            std::vector<ComplexValue> in(n + 1, ComplexValue{7, 7}),
                product(n + 1, ComplexValue{7, 7});
            std::vector<double> out(n + 1, 7.0);
            kernels->copyIn(in.data(), real.data(), n);
            kernels->product(product.data(), a.data(), s.data(), n);
            kernels->copyOut(out.data(), a.data(), n);
            EXPECT_TRUE(SameBits(in.data(), inExpected.data(), n * sizeof(ComplexValue)))
                << name << " n=" << n;
            EXPECT_TRUE(SameBits(product.data(), productExpected.data(), n * sizeof(ComplexValue)))
                << name << " n=" << n;
            EXPECT_TRUE(SameBits(out.data(), outExpected.data(), n * sizeof(double)))
                << name << " n=" << n;
            EXPECT_EQ(in[n].re, 7.0) << name << " wrote past n=" << n;
            EXPECT_EQ(product[n].im, 7.0) << name << " wrote past n=" << n;
            EXPECT_EQ(out[n], 7.0) << name << " wrote past n=" << n;
        }
    }
}

}  // namespace
