// The parameter table that the settings store, the window, the log and brimlock-scan
// read: its rows must agree with the record and among themselves.
#include "workflow/parameter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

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

// The window builds its edits from the template: every row's control is there, a
// number row's as an edit that takes digits, a text row's as a read-only edit, and
// each takes the focus with Tab.
TEST(ParameterTable, EveryRowsControlIsInTheDialogTemplate) {
    const auto& tabOrder = MainDialogTabOrder();
    for (const ParameterDescriptor& row : ParameterTable()) {
        SCOPED_TRACE(row.label);
        const auto& items = MainDialogItems();
        const auto item = std::find_if(items.begin(), items.end(), [&](const DialogItem& i) {
            return i.id == row.dialogControl;
        });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->kind,
                  row.number != nullptr ? DialogItemKind::Edit : DialogItemKind::ReadOnlyEdit);
        EXPECT_NE(std::find(tabOrder.begin(), tabOrder.end(), row.dialogControl), tabOrder.end());
    }
}

// brimlock-scan names what the detector accepts from the row (RefusedParameter); only
// the numbers are checked by the detector's rules.
TEST(ParameterTable, EveryNumberRowSaysWhatTheDetectorAccepts) {
    for (const ParameterDescriptor& row : ParameterTable()) {
        SCOPED_TRACE(row.label);
        if (row.number != nullptr) {
            ASSERT_NE(row.allowed, nullptr);
            EXPECT_GT(std::strlen(row.allowed), 0u);
            EXPECT_NE(row.option, nullptr);
        } else {
            EXPECT_EQ(row.allowed, nullptr);
            EXPECT_EQ(row.bound, NumberBound::Range);
            EXPECT_EQ(row.afterEdit, nullptr);
        }
    }
    EXPECT_STREQ(Describe(ParameterId::Threshold).allowed, "1 to 100");
    EXPECT_STREQ(Describe(ParameterId::PowerRecalcRate).allowed, "at least 0");
    EXPECT_STREQ(Describe(ParameterId::LowFrequency).allowed, "0 to half the sample rate");
}

// The window's rules for an edited number, as OnEditKillFocus applies them: each row
// keeps its range, the low frequency stays at or below half the sample rate, and a
// new sample rate pulls the low frequency down to half of it.
TEST(ParameterTable, AnEditedNumberIsKeptByItsRowsRule) {
    const struct {
        ParameterId edited;
        std::int32_t value;
        std::int32_t sampleRate;
        std::int32_t lowFrequency;
        // After the rule: the edited value, the sample rate and the low frequency.
        std::int32_t keptValue;
        std::int32_t keptSampleRate;
        std::int32_t keptLowFrequency;
    } cases[] = {
        {ParameterId::SamplesPerPixel, 50, 8000, 75, 100, 8000, 75},
        {ParameterId::SamplesPerPixel, 5000, 8000, 75, 5000, 8000, 75},
        {ParameterId::SamplesPerPixel, -3, 8000, 75, 100, 8000, 75},
        {ParameterId::AnalysisDigit, 0, 8000, 75, 1, 8000, 75},
        {ParameterId::AnalysisDigit, 40, 8000, 75, 40, 8000, 75},
        {ParameterId::LowPassFilterSize, 0, 8000, 75, 1, 8000, 75},
        {ParameterId::PowerRecalcRate, 0, 8000, 75, 1, 8000, 75},
        {ParameterId::PowerRecalcRate, INT_MAX, 8000, 75, INT_MAX, 8000, 75},
        {ParameterId::Threshold, 150, 8000, 75, 100, 8000, 75},
        {ParameterId::Threshold, -1, 8000, 75, 0, 8000, 75},
        {ParameterId::Threshold, 0, 8000, 75, 0, 8000, 75},
        // Another edit leaves a low frequency above half the rate as it is.
        {ParameterId::Threshold, 65, 8000, 5000, 65, 8000, 5000},
        {ParameterId::LowFrequency, 5000, 8000, 5000, 4000, 8000, 4000},
        {ParameterId::LowFrequency, 4000, 8000, 4000, 4000, 8000, 4000},
        {ParameterId::LowFrequency, 75, 101, 75, 50, 101, 50},  // rounded toward zero
        {ParameterId::LowFrequency, -3, 8000, -3, 0, 8000, 0},
        {ParameterId::LowFrequency, INT_MAX, INT_MAX, INT_MAX, 1073741823, INT_MAX, 1073741823},
        {ParameterId::SampleRate, 100, 100, 75, 100, 100, 50},
        {ParameterId::SampleRate, 151, 151, 75, 151, 151, 75},
        {ParameterId::SampleRate, 150, 150, 75, 150, 150, 75},
        {ParameterId::SampleRate, 0, 0, 75, 1, 1, 0},
        {ParameterId::SampleRate, -5, -5, 75, 1, 1, 0},
        {ParameterId::SampleRate, 8000, 8000, -3, 8000, 8000, -3},  // fits: left as it is
        {ParameterId::SampleRate, 44100, 44100, 75, 44100, 44100, 75},
    };
    for (const auto& c : cases) {
        const ParameterDescriptor& row = Describe(c.edited);
        SCOPED_TRACE(std::string(row.label) + " " + std::to_string(c.value) + " at " +
                     std::to_string(c.sampleRate) + " Hz, low frequency " +
                     std::to_string(c.lowFrequency));
        DetectorParameters p;
        p.sampleRate = c.sampleRate;
        p.lowFrequency = c.lowFrequency;
        NumberOf(p, row) = c.value;
        DetectorParameters expected = p;
        NumberOf(expected, row) = c.keptValue;
        expected.sampleRate = c.keptSampleRate;
        expected.lowFrequency = c.keptLowFrequency;
        KeepEditedNumber(p, row);
        EXPECT_EQ(NumberOf(p, row), c.keptValue);
        EXPECT_EQ(p.sampleRate, c.keptSampleRate);
        EXPECT_EQ(p.lowFrequency, c.keptLowFrequency);
        EXPECT_TRUE(p == expected);  // nothing else moves
    }
}

}  // namespace
