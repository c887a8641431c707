/*
 * Tests a framed preview widget that draws one column per AddColumn call into a black RGB32 image
 * and sweeps from left to right, wrapping at the right edge. Each column holds a green similarity
 * segment and yellow, white and cyan marker rows, and a red cursor fills the column after it; a
 * colour legend sits in a band at the bottom. The helpers build a hidden preview with an exact
 * client size, read its stored image, and grab the painted widget. Comparing the two separates the
 * threshold line, which is only painted, from the picture. With client height h, G = h - 35 sets
 * the rows the tests expect: segment rows 1 .. G + 1, markers at G + 5, G + 10 and G + 15, cursor
 * rows 0 .. G + 19, and the legend band from G + 20 to the bottom.
 */
#include "preview/correlation_preview.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Exact RGB values that the sweep writes. The sweep checks compare pixels with ==, so any other
// shade in a column would fail them.
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kCyan = qRgb(0, 255, 255);
// NaN and both infinities feed the similarity cases. The preview treats NaN and values above 1 as
// 1, and treats minus infinity like any other negative value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A never-shown preview whose client area is w x h pixels (inside the 1 px frame).
std::unique_ptr<CCorrelationPreview> MakePreview(int w, int h, QWidget* parent = nullptr) {
    // The extra 2 px in each direction is the 1 px frame on both sides. RebuildImage is called by
    // hand because a never-shown widget gets its resize event only when it is first shown, so
    // without this call the image would not exist yet.
    auto preview = std::make_unique<CCorrelationPreview>(parent);
    preview->resize(w + 2, h + 2);
    preview->RebuildImage();
    // Every row and column number in the tests assumes exactly this client size, so a frame other
    // than 1 px shows up here first.
    EXPECT_EQ(preview->contentsRect().size(), QSize(w, h));
    return preview;
}

// Reads the stored image, not the painted widget, so the threshold line never appears in what this
// returns.
QRgb Px(const CCorrelationPreview& p, int x, int y) {
    return p.Image().pixel(x, y);
}

// Rows first .. last (inclusive) of column x whose pixel is exactly color.
std::vector<int> RowsWith(const QImage& image, int x, QRgb color, int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y)
        if (image.pixel(x, y) == color) rows.push_back(y);
    return rows;
}

// Inclusive list first .. last, used as the expected value beside RowsWith. When first > last the
// list is empty, which the segment cases use to mean no rows.
std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) rows.push_back(y);
    return rows;
}

// The widget as painted, client area only.
QImage PaintedClient(CCorrelationPreview& p) {
    // grab renders the whole widget, frame included. Converting to RGB32 makes its pixels
    // comparable with Image(), and copying contentsRect drops the frame so coordinates match the
    // image's.
    return p.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(p.contentsRect());
}

// An empty rectangle (right < left or bottom < top) counts as black.
bool AllBlack(const QImage& image, int left, int top, int right, int bottom) {  // inclusive
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (image.pixel(x, y) != kBlack) return false;
    return true;
}

// The fresh state after MakePreview: no threshold line, runs one column long, no run pending,
// sweep position 0, and an all-black image the size of the client area. At 60 px the area is too
// narrow for a legend.
TEST(CorrelationPreviewTest, StartsWithTheDescribedState) {
    auto p = MakePreview(60, 100);
    EXPECT_FALSE(p->m_showThresholdLine);
    EXPECT_EQ(p->m_postIntervalColumns, 1);
    EXPECT_EQ(p->m_postColumnsLeft, 0);
    EXPECT_EQ(p->Column(), 0);
    EXPECT_EQ(p->Threshold(), 0u);
    EXPECT_EQ(p->frameWidth(), 1);
    EXPECT_EQ(p->Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(p->Image().size(), QSize(60, 100));
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 59, 99));
}

// Client 50 x 100: G = 65, cursor rows 0 .. 84, legend band 85 .. 99.
TEST(CorrelationPreviewTest, FirstColumnAfterRebuildIsAtOneWithCursorAtTwo) {
    auto p = MakePreview(50, 100);
    // AddColumn advances the position before drawing, so after RebuildImage (position 0) the first
    // column lands at x = 1. Column 0 stays black until the sweep wraps. A similarity of 0.5 gives
    // trunc(65 * 0.5) + 1 = 33.
    p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(RowsWith(p->Image(), 1, kGreen, 0, 99), std::vector<int>{33});
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 99), Range(0, 84));
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 0, 99));
    EXPECT_TRUE(AllBlack(p->Image(), 3, 0, 49, 99));

    // The next column erases the old cursor and moves it on.
    p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 2);
    // The cursor exists only in the column ahead. Drawing into that column first erases it to
    // black, so only the new segment remains.
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 99), std::vector<int>{});
    EXPECT_EQ(RowsWith(p->Image(), 2, kGreen, 0, 99), std::vector<int>{33});
    EXPECT_EQ(RowsWith(p->Image(), 3, kRed, 0, 99), Range(0, 84));

    // A rebuild in mid-sweep clears the picture and restarts at x = 1.
    p->RebuildImage();
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 49, 99));
    p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(RowsWith(p->Image(), 1, kGreen, 0, 99), std::vector<int>{33});
}

// 500 px wide: after 498 calls the last column is x = 498, and column 0 has not been touched yet.
TEST(CorrelationPreviewTest, SweepWrapsAtTheRightEdge) {
    auto p = MakePreview(500, 100);
    for (int i = 0; i < 498; ++i) p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 498);
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 0, 84));

    // With the column at x = 499, the cursor wraps to column 0, the next column to be drawn.
    p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 499);
    EXPECT_EQ(RowsWith(p->Image(), 499, kGreen, 0, 84), std::vector<int>{33});
    EXPECT_EQ(RowsWith(p->Image(), 0, kRed, 0, 99), Range(0, 84));

    // The 500th column wraps to x = 0, where 0.25 puts the segment at trunc(48.75) + 1 = 49. The
    // cursor moves to x = 1 and wipes what the first call drew there.
    p->AddColumn(0, 0, 0.25, 0.25);
    EXPECT_EQ(p->Column(), 0);
    EXPECT_EQ(RowsWith(p->Image(), 0, kRed, 0, 99), std::vector<int>{});
    EXPECT_EQ(RowsWith(p->Image(), 0, kGreen, 0, 99), std::vector<int>{49});
    EXPECT_EQ(RowsWith(p->Image(), 1, kRed, 0, 99), Range(0, 84));
    EXPECT_EQ(RowsWith(p->Image(), 1, kGreen, 0, 99), std::vector<int>{});  // old column 1 erased
}

// One similarity pair and the inclusive green rows it should give in column 1. name becomes the
// test name and is what PrintTo prints.
struct SegmentCase {
    const char* name;
    double minSimilarity, maxSimilarity;
    int firstRow, lastRow;  // green rows expected in a graph of G = 65; first > last = none
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class CorrelationSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

// A 20 x 100 client gives G = 65 and, being narrower than 400 px, no legend. Apart from the
// segment, column 1 must therefore be black; the cursor is in column 2.
TEST_P(CorrelationSegmentTest, ColoursTheRowsBetweenMinAndMax) {
    const SegmentCase& c = GetParam();
    auto p = MakePreview(20, 100);
    p->AddColumn(0, 0, c.minSimilarity, c.maxSimilarity);
    ASSERT_EQ(p->Column(), 1);
    EXPECT_EQ(RowsWith(p->Image(), 1, kGreen, 0, 99), Range(c.firstRow, c.lastRow));
    // Nothing else in the column: no markers without flags, and row 0 is never used.
    for (int y = 0; y < 100; ++y)
        if (y < c.firstRow || y > c.lastRow) {
            EXPECT_EQ(Px(*p, 1, y), kBlack) << "row " << y;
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

// Pairs with min, max or both below zero, down to minus infinity. In every case no green segment
// is drawn, but the flags still set their markers.
struct NegativeCase {
    const char* name;
    double minSimilarity, maxSimilarity;
};

void PrintTo(const NegativeCase& c, std::ostream* os) {
    *os << c.name;
}

class NegativeSimilarityTest : public ::testing::TestWithParam<NegativeCase> {};

// Client 10 x 60: G = 25, marker rows 30, 35, 40, cursor rows 0 .. 44.
TEST_P(NegativeSimilarityTest, ErasesAndMarksButDrawsNoSegment) {
    const NegativeCase& c = GetParam();
    auto p = MakePreview(10, 60);
    // Ten full columns fill x = 1 .. 9 and wrap to x = 0. The cursor then rests on x = 1, and x =
    // 2 still holds the old full segment.
    for (int i = 0; i < 10; ++i) p->AddColumn(0, 0, 0.0, 1.0);  // every column full, x = 1 .. 9, 0
    ASSERT_EQ(RowsWith(p->Image(), 2, kGreen, 0, 59), Range(1, 26));
    ASSERT_EQ(RowsWith(p->Image(), 1, kRed, 0, 59), Range(0, 44));  // the cursor

    // The 11th column lands on x = 1 with both flags set. The only lit pixels must be the three
    // markers: the cursor and the segment drawn ten columns earlier are erased, and no new segment
    // is drawn.
    p->AddColumn(1, 1, c.minSimilarity, c.maxSimilarity);
    EXPECT_EQ(p->Column(), 1);
    std::vector<int> lit;
    for (int y = 0; y < 60; ++y)
        if (Px(*p, 1, y) != kBlack) lit.push_back(y);
    EXPECT_EQ(lit, (std::vector<int>{30, 35, 40}));  // cursor and segment gone, markers only
    EXPECT_EQ(Px(*p, 1, 30), kYellow);
    EXPECT_EQ(Px(*p, 1, 35), kWhite);
    EXPECT_EQ(Px(*p, 1, 40), kCyan);
    // The cursor has moved on to x = 2 and replaced the old full segment there.
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 59), Range(0, 44));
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

// detected and weak are passed straight to AddColumn. The three bools say which marker rows should
// be lit.
struct MarkerCase {
    const char* name;
    int detected, weak;
    bool yellow, white, cyan;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// Client 3 x 60 (G = 25): each flag sets exactly its own marker row, any non-zero
// value counts, and the erase of the next sweep clears all three rows.
TEST_P(MarkerTest, FlagsSetTheirRowsAndTheNextSweepClearsThem) {
    const MarkerCase& c = GetParam();
    // At 3 px wide, three more columns (x = 2, 0, 1) bring the sweep back to column 1. That shows
    // its erase clears the markers.
    auto p = MakePreview(3, 60);
    // Similarities of -1 draw no segment, so only markers can be lit in the column.
    p->AddColumn(c.detected, c.weak, -1.0, -1.0);
    ASSERT_EQ(p->Column(), 1);
    std::vector<int> expected;
    // Marker rows for G = 25: yellow at G + 5, white at G + 10, cyan at G + 15.
    if (c.yellow) expected.push_back(30);
    if (c.white) expected.push_back(35);
    if (c.cyan) expected.push_back(40);
    std::vector<int> lit;
    for (int y = 0; y < 60; ++y)
        if (Px(*p, 1, y) != kBlack) lit.push_back(y);
    EXPECT_EQ(lit, expected);
    EXPECT_EQ(RowsWith(p->Image(), 1, kYellow, 0, 59),
              c.yellow ? std::vector<int>{30} : std::vector<int>{});
    EXPECT_EQ(RowsWith(p->Image(), 1, kWhite, 0, 59),
              c.white ? std::vector<int>{35} : std::vector<int>{});
    EXPECT_EQ(RowsWith(p->Image(), 1, kCyan, 0, 59),
              c.cyan ? std::vector<int>{40} : std::vector<int>{});

    for (int i = 0; i < 3; ++i) p->AddColumn(0, 0, -1.0, -1.0);  // x = 2, 0, 1
    ASSERT_EQ(p->Column(), 1);
    // Column 1 is drawn again with no flags and no segment, and the cursor is in column 2, so
    // nothing is left in column 1.
    EXPECT_TRUE(AllBlack(p->Image(), 1, 0, 1, 59));
}

// Detected lights both yellow and white: a detection starts a post-detection run of the default
// one column, and that run marks the detection column itself. -7 shows that any non-zero value
// counts as set.
INSTANTIATE_TEST_SUITE_P(Flags, MarkerTest,
                         ::testing::Values(MarkerCase{"None", 0, 0, false, false, false},
                                           MarkerCase{"Detected", 1, 0, true, true, false},
                                           MarkerCase{"Weak", 0, 1, false, false, true},
                                           MarkerCase{"Both", 1, 1, true, true, true},
                                           MarkerCase{"AnyNonZero", -7, 2, true, true, true}),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) {
                             return std::string(info.param.name);
                         });

// Run length, the columns reported as detected, the columns expected to carry the white run mark,
// and the count expected to remain afterwards.
struct RunCase {
    const char* name;
    int postIntervalColumns;
    std::vector<int> detectionsAt;  // x of the columns reported as detected
    std::vector<int> whiteAt;       // x of the columns expected with a post-detection mark
    int leftAfter;                  // m_postColumnsLeft after the column at x = 15
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class PostDetectionRunTest : public ::testing::TestWithParam<RunCase> {};

// Client 30 x 60: post-detection marker row G + 10 = 35.
TEST_P(PostDetectionRunTest, MarksTheRunFromTheDetectionColumn) {
    const RunCase& c = GetParam();
    auto p = MakePreview(30, 60);
    // Written into the member before any column, so the first detection starts a run of this
    // length.
    p->m_postIntervalColumns = c.postIntervalColumns;
    // Columns x = 1 .. 15 in order, since after MakePreview the k-th call draws at x = k.
    for (int x = 1; x <= 15; ++x) {
        const bool detected =
            std::find(c.detectionsAt.begin(), c.detectionsAt.end(), x) != c.detectionsAt.end();
        p->AddColumn(detected ? 1 : 0, 0, 0.5, 0.5);
    }
    std::vector<int> white;
    for (int x = 0; x < 30; ++x)
        if (Px(*p, x, 35) == kWhite) white.push_back(x);
    EXPECT_EQ(white, c.whiteAt);
    std::vector<int> yellow;
    for (int x = 0; x < 30; ++x)
        if (Px(*p, x, 30) == kYellow) yellow.push_back(x);
    // The yellow marker appears only on detection columns, whatever the run length.
    EXPECT_EQ(yellow, c.detectionsAt);
    // A run that has not finished by the last column keeps its remaining count.
    EXPECT_EQ(p->m_postColumnsLeft, c.leftAfter);
}

// Length 3 from x = 10 marks 10, 11 and 12. A second detection at 11 restarts the count, so that
// run ends at 13. From x = 14 only 14 and 15 are drawn, leaving 1. Length 0 marks nothing, though
// the detection still gets its yellow marker.
INSTANTIATE_TEST_SUITE_P(
    Runs, PostDetectionRunTest,
    ::testing::Values(RunCase{"ThreeColumns", 3, {10}, {10, 11, 12}, 0},
                      RunCase{"DetectionInsideRunRestartsIt", 3, {10, 11}, {10, 11, 12, 13}, 0},
                      RunCase{"RunStillGoingAtTheEnd", 3, {14}, {14, 15}, 1},
                      RunCase{"DefaultLengthMarksOnlyTheDetection", 1, {4, 9}, {4, 9}, 0},
                      RunCase{"ZeroLengthMarksNothing", 0, {10}, {}, 0}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(CorrelationPreviewTest, PresetRunIsMarkedWithoutADetection) {
    // The dialog writes m_postColumnsLeft directly; a leftover count marks columns.
    auto p = MakePreview(30, 60);
    // Two columns pending with no detection: x = 1 and 2 get the white mark and x = 3 does not.
    // The count stops at 0 instead of going negative.
    p->m_postColumnsLeft = 2;
    for (int i = 0; i < 3; ++i) p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(Px(*p, 1, 35), kWhite);
    EXPECT_EQ(Px(*p, 2, 35), kWhite);
    EXPECT_EQ(Px(*p, 3, 35), kBlack);
    EXPECT_EQ(p->m_postColumnsLeft, 0);
}

// row is the painted threshold line's row in the client area, computed with integer division as in
// the comment.
struct ThresholdCase {
    const char* name;
    unsigned percent;
    int row;  // ((100 - percent) * G) / 100 with G = 65
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class ThresholdLineTest : public ::testing::TestWithParam<ThresholdCase> {};

// Client 40 x 100, G = 65. The line is painted on the widget over columns 0 .. 39.
TEST_P(ThresholdLineTest, LineIsPaintedAtItsRowButNeverEntersTheImage) {
    const ThresholdCase& c = GetParam();
    // 40 px is under the legend width, so apart from the line the painted client is all black.
    auto p = MakePreview(40, 100);
    // Percents up to 100 are accepted, stored, and turn the line on.
    ASSERT_TRUE(p->SetThreshold(c.percent));
    EXPECT_EQ(p->Threshold(), c.percent);
    EXPECT_TRUE(p->m_showThresholdLine);

    const QImage painted = PaintedClient(*p);
    ASSERT_EQ(painted.size(), QSize(40, 100));
    // Checks every pixel of the painted client: red across the full width of the line's row, black
    // everywhere else.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(painted.pixel(x, y), y == c.row ? kRed : kBlack) << x << "," << y;
        }
    }
    // The line is only painted; the stored image stays black.
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 39, 99));
}

INSTANTIATE_TEST_SUITE_P(Percents, ThresholdLineTest,
                         ::testing::Values(ThresholdCase{"Zero", 0, 65},
                                           ThresholdCase{"Full", 100, 0},
                                           ThresholdCase{"Half", 50, 32},          // 3250 / 100
                                           ThresholdCase{"Default", 65, 22},       // 2275 / 100
                                           ThresholdCase{"ThirtyThree", 33, 43}),  // 4355 / 100
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) {
                             return std::string(info.param.name);
                         });

// Any percent above 100, including the largest unsigned value, is refused. false is returned, and
// the stored percent, the flag and the painted picture all stay as they were.
TEST(CorrelationPreviewTest, ThresholdAboveHundredChangesNothing) {
    auto p = MakePreview(40, 100);
    ASSERT_TRUE(p->SetThreshold(40));
    const QImage before = PaintedClient(*p);
    for (unsigned percent : {101u, 1000u, 0xffffffffu}) {
        EXPECT_FALSE(p->SetThreshold(percent));
        EXPECT_EQ(p->Threshold(), 40u);
        EXPECT_TRUE(p->m_showThresholdLine);
        EXPECT_EQ(PaintedClient(*p), before);
    }
    // Refused with the flag clear: the flag stays clear.
    p->m_showThresholdLine = false;
    EXPECT_FALSE(p->SetThreshold(101));
    EXPECT_FALSE(p->m_showThresholdLine);
}

// No line is painted until a threshold is set. After that, clearing m_showThresholdLine alone
// hides the line on the next paint, without another SetThreshold.
TEST(CorrelationPreviewTest, PaintShowsTheLineOnlyWhileTheFlagIsSet) {
    auto p = MakePreview(40, 100);
    EXPECT_TRUE(AllBlack(PaintedClient(*p), 0, 0, 39, 99));  // no line before any threshold
    ASSERT_TRUE(p->SetThreshold(50));
    p->AddColumn(0, 0, 0.5, 0.5);
    p->m_showThresholdLine = false;
    const QImage cleared = PaintedClient(*p);
    EXPECT_EQ(cleared, p->Image());  // exactly the image: column, cursor, no line
    p->m_showThresholdLine = true;
    const QImage shown = PaintedClient(*p);
    // Column 5 is empty, so its only red pixel is the line at (100 - 50) * 65 / 100 = 32. Column 2
    // is the cursor, red over rows 0 .. 84 with or without the line.
    EXPECT_EQ(RowsWith(shown, 5, kRed, 0, 99), std::vector<int>{32});
    EXPECT_EQ(RowsWith(shown, 2, kRed, 0, 99), Range(0, 84));  // cursor still below the line
}

TEST(CorrelationPreviewTest, ThresholdOnAGraphWithoutRowsIsAccepted) {
    // At 0 % the line would be on row G = -15, outside the client area. The call still succeeds,
    // and nothing is painted.
    auto p = MakePreview(40, 20);  // G = -15: the line lies above the client area
    EXPECT_TRUE(p->SetThreshold(0));
    EXPECT_TRUE(AllBlack(PaintedClient(*p), 0, 0, 39, 19));
}

// A client size, and whether the freshly built image should hold any non-black pixel. Only the
// legend can supply one.
struct LegendCase {
    int width, height;
    bool legend;
};

void PrintTo(const LegendCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class LegendTest : public ::testing::TestWithParam<LegendCase> {};

// Right after MakePreview no column exists, so any ink in the image is the legend. 399 against 400
// tests the width limit, and height 15 the row limit.
TEST_P(LegendTest, LegendNeedsFourHundredPixelsAndMoreThanFifteenRows) {
    const LegendCase& c = GetParam();
    auto p = MakePreview(c.width, c.height);
    const QImage& image = p->Image();
    bool anyInk = false;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) anyInk = anyInk || image.pixel(x, y) != kBlack;
    EXPECT_EQ(anyInk, c.legend);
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
TEST(CorrelationPreviewTest, LegendTextFitsATwelvePixelCell) {
    // Height 100 puts the band at rows 85 .. 99. Rows 85 .. 96 are the 12-pixel cell, and rows 97
    // .. 99 must stay black.
    auto p = MakePreview(400, 100);
    const QImage& image = p->Image();
    bool inkInCell = false;
    for (int y = 85; y < 97; ++y)
        for (int x = 0; x < 400; ++x) inkInCell = inkInCell || image.pixel(x, y) != kBlack;
    EXPECT_TRUE(inkInCell);
    EXPECT_TRUE(AllBlack(image, 0, 97, 399, 99));
}

// Client 400 x 100: legend band rows 85 .. 99.
TEST(CorrelationPreviewTest, LegendEntriesKeepToTheirBoxesAndColours) {
    // Four entries, one per colour, each in a 95 px box after a black 5 px gap. The channel checks
    // allow any shade of the entry's colour but no other hue.
    auto p = MakePreview(400, 100);
    const QImage& image = p->Image();
    struct Box {
        int left, right;  // right excluded
        QRgb color;
    };
    const Box boxes[] = {
        {5, 100, kGreen}, {105, 200, kWhite}, {205, 300, kYellow}, {305, 400, kCyan}};
    // A fresh preview draws only the legend, so everything above the band is black.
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

TEST(CorrelationPreviewTest, SweepNeverTouchesTheLegend) {
    auto p = MakePreview(400, 60);
    // Copied now because Image() keeps changing as columns are drawn. The 15 rows from 45 are the
    // band for height 60.
    const QImage legend = p->Image().copy(0, 45, 400, 15);
    // 401 full columns with both flags over a 400 px width reach every column, wrap to 0, and end
    // at x = 1.
    for (int i = 0; i < 401; ++i) p->AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(p->Image().copy(0, 45, 400, 15), legend);
    // The cursor in column 2 stops at row G + 19 = 44, just above the band.
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 59), Range(0, 44));
}

TEST(CorrelationPreviewTest, ClientLowerThanThirtyFiveRowsGetsNoColumns) {
    // Height 34 gives G = -1, and AddColumn does nothing. It does not move, starts no run despite
    // the detection, and leaves the image as it was.
    auto low = MakePreview(30, 34);
    low->m_postIntervalColumns = 3;
    const QImage before = low->Image().copy();
    low->AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(low->Column(), 0);
    EXPECT_EQ(low->m_postColumnsLeft, 0);
    EXPECT_EQ(low->Image(), before);

    auto lowest = MakePreview(30, 35);  // G = 0: graph rows 0 .. 1, markers at 5, 10, 15
    lowest->AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(lowest->Column(), 1);
    EXPECT_EQ(RowsWith(lowest->Image(), 1, kGreen, 0, 34), std::vector<int>{1});
    EXPECT_EQ(Px(*lowest, 1, 5), kYellow);
    EXPECT_EQ(Px(*lowest, 1, 10), kWhite);
    EXPECT_EQ(Px(*lowest, 1, 15), kCyan);
    // Cursor rows 0 .. G + 19 = 19, above the legend band.
    EXPECT_EQ(RowsWith(lowest->Image(), 2, kRed, 0, 34), Range(0, 19));
}

TEST(CorrelationPreviewTest, EmptyClientAreaDrawsNothingAndDoesNotFail) {
    // Width 0 leaves a null image. AddColumn, SetThreshold and a paint must still return normally,
    // and the sweep position stays 0.
    auto narrow = MakePreview(0, 60);
    narrow->AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(narrow->Column(), 0);
    EXPECT_TRUE(narrow->Image().isNull());
    EXPECT_TRUE(narrow->SetThreshold(10));
    narrow->grab();
}

TEST(CorrelationPreviewTest, ResizeDiscardsColumnsAndContinuesThePostDetectionRun) {
    // The preview is shown inside a window so that resize delivers its resize event at once
    // instead of postponing it.
    QWidget window;
    window.resize(200, 200);
    auto p = MakePreview(50, 60, &window);
    window.show();
    ASSERT_TRUE(p->isVisible());
    p->m_postIntervalColumns = 3;
    p->AddColumn(1, 0, 0.0, 1.0);
    ASSERT_EQ(p->m_postColumnsLeft, 2);

    p->resize(72, 62);  // client 70 x 60, through resizeEvent alone
    // A new client size rebuilds the image black at the new size and resets the position to 0, but
    // the pending run of 2 survives.
    EXPECT_EQ(p->Image().size(), QSize(70, 60));
    EXPECT_EQ(p->Column(), 0);
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 69, 59));
    EXPECT_EQ(p->m_postColumnsLeft, 2);

    // The carried-over run marks the first two new columns (x = 1 and 2) white. They get no
    // yellow, since there was no new detection.
    for (int i = 0; i < 3; ++i) p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(Px(*p, 1, 35), kWhite);
    EXPECT_EQ(Px(*p, 2, 35), kWhite);
    EXPECT_EQ(Px(*p, 3, 35), kBlack);
    EXPECT_EQ(RowsWith(p->Image(), 1, kYellow, 0, 59), std::vector<int>{});
}

TEST(CorrelationPreviewTest, ShowingARenderedHiddenPreviewKeepsItsPicture) {
    // A preview drawn without a window (resize, RebuildImage, columns) gets the
    // postponed resize event when it is first shown; the size did not change, so
    // the picture must survive.
    auto p = MakePreview(50, 60);
    p->AddColumn(1, 0, 0.5, 0.5);
    const QImage drawn = p->Image().copy();
    p->show();
    ASSERT_EQ(p->contentsRect().size(), QSize(50, 60));
    // The postponed resize event that arrives on show keeps the same client size, so the position
    // and the picture survive.
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(p->Image(), drawn);
}

TEST(CorrelationPreviewTest, RenderedImageSavesAsPng) {
    // At 400 px wide the image holds a legend as well as a column with a segment and all three
    // markers.
    auto p = MakePreview(400, 80);
    p->AddColumn(1, 1, 0.25, 0.75);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(p->Image().save(&buffer, "PNG"));
    QImage loaded;
    ASSERT_TRUE(loaded.loadFromData(png, "PNG"));
    // A loaded PNG can come back in another format, so it is converted before the exact
    // comparison.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), p->Image());
}

}  // namespace
