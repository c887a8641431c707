/*
 * Tests CRasterImage, a writer over a QImage's 32-bit pixels. Each test draws lines, rectangles or
 * single pixels on a small black image and compares the set of non-black pixels with an expected
 * set. Line runs are parameterised, so each case runs once vertically and once horizontally on a
 * transposed image, against the same expected run clipped to the image. Other tests check clipping
 * in FillRect and SetPixel, that a row stride wider than the pixels is respected, that null or
 * non-32-bit images give an empty view, and that writing detaches an implicitly shared copy.
 */
#include "preview/raster_image.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kInk = qRgb(10, 200, 30);

// Format_RGB32 gives the 32-bit pixel words that the view writes to; the other formats are covered
// by the empty-view test.
QImage BlackImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kBlack);
    return image;
}

// The set of (x, y) of every pixel that is not black.
std::set<std::pair<int, int>> Inked(const QImage& image) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffffu) != 0) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> Column(int x, int first, int last) {  // rows first .. last
    std::set<std::pair<int, int>> out;
    for (int y = first; y <= last; ++y) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> Row(int y, int first, int last) {  // columns first .. last
    std::set<std::pair<int, int>> out;
    for (int x = first; x <= last; ++x) out.insert({x, y});
    return out;
}

struct LineCase {
    const char* name;
    int fixed, from, to;            // x (vertical) or y (horizontal), then the run
    int firstCovered, lastCovered;  // expected run, inclusive; first > last = none
};

class RasterLineTest : public ::testing::TestWithParam<LineCase> {};

// 8 x 6 image: runs are clipped to 0 .. 7 horizontally and 0 .. 5 vertically.
TEST_P(RasterLineTest, VerticalLineCoversFromStartToBeforeEnd) {
    const LineCase& c = GetParam();
    QImage image = BlackImage(8, 6);
    CRasterImage(image).VerticalLine(c.fixed, c.from, c.to, kInk);
    // The expected run is the case's run clipped to rows 0 .. 5, or empty when the column is off
    // the image. For example, BackwardClipped -2 .. 9 becomes 0 .. 5, and EntirelyBelow 6 .. 8
    // becomes Column(2, 6, 5), which is an empty set.
    const auto expected =
        (c.fixed >= 0 && c.fixed < 8)
            ? Column(c.fixed, std::max(c.firstCovered, 0), std::min(c.lastCovered, 5))
            : std::set<std::pair<int, int>>{};
    EXPECT_EQ(Inked(image), expected);
}

TEST_P(RasterLineTest, HorizontalLineCoversFromStartToBeforeEnd) {
    const LineCase& c = GetParam();
    QImage image = BlackImage(6, 8);  // transposed, so the same clipping applies
    CRasterImage(image).HorizontalLine(c.fixed, c.from, c.to, kInk);
    const auto expected = (c.fixed >= 0 && c.fixed < 8) ? Row(c.fixed, std::max(c.firstCovered, 0),
                                                              std::min(c.lastCovered, 5))
                                                        : std::set<std::pair<int, int>>{};
    EXPECT_EQ(Inked(image), expected);
}

// A forward run covers from .. to - 1 (Forward 1 → 4 covers 1 .. 3). A backward run covers to + 1
// .. from (Backward 4 → 1 covers 2 .. 4). ExtremeRun expects all of column 1 for a run from
// INT_MAX down to INT_MIN, and ExtremeCoordinates expects nothing for a line at INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Runs, RasterLineTest,
    ::testing::Values(LineCase{"Forward", 3, 1, 4, 1, 3}, LineCase{"Backward", 3, 4, 1, 2, 4},
                      LineCase{"Empty", 3, 2, 2, 1, 0}, LineCase{"OneStepBack", 2, 3, 2, 3, 3},
                      LineCase{"ClippedBothEnds", 0, -5, 40, 0, 39},
                      LineCase{"BackwardClipped", 7, 9, -3, -2, 9},
                      LineCase{"OffImageLeft", -1, 0, 5, 0, 4},
                      LineCase{"OffImageRight", 8, 0, 5, 0, 4},
                      LineCase{"EntirelyBelow", 2, 6, 9, 6, 8},
                      LineCase{"ExtremeCoordinates", INT_MAX, INT_MIN, INT_MAX, 1, 0},
                      LineCase{"ExtremeRun", 1, INT_MAX, INT_MIN, INT_MIN, INT_MAX}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(RasterImageTest, FillRectClipsAndExcludesRightAndBottom) {
    QImage image = BlackImage(5, 4);
    CRasterImage raster(image);
    // FillRect takes left, top, right and bottom, and right and bottom are excluded. On the 5 x 4
    // image, (3, 2, 9, 9) clips to x 3 .. 4 and y 2 .. 3, and (-4, -4, 1, 1) covers only (0, 0).
    raster.FillRect(3, 2, 9, 9, kInk);
    raster.FillRect(-4, -4, 1, 1, kInk);
    EXPECT_EQ(Inked(image),
              (std::set<std::pair<int, int>>{{3, 2}, {4, 2}, {3, 3}, {4, 3}, {0, 0}}));
}

TEST(RasterImageTest, SetPixelWritesOnlyInsideAndPixelReadsBack) {
    QImage image = BlackImage(4, 3);
    CRasterImage raster(image);
    raster.SetPixel(3, 2, kInk);
    // Each of these points lies one step past a different edge, so none of them may be written.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, -1}, std::pair{0, 3}})
        raster.SetPixel(x, y, kInk);
    EXPECT_EQ(Inked(image), (std::set<std::pair<int, int>>{{3, 2}}));
    EXPECT_EQ(raster.Pixel(3, 2), kInk);
    EXPECT_EQ(image.pixel(3, 2), kInk);
    // The test expects a read outside the image to give black rather than fail.
    EXPECT_EQ(raster.Pixel(9, 9), kBlack);
}

TEST(RasterImageTest, HonoursAStrideWiderThanTheRow) {
    // 4 x 3 pixels over rows of 6 words: the last two words of each row are not pixels
    // and must never be written.
    constexpr QRgb kGuard = 0x12345678u;
    std::vector<QRgb> buffer(6 * 3, kGuard);
    // The QImage works directly on the buffer with 24 bytes per line, so any write past column 3
    // would show up in the guard words.
    QImage image(reinterpret_cast<uchar*>(buffer.data()), 4, 3, 6 * sizeof(QRgb),
                 QImage::Format_RGB32);
    CRasterImage raster(image);
    // This fill is clipped to the 4 x 3 pixels, so the guard words must survive it.
    raster.FillRect(0, 0, 99, 99, kBlack);
    raster.VerticalLine(3, 0, 3, kInk);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(buffer[y * 6 + x], kBlack) << x << "," << y;
        EXPECT_EQ(buffer[y * 6 + 3], kInk) << y;
        EXPECT_EQ(buffer[y * 6 + 4], kGuard) << y;
        EXPECT_EQ(buffer[y * 6 + 5], kGuard) << y;
    }
}

TEST(RasterImageTest, NullOrNarrowImagesAreEmptyViews) {
    QImage null;
    CRasterImage nullView(null);
    // Drawing on the empty view must leave the null image null.
    nullView.FillRect(0, 0, 10, 10, kInk);
    EXPECT_EQ(nullView.Width(), 0);
    EXPECT_TRUE(null.isNull());

    // Grayscale8 has one byte per pixel, so the view treats it as empty and writes nothing.
    QImage gray(4, 4, QImage::Format_Grayscale8);
    gray.fill(0);
    CRasterImage grayView(gray);
    grayView.FillRect(0, 0, 4, 4, kInk);
    EXPECT_EQ(grayView.Width(), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(qGray(gray.pixel(x, y)), 0);
}

TEST(RasterImageTest, WritingDetachesASharedCopy) {
    QImage image = BlackImage(3, 3);
    // The copy must keep its black pixel after the raster writes through `image`.
    const QImage copy = image;  // implicitly shared until written
    CRasterImage(image).SetPixel(1, 1, kInk);
    EXPECT_EQ(image.pixel(1, 1), kInk);
    EXPECT_EQ(copy.pixel(1, 1), kBlack);
}

}  // namespace
