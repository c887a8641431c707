// The parameter table that the settings store, the window, the log and brimlock-scan
// read: its rows must agree with the record and among themselves.
#include "workflow/parameter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(ParameterTable, EveryRowNamesOneMemberAndItsPlaces) {
    std::set<std::string> options;
    std::set<int> controls;
    std::vector<int> writeOrders;
    std::vector<int> logOrders;
    for (const ParameterDescriptor& row : ParameterTable()) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(&Describe(row.id), &row);
        EXPECT_NE(row.number == nullptr, row.text == nullptr);
        if (row.option != nullptr) {
            EXPECT_TRUE(options.insert(row.option).second);
        }
        EXPECT_TRUE(controls.insert(row.dialogControl).second);
        if (row.writeOrder > 0) {
            EXPECT_NE(row.number, nullptr);
            EXPECT_NE(row.registryName, nullptr);
            writeOrders.push_back(row.writeOrder);
        }
        if (row.number != nullptr) {
            EXPECT_LE(row.minimum, row.maximum);
        }
        logOrders.push_back(row.logOrder);
    }
    std::sort(writeOrders.begin(), writeOrders.end());
    EXPECT_EQ(writeOrders, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    std::sort(logOrders.begin(), logOrders.end());
    for (std::size_t i = 0; i < logOrders.size(); ++i) EXPECT_EQ(logOrders[i], int(i) + 1);
}

TEST(ParameterTable, RowsReadAndWriteTheirOwnMember) {
    DetectorParameters p;
    std::int32_t next = 1000;
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.number != nullptr) NumberOf(p, row) = ++next;
    }
    EXPECT_EQ(p.samplesPerPixel, 1001);
    EXPECT_EQ(p.analysisDigit, 1002);
    EXPECT_EQ(p.lowFrequency, 1003);
    EXPECT_EQ(p.lowPassFilterSize, 1004);
    EXPECT_EQ(p.powerRecalcRate, 1005);
    EXPECT_EQ(p.threshold, 1006);
    EXPECT_EQ(p.sampleRate, 1007);
    EXPECT_EQ(Describe(ParameterId::DeviceName).text, &DetectorParameters::deviceName);
    EXPECT_EQ(Describe(ParameterId::SamplePath).text, &DetectorParameters::samplePath);
}

TEST(ParameterTable, LowFrequencyIsKeptAtOrBelowHalfTheRate) {
    EXPECT_EQ(SaturatedLowFrequency(5000, 8000), 4000);
    EXPECT_EQ(SaturatedLowFrequency(4000, 8000), 4000);
    EXPECT_EQ(SaturatedLowFrequency(75, 101), 50);  // rounded toward zero
    EXPECT_EQ(SaturatedLowFrequency(-3, 8000), 0);
    EXPECT_EQ(SaturatedLowFrequency(2147483647, 2147483647), 1073741823);  // no wrap
}

}  // namespace
