// High-pass design table and the behaviour of the direct-form-I section.
#include "dsp/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Each row gives a corner f and the expected coefficients to four decimals, so a 5e-5 tolerance
// absorbs the rounding of the table. The f = 0 row has tolerance 0 and must come out exact. The
// last two checks are exact: the numerator must always keep the b0, -2*b0, b0 shape.
TEST(Biquad, DesignTable) {
    struct Case {
        double f;
        double b0, b1, b2, a1, a2;
        double tolerance;
    };
    const Case cases[] = {
        {0.0, 1.0, -2.0, 1.0, -2.0, 1.0, 0.0},
        {0.009375, 0.9592, -1.9184, 0.9592, -1.9167, 0.9201, 5e-5},
        {0.25, 0.2929, -0.5858, 0.2929, 0.0, 0.1716, 5e-5},
    };
    for (const Case& c : cases) {
        const BiquadCoefficients q = DesignHighPass(c.f, 1.0);
        EXPECT_NEAR(q.b0, c.b0, c.tolerance) << c.f;
        EXPECT_NEAR(q.b1, c.b1, c.tolerance) << c.f;
        EXPECT_NEAR(q.b2, c.b2, c.tolerance) << c.f;
        EXPECT_NEAR(q.a1, c.a1, c.tolerance) << c.f;
        EXPECT_NEAR(q.a2, c.a2, c.tolerance) << c.f;
        EXPECT_EQ(q.b2, q.b0) << c.f;
        EXPECT_EQ(q.b1, -2.0 * q.b0) << c.f;
    }
}

// With a1 = 2 and a2 = 1 the denominator is (1 + z^-1)^2, a double pole at -1 whose response grows
// about linearly. Because b0 is near 4e-33, 64 samples of a constant 0.5 still stay below 1e-28.
TEST(Biquad, DesignAtNyquistIsPracticallySilent) {
    const BiquadCoefficients q = DesignHighPass(0.5, 1.0);
    EXPECT_GT(q.b0, 3.0e-33);
    EXPECT_LT(q.b0, 4.5e-33);
    EXPECT_NEAR(q.a1, 2.0, 1e-12);
    EXPECT_NEAR(q.a2, 1.0, 1e-12);
    std::vector<double> x(64, 0.5);
    BiquadState s;
    ApplyBiquad(q, s, x.data(), x.size());
    for (double v : x) EXPECT_LT(std::fabs(v), 1e-28);
}

// Numerator and denominator are equal here, so the output is the input. From zero state: y0 = x0,
// then y1 = x1 - 2*x0 + 2*y0 = x1, and so on for every sample.
TEST(Biquad, ZeroCornerPassesSignalUnchanged) {
    const BiquadCoefficients q = DesignHighPass(0.0, 1.0);
    std::vector<double> x = {0.25, -0.5, 0.75, 0.125, -1.0, 0.0, 0.5};
    const std::vector<double> in = x;
    BiquadState s;
    ApplyBiquad(q, s, x.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], in[i], 1e-12) << i;
}

// At 1e16 neighbouring doubles are 2 apart, so adding the small terms before or after the
// cancelling large ones rounds differently. The exact comparison therefore pins the b0, b1, b2,
// a1, a2 order of the sum.
TEST(Biquad, AccumulatesInTheStatedOrder) {
    // Coefficients of very different magnitude make the order of the sum visible.
    const BiquadCoefficients q{1e16, 1.0, -1e16, 3.0, -0.5};
    const double input[] = {1.0, 0.75, -0.3, 2.5, 1e-3};
    double values[5];
    std::memcpy(values, input, sizeof input);
    BiquadState s;
    ApplyBiquad(q, s, values, 5);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 5; ++i) {
        double y = q.b0 * input[i];
        y = y + q.b1 * x1;
        y = y + q.b2 * x2;
        y = y - q.a1 * y1;
        y = y - q.a2 * y2;
        // Shift the delay line the same way the section must, oldest value first, so the next
        // sample sees the previous two inputs and outputs.
        x2 = x1, x1 = input[i], y2 = y1, y1 = y;
        EXPECT_EQ(values[i], y) << i;
    }
}

// Splitting 1000 samples as 333 + 1 + 666, including a one-sample call, must give byte-equal
// output and byte-equal final state to a single call.
TEST(Biquad, StateCarriesAcrossCalls) {
    const BiquadCoefficients q = DesignHighPass(75.0 / 8000.0, 1.0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<double> whole(1000);
    for (double& v : whole) v = dist(rng);
    std::vector<double> split = whole;
    BiquadState a, b;
    ApplyBiquad(q, a, whole.data(), whole.size());
    ApplyBiquad(q, b, split.data(), 333);
    ApplyBiquad(q, b, split.data() + 333, 1);
    ApplyBiquad(q, b, split.data() + 334, 666);
    EXPECT_EQ(std::memcmp(whole.data(), split.data(), whole.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// A constant input must decay below 1e-6 within 8000 samples, while a tone at 1000/8000 of the
// rate (period 8 samples) must pass with unit peak within 1%.
TEST(Biquad, RemovesConstantAndPassesHighTone) {
    const BiquadCoefficients q = DesignHighPass(75.0 / 8000.0, 1.0);
    std::vector<double> dc(8000, 1.0);
    BiquadState s1;
    ApplyBiquad(q, s1, dc.data(), dc.size());
    EXPECT_LT(std::fabs(dc.back()), 1e-6);

    const double pi = 3.141592653589793;
    std::vector<double> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(2 * pi * 1000.0 * i / 8000.0);
    BiquadState s2;
    ApplyBiquad(q, s2, tone.data(), tone.size());
    double peak = 0;
    // Start at sample 4000 so the start-up transient does not count toward the peak.
    for (std::size_t i = 4000; i < tone.size(); ++i) peak = std::max(peak, std::fabs(tone[i]));
    EXPECT_NEAR(peak, 1.0, 0.01);
}

// A null buffer with a nonzero count must return without touching the state; the first and last
// fields are checked against their preset values.
TEST(Biquad, NullBufferIsIgnored) {
    const BiquadCoefficients q = DesignHighPass(0.1, 1.0);
    BiquadState s{1, 2, 3, 4};
    ApplyBiquad(q, s, nullptr, 10);
    EXPECT_EQ(s.x1, 1.0);
    EXPECT_EQ(s.y2, 4.0);
}

}  // namespace
