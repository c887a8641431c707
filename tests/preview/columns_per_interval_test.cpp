/*
 * Drives ColumnsPerInterval with a table of digits and samples per pixel whose results fit 2^digit
 * divided by samples per pixel, with 0.99999 added and the sum truncated. Results below one come
 * back empty and those past INT_MAX saturate, including the infinite quotients of a huge digit or
 * zero samples per pixel. Each case's comment gives the quotient plus the constant.
 */
#include "preview/columns_per_interval.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct ColumnsCase {
    const char* name;
    int analysisDigit;
    int samplesPerPixel;
    // Empty where the interval gives no whole column, as in 0.000005 + 0.99999 = 0.999995
    // truncating to 0.
    std::optional<int> columns;
};

// Lets a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const ColumnsCase& c, std::ostream* os) {
    *os << c.name;
}

class ColumnsPerIntervalTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(ColumnsPerIntervalTest, RoundsUpAndSaturates) {
    const ColumnsCase& c = GetParam();
    EXPECT_EQ(ColumnsPerInterval(c.analysisDigit, c.samplesPerPixel), c.columns);
}

// The generator uses each case's name as the test's suffix, so names must stay unique and be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnsPerIntervalTest,
    ::testing::Values(ColumnsCase{"Defaults", 12, 1024, 4},                    // 4 + 0.99999
                      ColumnsCase{"RoundedUp", 13, 3000, 3},                   // 2.73 + 0.99999
                      ColumnsCase{"JustOverOne", 12, 4095, 2},                 // 1.00024 + 0.99999
                      ColumnsCase{"ExactlyOne", 12, 4096, 1},                  // 1 + 0.99999
                      ColumnsCase{"IntervalShorterThanAColumn", 10, 2000, 1},  // 0.51 + 0.99999
                      ColumnsCase{"BelowOneIsEmpty", 0, 200000,
                                  std::nullopt},               // 0.000005 + 0.99999
                      ColumnsCase{"NegativeDigit", -1, 1, 1},  // 0.5 + 0.99999
                      ColumnsCase{"VeryNegativeDigit", -20, 1, std::nullopt},
                      ColumnsCase{"LargestBelowSaturation", 30, 1, 1073741824},
                      ColumnsCase{"Digit31", 31, 2, 1073741824},
                      ColumnsCase{"Digit31Saturates", 31, 1, INT_MAX},  // 2^31 > INT_MAX
                      ColumnsCase{"Digit32Saturates", 32, 1, INT_MAX},
                      ColumnsCase{"DigitAbove31IsAPowerOfTwo", 40, 1 << 20, 1 << 20},
                      ColumnsCase{"InfiniteIntervalSaturates", 2000, 1, INT_MAX},
                      ColumnsCase{"ZeroSamplesPerPixelSaturates", 12, 0, INT_MAX},
                      ColumnsCase{"NegativeSamplesPerPixelIsEmpty", 12, -1, std::nullopt},
                      ColumnsCase{"NotANumberIsEmpty", -2000, 0, std::nullopt},  // 0 / 0
                      ColumnsCase{"HugeSamplesPerPixelIsEmpty", 12, INT_MAX, std::nullopt}),
    [](const ::testing::TestParamInfo<ColumnsCase>& info) { return std::string(info.param.name); });

}  // namespace
