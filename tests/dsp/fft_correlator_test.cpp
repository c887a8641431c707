// Behaviour of CFftCorrelator: meaning of the transform, the correlation identity, the
// output-count rules, block reuse, caching of tables and every refusal.
#include "dsp/fft_correlator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/fft_reference.h"
#include "dsp/random_signals.h"

namespace {

// Spectrum of a real reference occupying the first N/2 samples, as references are stored.
std::vector<ComplexValue> ReferenceSpectrum(const std::vector<double>& s, int k) {
    // Zero-pads to N and puts up to N/2 samples of s in the real parts; any samples beyond N/2 are
    // dropped. A failed transform is recorded by EXPECT_TRUE, but the helper still returns the
    // buffer.
    const std::size_t n = std::size_t{1} << k;
    std::vector<ComplexValue> spectrum(n, ComplexValue{0.0, 0.0});
    for (std::size_t i = 0; i < n / 2 && i < s.size(); ++i) spectrum[i] = {s[i], 0.0};
    CFftCorrelator fft;
    EXPECT_TRUE(fft.Transform(spectrum.data(), k));
    return spectrum;
}

// The tolerance scales with N times (k + 1): for k = 10 it is 1e-15 * 1024 * 11, about 1.1e-11.
TEST(FftTransform, MatchesLongDoubleDftForSeveralSizes) {
    for (int k = 1; k <= 10; ++k) {
        const std::size_t n = std::size_t{1} << k;
        std::vector<ComplexValue> data = RandomComplex(n, 100 + k);
        const auto expected = dsptest::NaiveDft(data);
        CFftCorrelator fft;
        ASSERT_TRUE(fft.Transform(data.data(), k));
        // Round-off of a radix-2 transform grows like log2 N; inputs are within [-1, 1].
        const double tolerance = 1e-15 * static_cast<double>(n) * (k + 1);
        for (std::size_t m = 0; m < n; ++m) {
            EXPECT_NEAR(data[m].re, static_cast<double>(expected[m].real()), tolerance)
                << "k=" << k << " m=" << m;
            EXPECT_NEAR(data[m].im, static_cast<double>(expected[m].imag()), tolerance)
                << "k=" << k << " m=" << m;
        }
    }
}

// An impulse at index 1 gives X[m] = exp(-2*pi*i*m/4), so bin 1 is (0, -1). This fixes the
// exponent as negative.
TEST(FftTransform, ExponentSignAtFourPoints) {
    std::vector<ComplexValue> data = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
    CFftCorrelator fft;
    ASSERT_TRUE(fft.Transform(data.data(), 2));
    const ComplexValue expected[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int m = 0; m < 4; ++m) {
        EXPECT_NEAR(data[m].re, expected[m].re, 1e-15) << m;
        EXPECT_NEAR(data[m].im, expected[m].im, 1e-15) << m;
    }
}

// With two points the transform is just the sum and difference, (3.5 + 0.5, -1.25 + 2) and (3.5 -
// 0.5, -1.25 - 2), all exact. As in ReferenceTwiddles, k = 1 needs zero table entries, so no table
// is built.
TEST(FftTransform, TwoPointsNeedNoTable) {
    ComplexValue data[2] = {{3.5, -1.25}, {0.5, 2.0}};
    CFftCorrelator fft;
    ASSERT_TRUE(fft.Transform(data, 1));
    EXPECT_EQ(data[0].re, 4.0);
    EXPECT_EQ(data[0].im, 0.75);
    EXPECT_EQ(data[1].re, 3.0);
    EXPECT_EQ(data[1].im, -3.25);
    EXPECT_EQ(fft.State().twiddles, nullptr);
    EXPECT_EQ(fft.State().size, 2u);
    EXPECT_EQ(fft.State().log2Size, 1);
}

// The 511 entries must equal, byte for byte, the reference built by repeated rotation from the
// first twiddle. Entries computed one by one with cos and sin would differ in their low bits.
TEST(FftTransform, TwiddleTableIsTheRecurrence) {
    CFftCorrelator fft;
    std::vector<ComplexValue> data(1024);
    ASSERT_TRUE(fft.Transform(data.data(), 10));
    EXPECT_EQ(fft.State().size, 1024u);
    EXPECT_EQ(fft.State().log2Size, 10);
    const auto expected = dsptest::ReferenceTwiddles(10);
    ASSERT_NE(fft.State().twiddles, nullptr);
    EXPECT_EQ(
        std::memcmp(fft.State().twiddles, expected.data(), expected.size() * sizeof(ComplexValue)),
        0);
}

// The same k must return the identical table pointer. For a new k only the size fields and the
// table contents are checked.
TEST(FftTransform, TableIsKeptForEqualSizeAndRebuiltForAnother) {
    CFftCorrelator fft;
    std::vector<ComplexValue> data(256);
    ASSERT_TRUE(fft.Transform(data.data(), 8));
    const ComplexValue* table = fft.State().twiddles;
    ASSERT_TRUE(fft.Transform(data.data(), 8));
    EXPECT_EQ(fft.State().twiddles, table);
    ASSERT_TRUE(fft.Transform(data.data(), 6));
    EXPECT_EQ(fft.State().log2Size, 6);
    EXPECT_EQ(fft.State().size, 64u);
    const auto expected = dsptest::ReferenceTwiddles(6);
    EXPECT_EQ(
        std::memcmp(fft.State().twiddles, expected.data(), expected.size() * sizeof(ComplexValue)),
        0);
}

// Each refusal is tried on a fresh object and on one already holding k = 4 tables. A null buffer,
// and any k of 0 or below or of 32 or above, must return false and leave both the object and the
// data exactly as they were.
TEST(FftTransform, RefusalsLeaveObjectAndDataUnchanged) {
    CFftCorrelator fresh;
    CFftCorrelator built;
    std::vector<ComplexValue> scratch(16);
    ASSERT_TRUE(built.Transform(scratch.data(), 4));
    const int badK[] = {0, -1, -31, 32, 33, 63, 64, 1000, INT_MAX, INT_MIN};
    for (CFftCorrelator* f : {&fresh, &built}) {
        const CFftCorrelator::Snapshot before = f->State();
        EXPECT_FALSE(f->Transform(nullptr, 4));
        EXPECT_EQ(f->State(), before);
        for (int k : badK) {
            // A valid two-element buffer, so the only thing that can cause the refusal is k.
            ComplexValue data[2] = {{1, 2}, {3, 4}};
            EXPECT_FALSE(f->Transform(data, k)) << k;
            EXPECT_EQ(data[0].re, 1.0);
            EXPECT_EQ(data[1].im, 4.0);
            EXPECT_EQ(f->State(), before) << k;
        }
    }
}

// Correlate keeps its own size and arrays. A transform at k = 8 after a correlation at k = 6
// changes only log2Size.
TEST(FftTransform, TransformAndCorrelateTrackTheirSizesSeparately) {
    CFftCorrelator fft;
    const auto block = RandomReal(64, 7);
    const auto spectrum = ReferenceSpectrum(RandomReal(32, 8), 6);
    std::vector<double> out(32);
    ASSERT_TRUE(fft.Correlate(block.data(), 6, spectrum.data(), out.data(), 0));
    const ComplexValue* blockSpectrum = fft.State().blockSpectrum;
    const ComplexValue* product = fft.State().product;
    std::vector<ComplexValue> other(256);
    ASSERT_TRUE(fft.Transform(other.data(), 8));
    EXPECT_EQ(fft.State().corrLog2Size, 6);
    EXPECT_EQ(fft.State().blockSpectrum, blockSpectrum);
    EXPECT_EQ(fft.State().product, product);
    EXPECT_EQ(fft.State().log2Size, 8);

    // The transformed block survives the other-size transform: reuse still gives the same.
    std::vector<double> again(32);
    // With a null block the kept k = 6 block spectrum is reused, so the output must match the
    // first call bit for bit.
    ASSERT_TRUE(fft.Correlate(nullptr, 6, spectrum.data(), again.data(), 0));
    EXPECT_EQ(std::memcmp(out.data(), again.data(), out.size() * sizeof(double)), 0);
}

// The expected value is out[t] = N * sum over i < N/2 of s[i] * x[i + t], for t < N/2. Since s is
// zero past N/2 and t < N/2, i + t stays below N and the circular correlation never wraps. The
// tolerance reaches about 4.2e-7 at k = 11.
TEST(FftCorrelate, EqualsScaledDirectCrossCorrelation) {
    for (int k = 2; k <= 11; ++k) {
        const std::size_t n = std::size_t{1} << k;
        const auto x = RandomReal(n, 300 + k);
        const auto s = RandomReal(n / 2, 400 + k);
        const auto spectrum = ReferenceSpectrum(s, k);
        CFftCorrelator fft;
        std::vector<double> out(n / 2);
        ASSERT_TRUE(fft.Correlate(x.data(), k, spectrum.data(), out.data(), 0));
        for (std::size_t t = 0; t < n / 2; ++t) {
            long double direct = 0;
            for (std::size_t i = 0; i < n / 2; ++i)
                direct += static_cast<long double>(s[i]) * x[i + t];
            const double expected = static_cast<double>(direct * n);
            EXPECT_NEAR(out[t], expected, 1e-13 * n * n) << "k=" << k << " t=" << t;
        }
    }
}

// For N = 4, out[0] = 4 * (1 * 1) = 4 and out[1] = 0. maxCount 0 means N/2 = 2 outputs, so out[2]
// must keep its -7.
TEST(FftCorrelate, UnitImpulseAgainstItself) {
    const double block[4] = {1, 0, 0, 0};
    const auto spectrum = ReferenceSpectrum({1, 0}, 2);
    CFftCorrelator fft;
    double out[3] = {-7, -7, -7};
    ASSERT_TRUE(fft.Correlate(block, 2, spectrum.data(), out, 0));
    EXPECT_NEAR(out[0], 4.0, 1e-15);
    EXPECT_NEAR(out[1], 0.0, 1e-15);
    EXPECT_EQ(out[2], -7.0);
}

// A maxCount of 0, or of N/2 or more, writes all 8 values; a smaller one writes exactly that many.
// This is the same rule ReferenceCorrelate uses. The 16-entry buffer makes any write past the
// limit show up as a changed 12345.0.
TEST(FftCorrelate, MaxCountRules) {
    constexpr int k = 4;  // N/2 = 8
    struct Case {
        std::uint32_t maxCount;
        std::size_t written;
    };
    const Case cases[] = {{0, 8}, {9, 8}, {1000, 8}, {8, 8}, {3, 3}, {1, 1}};
    const auto block = RandomReal(16, 11);
    const auto spectrum = ReferenceSpectrum(RandomReal(8, 12), k);
    for (const Case& c : cases) {
        CFftCorrelator fft;
        std::vector<double> out(16, 12345.0);
        ASSERT_TRUE(fft.Correlate(block.data(), k, spectrum.data(), out.data(), c.maxCount));
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < c.written)
                EXPECT_NE(out[i], 12345.0) << "maxCount=" << c.maxCount << " i=" << i;
            else
                EXPECT_EQ(out[i], 12345.0) << "maxCount=" << c.maxCount << " i=" << i;
        }
    }
}

// A null block must reuse the spectrum of x kept from the first call. The result must then be
// bitwise equal to correlating x against s2 directly.
TEST(FftCorrelate, NullBlockReusesLastTransformedBlock) {
    constexpr int k = 7;
    const auto x = RandomReal(128, 21);
    const auto s1 = ReferenceSpectrum(RandomReal(64, 22), k);
    const auto s2 = ReferenceSpectrum(RandomReal(64, 23), k);
    CFftCorrelator reused;
    std::vector<double> first(64), second(64);
    ASSERT_TRUE(reused.Correlate(x.data(), k, s1.data(), first.data(), 0));
    ASSERT_TRUE(reused.Correlate(nullptr, k, s2.data(), second.data(), 0));

    CFftCorrelator direct;
    std::vector<double> expected(64);
    ASSERT_TRUE(direct.Correlate(x.data(), k, s2.data(), expected.data(), 0));
    EXPECT_EQ(std::memcmp(second.data(), expected.data(), 64 * sizeof(double)), 0);
}

// A fresh object has no kept block, so a null block correlates zeros and every output is exactly
// 0.
TEST(FftCorrelate, NullBlockWithoutAnEarlierBlockCorrelatesZeros) {
    const auto x = RandomReal(64, 31);
    const auto s5 = ReferenceSpectrum(RandomReal(16, 32), 5);
    const auto s6 = ReferenceSpectrum(RandomReal(32, 33), 6);

    CFftCorrelator fresh;
    std::vector<double> out(16, 9.0);
    ASSERT_TRUE(fresh.Correlate(nullptr, 5, s5.data(), out.data(), 0));
    for (double v : out) EXPECT_EQ(v, 0.0);

    // After k changes the arrays are new and zero-filled, whatever the last block was.
    CFftCorrelator changed;
    std::vector<double> out6(32);
    ASSERT_TRUE(changed.Correlate(x.data(), 6, s6.data(), out6.data(), 0));
    std::fill(out.begin(), out.end(), 9.0);
    ASSERT_TRUE(changed.Correlate(nullptr, 5, s5.data(), out.data(), 0));
    for (double v : out) EXPECT_EQ(v, 0.0);
}

// A successful call first leaves a kept block and arrays of size 16. Every refused call must then
// leave the outputs at 55.0, the snapshot unchanged and the kept block's 16 values unchanged. A
// null block is not among these cases, because it means reuse.
TEST(FftCorrelate, RefusalsWriteNothingAndChangeNothing) {
    const auto x = RandomReal(16, 41);
    const auto spectrum = ReferenceSpectrum(RandomReal(8, 42), 4);
    CFftCorrelator fft;
    std::vector<double> warm(8);
    ASSERT_TRUE(fft.Correlate(x.data(), 4, spectrum.data(), warm.data(), 0));
    const CFftCorrelator::Snapshot before = fft.State();
    // Copied so the contents of the kept block can be compared after each refusal, not just its
    // address.
    const std::vector<ComplexValue> keptBlock(fft.State().blockSpectrum,
                                              fft.State().blockSpectrum + 16);

    struct Case {
        const char* name;
        const double* block;
        int k;
        const ComplexValue* spectrum;
        bool nullOut;
    };
    const Case cases[] = {
        {"null out", x.data(), 4, spectrum.data(), true},
        {"null reference", x.data(), 4, nullptr, false},
        {"k = 0", x.data(), 0, spectrum.data(), false},
        {"k < 0", x.data(), -3, spectrum.data(), false},
        {"k = 32", x.data(), 32, spectrum.data(), false},
        {"k = INT_MAX", x.data(), INT_MAX, spectrum.data(), false},
    };
    for (const Case& c : cases) {
        std::vector<double> out(8, 55.0);
        EXPECT_FALSE(fft.Correlate(c.block, c.k, c.spectrum, c.nullOut ? nullptr : out.data(), 0))
            << c.name;
        for (double v : out) EXPECT_EQ(v, 55.0) << c.name;
        EXPECT_EQ(fft.State(), before) << c.name;
        EXPECT_EQ(
            std::memcmp(keptBlock.data(), fft.State().blockSpectrum, 16 * sizeof(ComplexValue)), 0)
            << c.name;
    }
}

}  // namespace
