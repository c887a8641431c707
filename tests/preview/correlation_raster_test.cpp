/*
 * Tests a raster that holds the correlation picture with no widget. It is built from an area size
 * and keeps its own sweep position, threshold and post-detection run, all read through accessors.
 * AddColumn advances the position, erases and draws the new column, and puts a red cursor in the
 * column after it. It returns false only when the area is too low for a graph. With area height h,
 * G = h - 35 sets the rows the tests expect: segment rows 1 .. G + 1, markers at G + 5, G + 10 and
 * G + 15, cursor rows 0 .. G + 19, and a legend from G + 20 down. SetSize changes the geometry at
 * once, but the image keeps its old size until Rebuild.
 */
#include "preview/correlation_raster.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "preview/graph_pixels.h"

namespace {

using namespace graph_test;

// NaN and infinity feed the similarity cases. The raster treats NaN and values above 1 as 1, and
// minus infinity as negative.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CorrelationRasterTest, StartsBlackWithNoThresholdAndRunsOfOneColumn) {
    // A default-built raster has a zero size and a null image.
    const CCorrelationRaster empty;
    EXPECT_EQ(empty.Size(), QSize(0, 0));
    EXPECT_TRUE(empty.Image().isNull());

    // The constructor builds the image at the given size at once; no separate rebuild is needed.
    const CCorrelationRaster r(QSize(60, 100));
    EXPECT_EQ(r.Size(), QSize(60, 100));
    EXPECT_FALSE(r.ThresholdLineShown());
    EXPECT_EQ(r.PostIntervalColumns(), 1);
    EXPECT_EQ(r.PostColumnsLeft(), 0);
    EXPECT_EQ(r.Column(), 0);
    EXPECT_EQ(r.Threshold(), 0u);
    EXPECT_EQ(r.Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(r.Image().size(), QSize(60, 100));
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 59, 99));
}

// A negative width or height is stored as 0. With width 0 the image stays null.
TEST(CorrelationRasterTest, NegativeSizesCountAsZero) {
    CCorrelationRaster r(QSize(-5, 40));
    EXPECT_EQ(r.Size(), QSize(0, 40));
    EXPECT_TRUE(r.Image().isNull());
    // SetSize clamps in the same way as the constructor.
    r.SetSize(QSize(10, -1));
    EXPECT_EQ(r.Size(), QSize(10, 0));
}

// Area 50 x 100: G = 65, cursor rows 0 .. 84, legend band 85 .. 99.
TEST(CorrelationRasterTest, FirstColumnAfterRebuildIsAtOneWithCursorAtTwo) {
    CCorrelationRaster r(QSize(50, 100));
    // Returns true because G = 65 leaves room for a graph. The position advances before drawing,
    // so the first column is at x = 1.
    EXPECT_TRUE(r.AddColumn(0, 0, 0.5, 0.5));
    EXPECT_EQ(r.Column(), 1);
    EXPECT_EQ(RowsWith(r.Image(), 1, kGreen, 0, 99), std::vector<int>{33});
    EXPECT_EQ(RowsWith(r.Image(), 2, kRed, 0, 99), Range(0, 84));
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 0, 99));
    EXPECT_TRUE(AllBlack(r.Image(), 3, 0, 49, 99));

    // The next column erases the old cursor and moves it on.
    r.AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(r.Column(), 2);
    EXPECT_EQ(RowsWith(r.Image(), 2, kRed, 0, 99), std::vector<int>{});
    EXPECT_EQ(RowsWith(r.Image(), 2, kGreen, 0, 99), std::vector<int>{33});
    EXPECT_EQ(RowsWith(r.Image(), 3, kRed, 0, 99), Range(0, 84));

    // A rebuild in mid-sweep clears the picture and restarts at x = 1.
    r.Rebuild();
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 49, 99));
    r.AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(r.Column(), 1);
    EXPECT_EQ(RowsWith(r.Image(), 1, kGreen, 0, 99), std::vector<int>{33});
}

TEST(CorrelationRasterTest, SweepWrapsAtTheRightEdge) {
    // 500 px wide: column 0 stays black until the sweep wraps.
    CCorrelationRaster r(QSize(500, 100));
    for (int i = 0; i < 498; ++i) r.AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(r.Column(), 498);
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 0, 84));

    // With the column at x = 499, the cursor wraps to column 0.
    r.AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(r.Column(), 499);
    EXPECT_EQ(RowsWith(r.Image(), 499, kGreen, 0, 84), std::vector<int>{33});
    EXPECT_EQ(RowsWith(r.Image(), 0, kRed, 0, 99), Range(0, 84));

    // The 500th column wraps to x = 0, where 0.25 puts the segment at trunc(48.75) + 1 = 49. The
    // cursor moves to x = 1 and wipes the first column drawn there.
    r.AddColumn(0, 0, 0.25, 0.25);
    EXPECT_EQ(r.Column(), 0);
    EXPECT_EQ(RowsWith(r.Image(), 0, kRed, 0, 99), std::vector<int>{});
    EXPECT_EQ(RowsWith(r.Image(), 0, kGreen, 0, 99), std::vector<int>{49});
    EXPECT_EQ(RowsWith(r.Image(), 1, kRed, 0, 99), Range(0, 84));
    EXPECT_EQ(RowsWith(r.Image(), 1, kGreen, 0, 99), std::vector<int>{});  // old column 1 erased
}

// One similarity pair and the inclusive green rows it should give in column 1.
struct SegmentCase {
    const char* name;
    double minSimilarity, maxSimilarity;
    int firstRow, lastRow;  // green rows expected in a graph of G = 65; first > last = none
};

void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class CorrelationSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(CorrelationSegmentTest, ColoursTheRowsBetweenMinAndMax) {
    const SegmentCase& c = GetParam();
    // 20 px wide, too narrow for a legend, and 100 high for G = 65. Only the segment may be lit in
    // column 1.
    CCorrelationRaster r(QSize(20, 100));
    r.AddColumn(0, 0, c.minSimilarity, c.maxSimilarity);
    ASSERT_EQ(r.Column(), 1);
    EXPECT_EQ(RowsWith(r.Image(), 1, kGreen, 0, 99), Range(c.firstRow, c.lastRow));
    // Nothing else in the column: no markers without flags, and row 0 is never used.
    for (int y = 0; y < 100; ++y)
        if (y < c.firstRow || y > c.lastRow) {
            EXPECT_EQ(r.Image().pixel(1, y), kBlack) << "row " << y;
        }
}

// Rows: a similarity s lies at trunc(65 * (1 - s)); the segment covers
// trunc(65 (1 - max)) + 1 .. trunc(65 (1 - min)) + 1.
INSTANTIATE_TEST_SUITE_P(
    Values, CorrelationSegmentTest,
    ::testing::Values(
        SegmentCase{"EqualHalf", 0.5, 0.5, 33, 33},       // 32.5 -> 32, + 1
        SegmentCase{"EqualQuarter", 0.25, 0.25, 49, 49},  // 48.75 truncated, not rounded
        SegmentCase{"EqualZero", 0.0, 0.0, 66, 66},       // G + 1, bottom of the graph
        SegmentCase{"EqualOne", 1.0, 1.0, 1, 1},
        SegmentCase{"Range", 0.2, 0.6, 27, 53},  // 26 + 1 .. 52 + 1
        SegmentCase{"FullRange", 0.0, 1.0, 1, 66},
        SegmentCase{"MaxAboveOneIsOne", 0.9, 1.3, 1, 7},  // 6.5 -> 6, + 1
        SegmentCase{"BothAboveOne", 1.3, 1.3, 1, 1}, SegmentCase{"InfinityIsOne", 0.5, kInf, 1, 33},
        SegmentCase{"NaNIsOne", kNaN, kNaN, 1, 1}, SegmentCase{"NaNMaxIsOne", 0.5, kNaN, 1, 33},
        // min above max: the line runs down from trunc(G(1 - min)) + 1 to
        // trunc(G(1 - max)), end excluded.
        SegmentCase{"NaNMinIsOne", kNaN, 0.5, 1, 31}, SegmentCase{"MinAboveMax", 0.6, 0.2, 27, 51},
        SegmentCase{"AdjacentRowsOverlapToNothing", 0.5, 0.49, 1, 0}),  // 33 -> 33
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

// Pairs with min, max or both below zero. In each case no segment is drawn but the markers still
// are.
struct NegativeCase {
    const char* name;
    double minSimilarity, maxSimilarity;
};

void PrintTo(const NegativeCase& c, std::ostream* os) {
    *os << c.name;
}

class NegativeSimilarityTest : public ::testing::TestWithParam<NegativeCase> {};

// Area 10 x 60: G = 25, marker rows 30, 35, 40, cursor rows 0 .. 44.
TEST_P(NegativeSimilarityTest, ErasesAndMarksButDrawsNoSegment) {
    const NegativeCase& c = GetParam();
    CCorrelationRaster r(QSize(10, 60));
    for (int i = 0; i < 10; ++i) r.AddColumn(0, 0, 0.0, 1.0);  // every column full, x = 1 .. 9, 0
    ASSERT_EQ(RowsWith(r.Image(), 2, kGreen, 0, 59), Range(1, 26));
    ASSERT_EQ(RowsWith(r.Image(), 1, kRed, 0, 59), Range(0, 44));  // the cursor

    // The 11th column lands on x = 1 over the cursor. It erases the cursor and sets the three
    // markers without drawing a segment.
    r.AddColumn(1, 1, c.minSimilarity, c.maxSimilarity);
    EXPECT_EQ(r.Column(), 1);
    // Cursor and segment gone, markers only.
    EXPECT_EQ(LitRows(r.Image(), 1), (std::vector<int>{30, 35, 40}));
    EXPECT_EQ(r.Image().pixel(1, 30), kYellow);
    EXPECT_EQ(r.Image().pixel(1, 35), kWhite);
    EXPECT_EQ(r.Image().pixel(1, 40), kCyan);
    // The cursor moves on to x = 2, replacing the old full segment there.
    EXPECT_EQ(RowsWith(r.Image(), 2, kRed, 0, 59), Range(0, 44));
}

INSTANTIATE_TEST_SUITE_P(Values, NegativeSimilarityTest,
                         ::testing::Values(NegativeCase{"BothNone", -1.0, -1.0},
                                           NegativeCase{"MinNone", -1.0, 0.5},
                                           NegativeCase{"MaxNone", 0.5, -1.0},
                                           NegativeCase{"SlightlyNegative", -1e-12, 1.0},
                                           NegativeCase{"MinusInfinity", -kInf, 1.0}),
                         [](const ::testing::TestParamInfo<NegativeCase>& info) {
                             return std::string(info.param.name);
                         });

// Flags passed straight to AddColumn, and the marker rows each combination should light.
struct MarkerCase {
    const char* name;
    int detected, weak;
    bool yellow, white, cyan;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// Area 3 x 60 (G = 25): each flag sets exactly its own marker row, any non-zero
// value counts, and the erase of the next sweep clears all three rows.
TEST_P(MarkerTest, FlagsSetTheirRowsAndTheNextSweepClearsThem) {
    const MarkerCase& c = GetParam();
    // At 3 px wide, three more columns bring the sweep back to column 1.
    CCorrelationRaster r(QSize(3, 60));
    // -1 similarities draw no segment, so only markers can be lit.
    r.AddColumn(c.detected, c.weak, -1.0, -1.0);
    ASSERT_EQ(r.Column(), 1);
    std::vector<int> expected;
    // Marker rows for G = 25: yellow at G + 5, white at G + 10, cyan at G + 15.
    if (c.yellow) expected.push_back(30);
    if (c.white) expected.push_back(35);
    if (c.cyan) expected.push_back(40);
    EXPECT_EQ(LitRows(r.Image(), 1), expected);
    EXPECT_EQ(RowsWith(r.Image(), 1, kYellow, 0, 59),
              c.yellow ? std::vector<int>{30} : std::vector<int>{});
    EXPECT_EQ(RowsWith(r.Image(), 1, kWhite, 0, 59),
              c.white ? std::vector<int>{35} : std::vector<int>{});
    EXPECT_EQ(RowsWith(r.Image(), 1, kCyan, 0, 59),
              c.cyan ? std::vector<int>{40} : std::vector<int>{});

    for (int i = 0; i < 3; ++i) r.AddColumn(0, 0, -1.0, -1.0);  // x = 2, 0, 1
    ASSERT_EQ(r.Column(), 1);
    // Column 1 is drawn again with no flags and no segment, so all its rows are black.
    EXPECT_TRUE(AllBlack(r.Image(), 1, 0, 1, 59));
}

INSTANTIATE_TEST_SUITE_P(Flags, MarkerTest,
                         ::testing::Values(MarkerCase{"None", 0, 0, false, false, false},
                                           MarkerCase{"Detected", 1, 0, true, true, false},
                                           MarkerCase{"Weak", 0, 1, false, false, true},
                                           MarkerCase{"Both", 1, 1, true, true, true},
                                           MarkerCase{"AnyNonZero", -7, 2, true, true, true}),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) {
                             return std::string(info.param.name);
                         });

// Run length, detection columns, the columns expected to carry the white run mark, and the count
// expected to remain.
struct RunCase {
    const char* name;
    int postIntervalColumns;
    std::vector<int> detectionsAt;  // x of the columns reported as detected
    std::vector<int> whiteAt;       // x of the columns expected with a post-detection mark
    int leftAfter;                  // PostColumnsLeft() after the column at x = 15
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class PostDetectionRunTest : public ::testing::TestWithParam<RunCase> {};

// Area 30 x 60: post-detection marker row G + 10 = 35.
TEST_P(PostDetectionRunTest, MarksTheRunFromTheDetectionColumn) {
    const RunCase& c = GetParam();
    CCorrelationRaster r(QSize(30, 60));
    // Set before any column. The getter returns it unchanged, including 0.
    r.SetPostIntervalColumns(c.postIntervalColumns);
    EXPECT_EQ(r.PostIntervalColumns(), c.postIntervalColumns);
    // Columns x = 1 .. 15 in order, since on a new raster the k-th call draws at x = k.
    for (int x = 1; x <= 15; ++x) {
        const bool detected =
            std::find(c.detectionsAt.begin(), c.detectionsAt.end(), x) != c.detectionsAt.end();
        r.AddColumn(detected ? 1 : 0, 0, 0.5, 0.5);
    }
    std::vector<int> white;
    for (int x = 0; x < 30; ++x)
        if (r.Image().pixel(x, 35) == kWhite) white.push_back(x);
    EXPECT_EQ(white, c.whiteAt);
    std::vector<int> yellow;
    for (int x = 0; x < 30; ++x)
        if (r.Image().pixel(x, 30) == kYellow) yellow.push_back(x);
    EXPECT_EQ(yellow, c.detectionsAt);
    // A run still going after the last column keeps its remaining count.
    EXPECT_EQ(r.PostColumnsLeft(), c.leftAfter);
}

// Length 3 from x = 10 marks 10, 11 and 12. A second detection at 11 restarts the count, so the
// run ends at 13. From x = 14 only 14 and 15 fit, leaving 1. Length 0 marks nothing, though the
// yellow detection marker still appears.
INSTANTIATE_TEST_SUITE_P(
    Runs, PostDetectionRunTest,
    ::testing::Values(RunCase{"ThreeColumns", 3, {10}, {10, 11, 12}, 0},
                      RunCase{"DetectionInsideRunRestartsIt", 3, {10, 11}, {10, 11, 12, 13}, 0},
                      RunCase{"RunStillGoingAtTheEnd", 3, {14}, {14, 15}, 1},
                      RunCase{"DefaultLengthMarksOnlyTheDetection", 1, {4, 9}, {4, 9}, 0},
                      RunCase{"ZeroLengthMarksNothing", 0, {10}, {}, 0}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(CorrelationRasterTest, LeftoverRunIsMarkedWithoutADetection) {
    // A run carried over a rebuild marks the next columns without a new detection.
    CCorrelationRaster r(QSize(30, 60));
    r.SetPostIntervalColumns(3);
    // The detection starts a run of 3 and uses one column for itself, leaving 2. Rebuild then
    // clears the picture and the position but keeps that count.
    r.AddColumn(1, 0, 0.5, 0.5);
    r.Rebuild();
    ASSERT_EQ(r.PostColumnsLeft(), 2);
    for (int i = 0; i < 3; ++i) r.AddColumn(0, 0, 0.5, 0.5);
    // The two leftover columns land on x = 1 and 2 after the rebuild, and the count runs down to 0
    // with no new detection.
    EXPECT_EQ(r.Image().pixel(1, 35), kWhite);
    EXPECT_EQ(r.Image().pixel(2, 35), kWhite);
    EXPECT_EQ(r.Image().pixel(3, 35), kBlack);
    EXPECT_EQ(r.PostColumnsLeft(), 0);
}

TEST(CorrelationRasterTest, EndedRunMarksNothingMore) {
    CCorrelationRaster r(QSize(30, 60));
    r.SetPostIntervalColumns(5);
    r.AddColumn(1, 0, 0.5, 0.5);
    ASSERT_EQ(r.PostColumnsLeft(), 4);
    // Drops the remaining count of 4 but keeps the configured length of 5, so only the detection
    // column carries the white mark.
    r.EndPostDetectionRun();
    EXPECT_EQ(r.PostColumnsLeft(), 0);
    EXPECT_EQ(r.PostIntervalColumns(), 5);
    r.AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(r.Image().pixel(1, 35), kWhite);
    EXPECT_EQ(r.Image().pixel(2, 35), kBlack);
}

// Unlike the fixed-height cases, the height varies here, so G = height - 35 can be negative.
struct ThresholdRowCase {
    const char* name;
    unsigned percent;
    int height;
    int row;  // ((100 - percent) * (height - 35)) / 100
};

void PrintTo(const ThresholdRowCase& c, std::ostream* os) {
    *os << c.name;
}

class ThresholdRowTest : public ::testing::TestWithParam<ThresholdRowCase> {};

TEST_P(ThresholdRowTest, StoresThePercentShowsTheLineAndKeepsItOutOfTheImage) {
    // The raster only records the threshold and its row. ThresholdRow reports the row, and the
    // image stays black.
    const ThresholdRowCase& c = GetParam();
    CCorrelationRaster r(QSize(40, c.height));
    ASSERT_TRUE(r.SetThreshold(c.percent));
    EXPECT_EQ(r.Threshold(), c.percent);
    EXPECT_TRUE(r.ThresholdLineShown());
    EXPECT_EQ(r.ThresholdRow(), c.row);
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 39, c.height - 1));
}

// Height 20 gives G = -15: 0 % gives -15, and 50 % gives -750 / 100, which C++ integer division
// truncates toward zero to -7, not -8.
INSTANTIATE_TEST_SUITE_P(
    Percents, ThresholdRowTest,
    ::testing::Values(ThresholdRowCase{"Zero", 0, 100, 65}, ThresholdRowCase{"Full", 100, 100, 0},
                      ThresholdRowCase{"Half", 50, 100, 32},                 // 3250 / 100
                      ThresholdRowCase{"Default", 65, 100, 22},              // 2275 / 100
                      ThresholdRowCase{"ThirtyThree", 33, 100, 43},          // 4355 / 100
                      ThresholdRowCase{"NoGraphRows", 0, 20, -15},           // above the area
                      ThresholdRowCase{"TruncatedTowardZero", 50, 20, -7}),  // -750 / 100
    [](const ::testing::TestParamInfo<ThresholdRowCase>& info) {
        return std::string(info.param.name);
    });

TEST(CorrelationRasterTest, ThresholdAboveHundredChangesNothing) {
    CCorrelationRaster r(QSize(40, 100));
    ASSERT_TRUE(r.SetThreshold(40));
    for (unsigned percent : {101u, 1000u, 0xffffffffu}) {
        // Any percent above 100 is refused with false, and the stored percent and the shown flag
        // are kept.
        EXPECT_FALSE(r.SetThreshold(percent));
        EXPECT_EQ(r.Threshold(), 40u);
        EXPECT_TRUE(r.ThresholdLineShown());
    }
    // Refused with the line hidden: it stays hidden.
    r.SetThresholdLineShown(false);
    EXPECT_FALSE(r.SetThreshold(101));
    EXPECT_FALSE(r.ThresholdLineShown());
    // The refused value does not replace the last accepted one.
    EXPECT_EQ(r.Threshold(), 40u);
}

// An area size, and whether a freshly built raster should hold any non-black pixel. Only the
// legend can supply one.
struct LegendCase {
    int width, height;
    bool legend;
};

void PrintTo(const LegendCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class LegendTest : public ::testing::TestWithParam<LegendCase> {};

TEST_P(LegendTest, LegendNeedsFourHundredPixelsAndMoreThanFifteenRows) {
    const LegendCase& c = GetParam();
    // A new raster has no columns, so any ink in it is the legend.
    const CCorrelationRaster r(QSize(c.width, c.height));
    EXPECT_EQ(!AllBlack(r.Image(), 0, 0, c.width - 1, c.height - 1), c.legend);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LegendTest,
                         ::testing::Values(LegendCase{399, 100, false}, LegendCase{400, 100, true},
                                           LegendCase{800, 100, true}, LegendCase{400, 15, false},
                                           LegendCase{1000, 15, false}),
                         [](const ::testing::TestParamInfo<LegendCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The legend's text has a cell height of 12 pixels from the band's top row: nothing
// of it, descenders included, reaches the band's last three rows.
TEST(CorrelationRasterTest, LegendTextFitsATwelvePixelCell) {
    const CCorrelationRaster r(QSize(400, 100));
    // Height 100 puts the band at rows 85 .. 99. The 12-pixel cell is rows 85 .. 96, and rows 97
    // .. 99 must stay black.
    EXPECT_FALSE(AllBlack(r.Image(), 0, 85, 399, 96));
    EXPECT_TRUE(AllBlack(r.Image(), 0, 97, 399, 99));
}

// Area 400 x 100: legend band rows 85 .. 99.
TEST(CorrelationRasterTest, LegendEntriesKeepToTheirBoxesAndColours) {
    const CCorrelationRaster r(QSize(400, 100));
    const QImage& image = r.Image();
    struct Box {
        int left, right;  // right excluded
        QRgb color;
    };
    // Four 95 px boxes, each after a black 5 px gap. The channel checks allow any shade of the
    // entry's colour but no other hue.
    const Box boxes[] = {
        {5, 100, kGreen}, {105, 200, kWhite}, {205, 300, kYellow}, {305, 400, kCyan}};
    // A new raster holds only the legend, so everything above the band is black.
    EXPECT_TRUE(AllBlack(image, 0, 0, 399, 84));
    for (const Box& box : boxes) {
        bool inked = false;
        for (int y = 85; y < 100; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                const QRgb px = image.pixel(x, y);
                inked = inked || px != kBlack;
                // Text in colour c over black: a channel that c lacks stays 0.
                if (qRed(box.color) == 0) {
                    EXPECT_EQ(qRed(px), 0) << x << "," << y;
                }
                if (qGreen(box.color) == 0) {
                    EXPECT_EQ(qGreen(px), 0) << x << "," << y;
                }
                if (qBlue(box.color) == 0) {
                    EXPECT_EQ(qBlue(px), 0) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(inked) << "box at " << box.left;
        // For the first box the gap is x = 0 .. 4.
        EXPECT_TRUE(AllBlack(image, box.left - 5, 85, box.left - 1, 99))
            << "gap before " << box.left;
    }
}

TEST(CorrelationRasterTest, SweepNeverTouchesTheLegend) {
    CCorrelationRaster r(QSize(400, 60));
    // The sweep band is the full width and rows 0 .. G + 19, which is 45 rows for height 60. The
    // legend lies below it.
    EXPECT_EQ(r.SweepBand(), QRect(0, 0, 400, 45));
    const QImage legend = r.Image().copy(0, 45, 400, 15);
    // 401 full columns with both flags cover all 400 columns, wrap to 0, and end at x = 1.
    for (int i = 0; i < 401; ++i) r.AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(r.Image().copy(0, 45, 400, 15), legend);
    // The cursor in column 2 stops at row 44, the last row of the sweep band.
    EXPECT_EQ(RowsWith(r.Image(), 2, kRed, 0, 59), Range(0, 44));
}

TEST(CorrelationRasterTest, AreaLowerThanThirtyFiveRowsGetsNoColumns) {
    // Height 34 gives G = -1. AddColumn returns false and changes nothing: no move, no run, no
    // pixel.
    CCorrelationRaster low(QSize(30, 34));
    low.SetPostIntervalColumns(3);
    const QImage before = low.Image().copy();
    EXPECT_FALSE(low.AddColumn(1, 1, 0.0, 1.0));
    EXPECT_EQ(low.Column(), 0);
    EXPECT_EQ(low.PostColumnsLeft(), 0);
    EXPECT_EQ(low.Image(), before);

    CCorrelationRaster lowest(QSize(30, 35));  // G = 0: graph rows 0 .. 1, markers at 5, 10, 15
    EXPECT_TRUE(lowest.AddColumn(1, 1, 0.0, 1.0));
    EXPECT_EQ(lowest.Column(), 1);
    EXPECT_EQ(RowsWith(lowest.Image(), 1, kGreen, 0, 34), std::vector<int>{1});
    EXPECT_EQ(lowest.Image().pixel(1, 5), kYellow);
    EXPECT_EQ(lowest.Image().pixel(1, 10), kWhite);
    EXPECT_EQ(lowest.Image().pixel(1, 15), kCyan);
    // Cursor rows 0 .. G + 19 = 19.
    EXPECT_EQ(RowsWith(lowest.Image(), 2, kRed, 0, 34), Range(0, 19));
}

TEST(CorrelationRasterTest, EmptyAreaDrawsNothingAndDoesNotFail) {
    CCorrelationRaster narrow(QSize(0, 60));
    // With width 0, AddColumn still returns true even though nothing is drawn and the position
    // stays 0. Only a low area makes it return false.
    EXPECT_TRUE(narrow.AddColumn(1, 1, 0.0, 1.0));
    EXPECT_EQ(narrow.Column(), 0);
    EXPECT_TRUE(narrow.Image().isNull());
    EXPECT_TRUE(narrow.SetThreshold(10));
}

// A new area without a rebuild: columns follow the area's geometry and are clipped
// to the old image, which keeps its size until Rebuild().
TEST(CorrelationRasterTest, AreaChangedWithoutRebuildSweepsItsGeometryOverTheOldImage) {
    CCorrelationRaster r(QSize(20, 30));  // G < 0: no columns at this size
    r.SetSize(QSize(50, 100));            // G = 65
    // Drawing now follows G = 65, but the image is still 20 x 30. The segment at row 33 and the
    // markers at 70, 75 and 80 fall outside it and are clipped, and the cursor's rows 0 .. 84 are
    // cut to 0 .. 29.
    EXPECT_TRUE(r.AddColumn(1, 0, 0.5, 0.5));
    EXPECT_EQ(r.Column(), 1);
    EXPECT_EQ(r.Image().size(), QSize(20, 30));
    EXPECT_EQ(LitRows(r.Image(), 1), std::vector<int>{});  // the segment lies at row 33
    EXPECT_EQ(RowsWith(r.Image(), 2, kRed, 0, 29), Range(0, 29));
    // ThresholdRow already uses the new G with the default 0 %: (100 - 0) * 65 / 100 = 65.
    EXPECT_EQ(r.ThresholdRow(), 65);

    // Only Rebuild resizes the image to the current area, blanks it and resets the position.
    r.Rebuild();
    EXPECT_EQ(r.Image().size(), QSize(50, 100));
    EXPECT_EQ(r.Column(), 0);
    EXPECT_TRUE(AllBlack(r.Image(), 0, 0, 49, 99));
}

TEST(CorrelationRasterTest, ImageSavesAsPng) {
    // At 400 px wide the image holds a legend as well as a column with a segment and all three
    // markers.
    CCorrelationRaster r(QSize(400, 80));
    r.AddColumn(1, 1, 0.25, 0.75);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(r.Image().save(&buffer, "PNG"));
    QImage loaded;
    ASSERT_TRUE(loaded.loadFromData(png, "PNG"));
    // A loaded PNG can come back in another format, so it is converted before the exact
    // comparison.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), r.Image());
}

}  // namespace
