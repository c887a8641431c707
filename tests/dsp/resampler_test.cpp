// The polyphase interpolator's design, rate set-up, delay trim and flush, and the
// Kaiser helpers it and the pre-filter use.
#include "dsp/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/low_pass_design.h"

namespace {

TEST(BesselI0, AgreesWithTheLibraryFunction) {
    EXPECT_EQ(BesselI0(0.0), 1.0);
    for (double x : {0.5, 1.0, 5.652158, 9.619358, -3.0}) {
        const double expected = std::cyl_bessel_i(0.0, std::fabs(x));
        EXPECT_NEAR(BesselI0(x), expected, 1e-6 * expected) << x;
    }
}

TEST(DesignLowPass, LengthsAndShape) {
    struct Case {
        std::uint32_t length;
        std::uint32_t used;
    };
    const Case cases[] = {{63, 63}, {64, 63}, {1, 1}, {2, 1}, {3, 3}, {0, 0}};
    const double cutoff = 8000.0 / (2.0 * 44100.0);
    for (const Case& c : cases) {
        std::vector<double> h(c.length + 1, 99.0);
        EXPECT_EQ(DesignLowPass(h.data(), c.length, cutoff), c.used) << c.length;
        if (c.used == 0) {
            EXPECT_EQ(h[0], 99.0);
            continue;
        }
        const std::uint32_t mid = c.used / 2;
        EXPECT_EQ(h[mid], 2.0 * cutoff) << c.length;
        for (std::uint32_t i = 1; i <= mid; ++i)
            EXPECT_EQ(h[mid - i], h[mid + i]) << c.length << " i=" << i;
        for (std::size_t i = c.used; i < h.size(); ++i)
            EXPECT_EQ(h[i], 99.0) << "written past the odd length " << c.length;
    }
    std::vector<double> h(63);
    DesignLowPass(h.data(), 63, cutoff);
    double sum = 0;
    for (double v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 0.01);
    EXPECT_NEAR(h[0], 0.0, 1e-4);  // the window closes towards the ends
}

TEST(Resampler, FixedDesign) {
    CResampler r;
    const CResampler::Snapshot state = r.State();
    EXPECT_EQ(state.phaseCount, 100);
    EXPECT_EQ(state.tapsPerPhase, 25);
    EXPECT_EQ(state.passbandPercent, 85.0);
    EXPECT_EQ(state.attenuationDb, 60.0);
    EXPECT_TRUE(state.skipping);
    EXPECT_FALSE(state.flushed);
    for (int p = 0; p < 100; ++p) {
        double sum = 0;
        for (int c = 0; c < 25; ++c) sum += r.Coefficient(p, c);
        EXPECT_GE(sum, 0.9991 - 1e-12) << p;
        EXPECT_LE(sum, 1.0 + 1e-12) << p;
    }
    // Branch 50 holds the prototype's centre: 1 at tap 12, the sinc's zeros elsewhere.
    EXPECT_EQ(r.Coefficient(50, 12), 1.0);
    for (int c = 0; c < 25; ++c) {
        if (c != 12) {
            EXPECT_NEAR(r.Coefficient(50, c), 0.0, 1e-15) << c;
        }
    }
    EXPECT_EQ(r.Coefficient(0, 0), 0.0);  // h[0]
    // Symmetry h[H + k] = h[H - k], H = 1250: branch p tap c mirrors branch 100-p tap 24-c.
    for (int p = 1; p < 100; ++p)
        for (int c = 0; c < 24; ++c)
            EXPECT_EQ(r.Coefficient(p, c), r.Coefficient(100 - p, 24 - c)) << p << "," << c;
}

TEST(Resampler, RatesStepAndDelay) {
    struct Case {
        std::uint32_t source, target;
        double ratio, step;
        std::uint32_t delay;
    };
    const Case cases[] = {
        {44100, 8000, 0.18141, 551.25, 2},  {44100, 16000, 0.36281, 275.625, 5},
        {8000, 8000, 1.0, 100.0, 13},       {8000, 16000, 2.0, 50.0, 25},
        {44100, 1000, 0.022676, 4410.0, 0},
    };
    for (const Case& c : cases) {
        CResampler r;
        ASSERT_EQ(r.SetRates(c.target, c.source), S_OK);
        r.Reset();
        const CResampler::Snapshot state = r.State();
        EXPECT_NEAR(state.ratio, c.ratio, 1e-5) << c.source << "->" << c.target;
        EXPECT_DOUBLE_EQ(state.step, c.step) << c.source << "->" << c.target;
        EXPECT_EQ(state.delay, c.delay) << c.source << "->" << c.target;
    }
}

TEST(Resampler, RefusesZeroRatesAndUnrepresentableDelay) {
    CResampler r;
    ASSERT_EQ(r.SetRates(16000, 8000), S_OK);
    EXPECT_EQ(r.SetRates(0, 8000), E_INVALIDARG);
    EXPECT_EQ(r.SetRates(8000, 0), E_INVALIDARG);
    // D = trunc(25 R / 2 + 0.5) would not fit 32 bits.
    EXPECT_EQ(r.SetRates(4000000000u, 1), E_OUTOFMEMORY);
    EXPECT_EQ(r.State().ratio, 2.0);
    EXPECT_EQ(r.State().delay, 25u);
}

TEST(Resampler, DropsDelayThenPassesEverything) {
    CResampler r;
    ASSERT_EQ(r.SetRates(8000, 8000), S_OK);
    r.Reset();
    std::vector<double> x(10, 0.5);
    const double* out = nullptr;
    std::uint32_t count = 99;
    ASSERT_EQ(r.Process(x.data(), 10, &out, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(r.State().skipping);
    EXPECT_EQ(r.State().delayCount, 10u);
    EXPECT_EQ(r.State().outputCapacity, 11u);  // trunc(10 R + 0.5) + 1

    ASSERT_EQ(r.Process(x.data(), 10, &out, &count), S_OK);
    EXPECT_EQ(count, 7u);  // 20 produced, 13 dropped
    EXPECT_FALSE(r.State().skipping);
    const double* trimmed = out;

    ASSERT_EQ(r.Process(x.data(), 4, &out, &count), S_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(r.State().outputCapacity, 11u);  // never shrinks
    // The same array both times: the trimmed call pointed past the 3 dropped samples.
    EXPECT_EQ(trimmed, out + 3);

    ASSERT_EQ(r.Flush(&out, &count), S_OK);
    EXPECT_EQ(count, 13u);
    EXPECT_TRUE(r.State().flushed);
}

TEST(Resampler, ProcessRefusesNullArguments) {
    CResampler r;
    const double x = 1.0;
    const double* out = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(r.Process(nullptr, 1, &out, &count), E_POINTER);
    EXPECT_EQ(r.Process(&x, 1, nullptr, &count), E_POINTER);
    EXPECT_EQ(r.Process(&x, 1, &out, nullptr), E_POINTER);
    EXPECT_EQ(r.Flush(nullptr, &count), E_POINTER);
    EXPECT_EQ(r.State().delayCount, 0u);
}

}  // namespace

namespace {

// The tail is the first D samples that D zeros fed through Process return. Flush may
// stop feeding once it has them; the samples must be those of one Process call.
TEST(Resampler, FlushEqualsTheFirstDSamplesOfOneCall) {
    const struct {
        std::uint32_t out, in;
        std::uint32_t inputs;  // fed before the flush; fewer than D leaves it still skipping
    } cases[] = {
        {8000, 80, 3}, {8000, 80, 2000}, {16000, 8000, 7}, {8000, 8000, 100}, {8000, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.in << " -> " << c.out << ", " << c.inputs << " inputs");
        std::vector<double> input(c.inputs);
        for (std::uint32_t i = 0; i < c.inputs; ++i) input[i] = std::sin(0.37 * i) * 0.8;
        CResampler flushed, plain;
        for (CResampler* r : {&flushed, &plain}) {
            ASSERT_EQ(r->SetRates(c.out, c.in), S_OK);
            r->Reset();
            const double* out = nullptr;
            std::uint32_t count = 0;
            ASSERT_EQ(r->Process(input.data(), c.inputs, &out, &count), S_OK);
        }
        const std::uint32_t d = plain.State().delay;
        const std::vector<double> zeros(d, 0.0);
        const double* expected = nullptr;
        std::uint32_t expectedCount = 0;
        ASSERT_EQ(plain.Process(zeros.data(), d, &expected, &expectedCount), S_OK);
        expectedCount = std::min(expectedCount, d);

        const double* tail = nullptr;
        std::uint32_t tailCount = 0;
        ASSERT_EQ(flushed.Flush(&tail, &tailCount), S_OK);
        EXPECT_TRUE(flushed.State().flushed);
        ASSERT_EQ(tailCount, expectedCount);
        EXPECT_EQ(std::memcmp(tail, expected, sizeof(double) * tailCount), 0);
    }
}

}  // namespace

namespace {

// A flush after the rates changed uses zeros enough for the new delay.
TEST(Resampler, FlushAfterNewRatesFeedsTheNewDelay) {
    CResampler r;
    ASSERT_EQ(r.SetRates(8000, 8000), S_OK);
    r.Reset();
    const double* out = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(r.Flush(&out, &count), S_OK);  // 13 zeros in, all of them the delay
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(r.SetRates(16000, 8000), S_OK);  // D grows to 25 without a Reset
    ASSERT_EQ(r.Flush(&out, &count), S_OK);
    EXPECT_EQ(r.State().delay, 25u);
    EXPECT_GT(count, 0u);
    EXPECT_LE(count, 25u);
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(out[i], 0.0) << i;  // zeros in, zeros out
}

}  // namespace
