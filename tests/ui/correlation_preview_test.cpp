#include "ui/correlation_preview.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "preview/graph_pixels.h"

namespace {

using namespace graph_test;

// A never-shown preview whose client area is w x h pixels (inside the 1 px frame).
std::unique_ptr<CCorrelationPreview> MakePreview(int w, int h, QWidget* parent = nullptr) {
    auto preview = std::make_unique<CCorrelationPreview>(parent);
    preview->resize(w + 2, h + 2);
    preview->RebuildImage();
    EXPECT_EQ(preview->contentsRect().size(), QSize(w, h));
    return preview;
}

// The widget as painted, client area only.
QImage PaintedClient(CCorrelationPreview& p) {
    return p.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(p.contentsRect());
}

TEST(CorrelationPreviewTest, StartsBlackWithNoThresholdAndRunsOfOneColumn) {
    auto p = MakePreview(60, 100);
    EXPECT_FALSE(p->ThresholdLineShown());
    EXPECT_EQ(p->PostIntervalColumns(), 1);
    EXPECT_EQ(p->PostColumnsLeft(), 0);
    EXPECT_EQ(p->Column(), 0);
    EXPECT_EQ(p->Threshold(), 0u);
    EXPECT_EQ(p->frameWidth(), 1);
    EXPECT_EQ(p->Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(p->Image().size(), QSize(60, 100));
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 59, 99));
}

// Client 50 x 100: G = 65, cursor rows 0 .. 84.
TEST(CorrelationPreviewTest, ColumnsAndRebuildGoToThePicture) {
    auto p = MakePreview(50, 100);
    p->AddColumn(1, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(RowsWith(p->Image(), 1, kGreen, 0, 99), std::vector<int>{33});
    EXPECT_EQ(p->Image().pixel(1, 70), kYellow);
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 99), Range(0, 84));
    EXPECT_EQ(PaintedClient(*p), p->Image());

    p->RebuildImage();
    EXPECT_EQ(p->Column(), 0);
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 49, 99));
}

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
    auto p = MakePreview(40, 100);
    ASSERT_TRUE(p->SetThreshold(c.percent));
    EXPECT_EQ(p->Threshold(), c.percent);
    EXPECT_TRUE(p->ThresholdLineShown());

    const QImage painted = PaintedClient(*p);
    ASSERT_EQ(painted.size(), QSize(40, 100));
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(painted.pixel(x, y), y == c.row ? kRed : kBlack) << x << "," << y;
        }
    }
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

TEST(CorrelationPreviewTest, ThresholdAboveHundredChangesNothing) {
    auto p = MakePreview(40, 100);
    ASSERT_TRUE(p->SetThreshold(40));
    const QImage before = PaintedClient(*p);
    for (unsigned percent : {101u, 1000u, 0xffffffffu}) {
        EXPECT_FALSE(p->SetThreshold(percent));
        EXPECT_EQ(p->Threshold(), 40u);
        EXPECT_TRUE(p->ThresholdLineShown());
        EXPECT_EQ(PaintedClient(*p), before);
    }
    // Refused with the line hidden: it stays hidden.
    p->SetThresholdLineShown(false);
    EXPECT_FALSE(p->SetThreshold(101));
    EXPECT_FALSE(p->ThresholdLineShown());
}

TEST(CorrelationPreviewTest, PaintShowsTheLineOnlyWhileTheFlagIsSet) {
    auto p = MakePreview(40, 100);
    EXPECT_TRUE(AllBlack(PaintedClient(*p), 0, 0, 39, 99));  // no line before any threshold
    ASSERT_TRUE(p->SetThreshold(50));
    p->AddColumn(0, 0, 0.5, 0.5);
    p->SetThresholdLineShown(false);
    EXPECT_FALSE(p->ThresholdLineShown());
    const QImage cleared = PaintedClient(*p);
    EXPECT_EQ(cleared, p->Image());  // exactly the image: column, cursor, no line
    p->SetThresholdLineShown(true);
    EXPECT_TRUE(p->ThresholdLineShown());
    const QImage shown = PaintedClient(*p);
    EXPECT_EQ(RowsWith(shown, 5, kRed, 0, 99), std::vector<int>{32});
    EXPECT_EQ(RowsWith(shown, 2, kRed, 0, 99), Range(0, 84));  // cursor still below the line
}

TEST(CorrelationPreviewTest, ThresholdOnAGraphWithoutRowsIsAccepted) {
    auto p = MakePreview(40, 20);  // G = -15: the line lies above the client area
    EXPECT_TRUE(p->SetThreshold(0));
    EXPECT_TRUE(AllBlack(PaintedClient(*p), 0, 0, 39, 19));
}

TEST(CorrelationPreviewTest, EmptyClientAreaDrawsNothingAndDoesNotFail) {
    auto narrow = MakePreview(0, 60);
    narrow->AddColumn(1, 1, 0.0, 1.0);
    EXPECT_EQ(narrow->Column(), 0);
    EXPECT_TRUE(narrow->Image().isNull());
    EXPECT_TRUE(narrow->SetThreshold(10));
    EXPECT_EQ(narrow->grab().size(), QSize(2, 62));  // the frame alone
}

TEST(CorrelationPreviewTest, ResizeDiscardsColumnsAndContinuesThePostDetectionRun) {
    QWidget window;
    window.resize(200, 200);
    auto p = MakePreview(50, 60, &window);
    window.show();
    ASSERT_TRUE(p->isVisible());
    p->SetPostIntervalColumns(3);
    p->AddColumn(1, 0, 0.0, 1.0);
    ASSERT_EQ(p->PostColumnsLeft(), 2);

    p->resize(72, 62);  // client 70 x 60, through resizeEvent alone
    EXPECT_EQ(p->Image().size(), QSize(70, 60));
    EXPECT_EQ(p->Column(), 0);
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 69, 59));
    EXPECT_EQ(p->PostColumnsLeft(), 2);

    for (int i = 0; i < 3; ++i) p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Image().pixel(1, 35), kWhite);
    EXPECT_EQ(p->Image().pixel(2, 35), kWhite);
    EXPECT_EQ(p->Image().pixel(3, 35), kBlack);
    EXPECT_EQ(RowsWith(p->Image(), 1, kYellow, 0, 59), std::vector<int>{});

    p->EndPostDetectionRun();
    EXPECT_EQ(p->PostColumnsLeft(), 0);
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
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(p->Image(), drawn);
}

TEST(CorrelationPreviewTest, HiddenResizeSweepsTheNewClientUntilShown) {
    // The dialog places its preview before it is shown: the resize event waits, yet
    // columns already follow the new client size over the old picture.
    auto p = MakePreview(20, 30);  // G < 0: no columns at this size
    p->resize(52, 102);            // client 50 x 100, resize event postponed
    p->AddColumn(0, 0, 0.5, 0.5);
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(p->Image().size(), QSize(20, 30));
    EXPECT_EQ(RowsWith(p->Image(), 2, kRed, 0, 29), Range(0, 29));

    p->show();  // the postponed resize event rebuilds the picture at the client size
    EXPECT_EQ(p->Image().size(), QSize(50, 100));
    EXPECT_EQ(p->Column(), 0);
    EXPECT_TRUE(AllBlack(p->Image(), 0, 0, 49, 84));
}

}  // namespace
