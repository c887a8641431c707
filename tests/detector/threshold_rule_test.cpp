// The threshold rule at its edges: strictly above Threshold / 100 detects, equal does not.
#include "detector/threshold_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The adjacent doubles let the cases land one representable step on either side of a threshold.
double Above(double x) {
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

double Below(double x) {
    return std::nextafter(x, -std::numeric_limits<double>::infinity());
}

// Detection needs the similarity strictly above the fraction. Equality, -1, negatives and NaN
// never detect, and at 100 only a value above 1.0 does. The percent form and the fraction form
// must agree on every case.
TEST(ThresholdRule, StrictlyAboveTheFractionDetects) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double similarity;
        std::uint32_t percent;
        bool detected;
    } cases[] = {
        {"equal at 65", ThresholdFraction(65), 65, false},
        {"next double above at 65", Above(ThresholdFraction(65)), 65, true},
        {"next double below at 65", Below(ThresholdFraction(65)), 65, false},
        {"0.65 written as a literal at 65", 0.65, 65, false},
        {"equal at 1", ThresholdFraction(1), 1, false},
        {"next double above at 1", Above(ThresholdFraction(1)), 1, true},
        {"zero at 0", 0.0, 0, false},
        {"smallest positive at 0", Above(0.0), 0, true},
        {"nothing evaluated (-1) at 0", -1.0, 0, false},
        {"negative just below zero at 0", Below(0.0), 0, false},
        {"negative at 65", -0.9, 65, false},
        {"one at 100", 1.0, 100, false},
        {"next double above one at 100", Above(1.0), 100, true},
        {"one at 99", 1.0, 99, true},
        {"NaN at 0", nan, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectsAtThreshold(c.similarity, c.percent), c.detected) << c.what;
        EXPECT_EQ(ExceedsThreshold(c.similarity, ThresholdFraction(c.percent)), c.detected)
            << c.what;
    }
}

// Every percent's fraction is the double nearest its decimal value, so a similarity
// written as 0.tt sits exactly on threshold tt and does not detect there.
TEST(ThresholdRule, FractionIsTheNearestDoubleToThePercentOverAHundred) {
    // Prints t as a two-decimal number, so 65 gives "0.65" and 100 gives "1.00". strtod yields the
    // double nearest that decimal, and the fraction must equal it exactly, sit on the threshold
    // without detecting, and detect one step above.
    for (std::uint32_t t = 0; t <= 100; ++t) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%02u", t / 100, t % 100);
        const double decimal = std::strtod(text, nullptr);
        EXPECT_EQ(ThresholdFraction(t), decimal) << text;
        EXPECT_FALSE(DetectsAtThreshold(decimal, t)) << text;
        EXPECT_TRUE(DetectsAtThreshold(Above(decimal), t)) << text;
    }
}

}  // namespace
