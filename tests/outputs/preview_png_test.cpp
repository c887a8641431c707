/*
 * Checks that CPreviewPng, when no application object exists, creates one on the offscreen
 * platform, shares it between every preview alive and drops it with the last one, all without
 * changing LC_NUMERIC from "C". It also checks that the saved graph matches, pixel for pixel, a
 * CCorrelationRaster given the same reports, and that a save into a missing folder fails with the
 * path and the system's reason.
 */
#include "outputs/png/preview_png.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <clocale>
#include <string>
#include <vector>

#include "preview/correlation_raster.h"
#include "support/wav_builder.h"

namespace {

// Converting to RGB32 lets the loaded PNG compare equal to the raster's image whatever pixel
// format the file happens to load in.
QImage Load(const std::string& path) {
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Without an application object of its own the program gets one on the offscreen
// platform, shared by every preview alive, gone with the last; numbers keep '.'.
TEST(PreviewPngTest, MakesItsOwnApplicationAndSavesTheGraphAsTheRasterDrawsIt) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // The locale is first taken from the environment, then numbers are set back to "C", so the
    // check after construction shows that making the application left LC_NUMERIC alone.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    const wavtest::TempDir dir("brimlock-png-");
    const std::vector<DetectionReport> reports{
        {0.25, 0.75, 1, 0}, {0.5, 0.5, 0, 1}, {-1.0, -1.0, 0, 0}, {0.0, 1.0, 0, 0}};
    {
        CPreviewPng png(400, 80, 2);
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        {
            CPreviewPng window(0, 0, 1);  // the window's preview size, same application
            std::string error;
            ASSERT_TRUE(window.Save(dir.File("window.png"), &error)) << error;
            EXPECT_GE(Load(dir.File("window.png")).width(), 400);  // wide enough for the legend
        }
        // The inner preview is gone but `png` still lives, so the shared application must survive.
        ASSERT_NE(QCoreApplication::instance(), nullptr);

        CCorrelationRaster expected(QSize(400, 80));
        // The 2 matches the third constructor argument of `png`, so both draw the same columns
        // after each interval.
        expected.SetPostIntervalColumns(2);
        for (const DetectionReport& r : reports) {
            png.AddColumn(r);
            expected.AddColumn(r.detected, r.weak, r.minSimilarity, r.maxSimilarity);
        }
        std::string error;
        ASSERT_TRUE(png.Save(dir.File("graph.png"), &error)) << error;
        EXPECT_EQ(Load(dir.File("graph.png")), expected.Image());

        EXPECT_FALSE(png.Save(dir.File("missing/graph.png"), &error));
        EXPECT_EQ(error, dir.File("missing/graph.png") + ": No such file or directory");
    }
    // With the last preview destroyed the application it created is destroyed too.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
