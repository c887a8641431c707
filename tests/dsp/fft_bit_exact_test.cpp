// The shipped transform and correlation give the plain loops' results bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/aligned_memory.h"
#include "dsp/fft_correlator.h"
#include "dsp/fft_kernels.h"
#include "dsp/fft_plan.h"
#include "dsp/fft_reference.h"
#include "dsp/random_signals.h"

namespace {

// Signed zeros with a sprinkling of +-1 and the odd infinity: many results are exact
// zeros or default NaNs whose bits depend on whether a unit twiddle was multiplied by
// where the plain loop multiplies by none, or on the order of a subtraction. Beyond a few
// hundred values the infinities make every result NaN; WithInfinity covers those sizes.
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

// Seeded noise with one infinite part. An infinity at x[0] stays at the start of every
// group through every stage, where the plain loop multiplies by no twiddle: multiplying
// by (1, 0) there would turn its finite other part into NaN. An infinity at x[1] sends
// default NaNs through the twiddle products, whose sign bit a negated product would flip.
std::vector<ComplexValue> WithInfinity(std::size_t n, unsigned seed, std::size_t at, bool im) {
    std::vector<ComplexValue> v = RandomComplex(n, seed);
    const double inf = std::numeric_limits<double>::infinity();
    if (at < n) (im ? v[at].im : v[at].re) = im ? -inf : inf;
    return v;
}

// The inputs every transform is checked with.
std::vector<std::vector<ComplexValue>> TransformInputs(std::size_t n, unsigned seed) {
    return {RandomComplex(n, seed), SignedZeros(n, seed + 1), WithInfinity(n, seed + 2, 0, false),
            WithInfinity(n, seed + 3, 0, true), WithInfinity(n, seed + 4, 1, false)};
}

bool SameBits(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

TEST(FftBitExact, TransformMatchesPlainLoops) {
    CFftCorrelator fft;  // one object across sizes: tables rebuilt and reused
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 1; k <= 16; ++k) {
            const std::size_t n = std::size_t{1} << k;
            for (const auto& input : TransformInputs(n, 1000 * pass + 10 * k)) {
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

// Each kernel set on its own, whichever one the correlator picked; a set this processor
// cannot run is skipped, not failed.
struct KernelSet {
    const char* name;
    const FftKernels& (*kernels)();
    bool (*supported)();
};

void PrintTo(const KernelSet& set, std::ostream* os) {
    *os << set.name;
}

bool Always() {
    return true;
}

class FftKernelSet : public ::testing::TestWithParam<KernelSet> {
protected:
    void SetUp() override {
        if (!GetParam().supported())
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " kernels";
    }
    const FftKernels& Kernels() const { return GetParam().kernels(); }
};

INSTANTIATE_TEST_SUITE_P(, FftKernelSet,
                         ::testing::Values(KernelSet{"Scalar", ScalarFftKernels, Always},
                                           KernelSet{"Avx2", Avx2FftKernels, CpuHasAvx2},
                                           KernelSet{"Avx512", Avx512FftKernels, CpuHasAvx512}),
                         [](const auto& info) { return std::string(info.param.name); });

// n values at `offset` values (0 .. 3) past a 64-byte boundary, with kGuard sentinel
// values on either side to catch stray writes.
constexpr std::size_t kGuard = 8;
constexpr double kSentinel = 7.0;

struct GuardedBuffer {
    GuardedBuffer(std::size_t n, std::size_t offset)
        : n(n), offset(offset), storage(MakeAlignedArray<ComplexValue>(n + 2 * kGuard + 4)) {
        std::fill(storage.get(), storage.get() + n + 2 * kGuard + 4,
                  ComplexValue{kSentinel, kSentinel});
    }
    ComplexValue* data() { return storage.get() + kGuard + offset; }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < n + 2 * kGuard + 4; ++i) {
            if (i >= kGuard + offset && i < kGuard + offset + n) continue;
            if (storage[i].re != kSentinel || storage[i].im != kSentinel) return false;
        }
        return true;
    }
    std::size_t n, offset;
    std::unique_ptr<ComplexValue[], AlignedDeleter> storage;
};

TEST_P(FftKernelSet, TransformsLikeThePlainLoops) {
    for (int k = 1; k <= 16; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto table = dsptest::ReferenceTwiddles(k);
        const auto plan = CFftPlan::Create(k, table.data());
        ASSERT_NE(plan, nullptr);
        for (const auto& input : TransformInputs(n, 900 + 10 * k)) {
            std::vector<ComplexValue> expected = input;
            dsptest::ReferenceTransform(expected.data(), k);
            for (std::size_t offset = 0; offset < 4; ++offset) {
                GuardedBuffer buffer(n, offset);
                std::copy(input.begin(), input.end(), buffer.data());
                Kernels().transform(buffer.data(), *plan);
                EXPECT_TRUE(SameBits(buffer.data(), expected.data(), n * sizeof(ComplexValue)))
                    << "k=" << k << " offset=" << offset;
                EXPECT_TRUE(buffer.GuardsIntact()) << "k=" << k << " offset=" << offset;
            }
        }
    }
}

TEST_P(FftKernelSet, CopiesAndMultipliesLikeThePlainLoops) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 16u, 17u, 64u}) {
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
        for (std::size_t offset = 0; offset < 4; ++offset) {
            GuardedBuffer in(n, offset), product(n, offset), out(n, offset);
            // The real output is written over the doubles of a guarded complex buffer.
            double* outData = reinterpret_cast<double*>(out.data());
            Kernels().copyIn(in.data(), real.data(), n);
            Kernels().product(product.data(), a.data(), s.data(), n);
            Kernels().copyOut(outData, a.data(), n);
            EXPECT_TRUE(SameBits(in.data(), inExpected.data(), n * sizeof(ComplexValue)))
                << "n=" << n << " offset=" << offset;
            EXPECT_TRUE(SameBits(product.data(), productExpected.data(), n * sizeof(ComplexValue)))
                << "n=" << n << " offset=" << offset;
            EXPECT_TRUE(SameBits(outData, outExpected.data(), n * sizeof(double)))
                << "n=" << n << " offset=" << offset;
            EXPECT_TRUE(in.GuardsIntact() && product.GuardsIntact()) << "n=" << n;
            // Only the first n of the 2n doubles are the output; the rest must be untouched.
            for (std::size_t i = n; i < 2 * n; ++i) EXPECT_EQ(outData[i], kSentinel) << "n=" << n;
            EXPECT_TRUE(out.GuardsIntact()) << "n=" << n;
        }
    }
}

// The correlation's steps (copy in, transform, product, transform, copy out) from this set
// alone, as CFftCorrelator chains them.
TEST_P(FftKernelSet, CorrelatesLikeThePlainLoops) {
    for (int k = 1; k <= 14; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto table = dsptest::ReferenceTwiddles(k);
        const auto plan = CFftPlan::Create(k, table.data());
        ASSERT_NE(plan, nullptr);
        const auto raw = RandomComplex(n, 1500 + k);
        std::vector<double> block(n);
        for (std::size_t i = 0; i < n; ++i) block[i] = raw[i].re;
        const auto spectrum = RandomComplex(n, 1600 + k);
        std::vector<ComplexValue> refBlock;
        const auto expected =
            dsptest::ReferenceCorrelate(block.data(), k, spectrum.data(), 0, &refBlock);

        GuardedBuffer blockSpectrum(n, 0), product(n, 1);
        Kernels().copyIn(blockSpectrum.data(), block.data(), n);
        Kernels().transform(blockSpectrum.data(), *plan);
        Kernels().product(product.data(), blockSpectrum.data(), spectrum.data(), n);
        Kernels().transform(product.data(), *plan);
        std::vector<double> out(n / 2);
        Kernels().copyOut(out.data(), product.data(), n / 2);
        EXPECT_TRUE(SameBits(out.data(), expected.data(), expected.size() * sizeof(double)))
            << "k=" << k;
    }
}

TEST(FftKernelChoice, TheWidestSetTheProcessorRunsIsChosen) {
    const FftKernels* widest = CpuHasAvx512() ? &Avx512FftKernels()
                               : CpuHasAvx2() ? &Avx2FftKernels()
                                              : &ScalarFftKernels();
    EXPECT_EQ(&SelectedFftKernels(), widest);
}

}  // namespace
