// The grid's panel in the chart program's data: made from a grid's results beneath the
// chart of one point, written and read back whole, and refused when it does not hold
// together; a chart without a grid is written as before.
#include "tuning/tuning_plot_data.h"

#include <gtest/gtest.h>

#include "tuning/grid_option.h"
#include "tuning/tuning_plot.h"

namespace {

// The chart of one point: a sweep whose scores change with the threshold, and events.
TuningPlotData OnePointChart() {
    std::vector<SweepRow> sweep;
    for (int t = 1; t <= 100; ++t) {
        const auto k = static_cast<std::uint64_t>(t);
        sweep.push_back(SweepRow{t, TuningScores{6 - k / 20, 40 / k, k / 20, 0.25}});
    }
    TuningRecommendation recommendation;
    recommendation.bestF1 = 47;
    TuningPlotData data = MakeTuningPlotData(sweep, recommendation, {}, 30, 0.5);
    data.trueHits[15] = 4;
    data.falseHits[3] = 7;
    return data;
}

// A result per point of grid: point i finds 1 + i of 4 annotations with 3 - i false
// positives at every threshold, and has no threshold when i is `without`.
std::vector<GridPointResult> Results(const ParameterGrid& grid, std::size_t without) {
    std::vector<GridPointResult> points;
    for (std::size_t i = 0; i < grid.Size(); ++i) {
        GridPointResult p;
        p.values = grid.Values(i);
        const std::uint64_t found = 1 + i % 4;
        for (int t = 1; t <= 100; ++t) {
            p.sweep.push_back(SweepRow{t, TuningScores{found, 3 - i % 4, 4 - found, 1.0}});
        }
        if (i != without) p.recommendation.bestF1 = 20 + static_cast<int>(i);
        points.push_back(std::move(p));
    }
    return points;
}

class GridPlotData : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(ParseGrid({"low-frequency=0,150", "analysis-digit=12,13"}, &m_grid, &error))
            << error;
        m_points = Results(m_grid, 2);
        m_data = AddGridPanel(m_flat, m_grid, m_points, 1);
        m_text = SerializePlotData(m_data);
    }

    // m_text with its line that starts with `start` replaced by `line`.
    std::string Replaced(const std::string& start, const std::string& line) const {
        const std::size_t at = m_text.find("\n" + start) + 1;
        return m_text.substr(0, at) + line + m_text.substr(m_text.find('\n', at));
    }

    const TuningPlotData m_flat = OnePointChart();
    ParameterGrid m_grid;
    std::vector<GridPointResult> m_points;
    TuningPlotData m_data;
    std::string m_text;
};

TEST_F(GridPlotData, HoldsEveryPointBeneathTheChartAndRoundTrips) {
    // As wide as the point's chart, higher by the panel, which has a row a point.
    ASSERT_TRUE(m_data.grid);
    const TuningPlotData::Grid& g = *m_data.grid;
    EXPECT_EQ(m_data.width, m_flat.width);
    EXPECT_EQ(g.height, GridPanelHeight(m_points.size()));
    EXPECT_EQ(m_data.height, m_flat.height + g.height);
    EXPECT_EQ(g.axes, (std::vector<std::string>{"low-frequency", "analysis-digit"}));
    ASSERT_EQ(g.points.size(), m_points.size());
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        EXPECT_EQ(g.points[i].values, m_grid.Values(i));
        EXPECT_EQ(g.points[i].f1, GridPointF1(m_points[i]));
        EXPECT_EQ(g.points[i].threshold, m_points[i].recommendation.bestF1.value_or(0));
    }
    EXPECT_FALSE(g.points[2].f1);
    EXPECT_EQ(g.recommended, std::optional<std::size_t>(1));

    // The point's own chart is written as without a grid, the panel after it.
    std::string flatText = SerializePlotData(m_flat);
    EXPECT_EQ(flatText.find("grid"), std::string::npos);
    flatText.erase(flatText.rfind("end\n"));
    const std::string size =
        "size " + std::to_string(m_flat.width) + " " + std::to_string(m_flat.height) + "\n";
    flatText.replace(
        flatText.find(size), size.size(),
        "size " + std::to_string(m_data.width) + " " + std::to_string(m_data.height) + "\n");
    EXPECT_EQ(m_text.rfind(flatText, 0), 0u) << m_text;

    TuningPlotData back;
    std::string error;
    ASSERT_TRUE(ParsePlotData(m_text, &back, &error)) << error;
    ASSERT_TRUE(back.grid);
    EXPECT_EQ(back.grid->axes, g.axes);
    EXPECT_EQ(back.grid->height, g.height);
    EXPECT_EQ(back.grid->recommended, g.recommended);
    ASSERT_EQ(back.grid->points.size(), g.points.size());
    for (std::size_t i = 0; i < g.points.size(); ++i) {
        EXPECT_EQ(back.grid->points[i].values, g.points[i].values);
        EXPECT_EQ(back.grid->points[i].f1, g.points[i].f1);  // bit for bit
        EXPECT_EQ(back.grid->points[i].threshold, g.points[i].threshold);
    }
    EXPECT_EQ(back.height, m_data.height);
    EXPECT_EQ(SerializePlotData(back), m_text);

    // Without a recommended point, none is read back.
    const TuningPlotData none = AddGridPanel(m_flat, m_grid, m_points, std::nullopt);
    ASSERT_TRUE(ParsePlotData(SerializePlotData(none), &back, &error)) << error;
    ASSERT_TRUE(back.grid);
    EXPECT_FALSE(back.grid->recommended);
    EXPECT_EQ(back.grid->points.size(), m_points.size());

    // A chart without a grid reads back without one.
    ASSERT_TRUE(ParsePlotData(SerializePlotData(m_flat), &back, &error)) << error;
    EXPECT_FALSE(back.grid);
}

TEST_F(GridPlotData, RefusesAPanelThatDoesNotHoldTogether) {
    const std::string height = std::to_string(m_data.height);
    const struct {
        std::string text;
        const char* why;
    } bad[] = {
        {Replaced("grid-point 21", "grid-point 21 0.5 150"), "a value short"},
        {Replaced("grid-point 21", "grid-point 21 0.5 150 12 13"), "a value too many"},
        {Replaced("grid-point 21", "grid-point 21 high 150 12"), "F1 no number"},
        {Replaced("grid-recommended", "grid-recommended 4"), "no such point"},
        {Replaced("grid-recommended", "grid-recommended -1"), "no such point"},
        {Replaced("grid-point 21", "grid-axis low-pass"), "an axis after a point"},
        {Replaced("grid ", "grid " + height), "a panel as high as the whole"},
        {Replaced("grid ", "grid 0"), "a panel of no height"},
        {Replaced("grid ", "grid-axis x"), "an axis before the panel"},
        {Replaced("grid-axis low", "grid 300"), "two panels"},
    };
    for (const auto& c : bad) {
        ASSERT_NE(c.text, m_text) << c.why;
        TuningPlotData back;
        std::string error;
        EXPECT_FALSE(ParsePlotData(c.text, &back, &error)) << c.why << "\n" << c.text;
        EXPECT_EQ(error.rfind("plot data", 0), 0u) << error;
    }

    // A panel without points.
    std::string noPoints = m_text;
    for (std::size_t at; (at = noPoints.find("grid-point ")) != std::string::npos;) {
        noPoints.erase(at, noPoints.find('\n', at) + 1 - at);
    }
    noPoints.erase(noPoints.find("grid-recommended"));
    noPoints += "end\n";
    TuningPlotData back;
    std::string error;
    EXPECT_FALSE(ParsePlotData(noPoints, &back, &error));
}

// However many points, the whole chart stays within the sizes the chart program takes.
TEST_F(GridPlotData, ALargeGridStaysDrawable) {
    ParameterGrid large;
    std::string error;
    ASSERT_TRUE(ParseGrid({"low-frequency=0,25,50,75,100,125,150,175,200,225",
                           "analysis-digit=10,11,12,13", "power-recalc-rate=1,2,4,8,16"},
                          &large, &error))
        << error;
    ASSERT_EQ(large.Size(), 200u);
    EXPECT_GE(GridPanelHeight(large.Size()), GridPanelHeight(m_points.size()));
    const TuningPlotData data = AddGridPanel(m_flat, large, Results(large, 7), 3);
    TuningPlotData back;
    ASSERT_TRUE(ParsePlotData(SerializePlotData(data), &back, &error)) << error;
    ASSERT_TRUE(back.grid);
    EXPECT_EQ(back.grid->points.size(), 200u);
    EXPECT_EQ(back.grid->points.back().values, large.Values(199));
}

}  // namespace
