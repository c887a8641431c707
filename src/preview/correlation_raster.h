#pragma once
// The sweeping similarity graph as a picture: one column one pixel wide per
// detection report, a green segment from the report's lowest to its highest
// similarity, three marker rows (detected, post-detection run, weak signal) and a
// legend. New columns overwrite the oldest from left to right and wrap at the right
// edge; a red cursor shows where the next column goes. Everything is drawn into an
// RGB32 image of the area's size; the threshold line is never part of it (whoever
// shows the image draws the line over it at ThresholdRow() while
// ThresholdLineShown()). Needs QtGui only; the legend's font needs a
// QGuiApplication.
//
// Area of W x H pixels, graph height G = H - 35:
//   rows 0 .. G + 1   graph, similarity s at row trunc(G * (1 - s))
//   row  G + 5        detection marker
//   row  G + 10       post-detection marker
//   row  G + 15       weak-signal marker
//   rows H-15 .. H-1  legend (only when W >= 400 and H > 15)
#include <QFont>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

class CCorrelationRaster {
public:
    // Background and column eraser; threshold line and cursor.
    static constexpr QRgb kBackgroundColor = qRgb(0, 0, 0);
    static constexpr QRgb kLineColor = qRgb(255, 0, 0);

    // An area of 0 x 0 pixels with a null image, threshold 0 and its line hidden,
    // post-detection runs of 1 column and no run in progress.
    CCorrelationRaster() = default;
    // An area of size (negative extents count as 0) with its first image built.
    explicit CCorrelationRaster(QSize size);

    // Sets the area the sweep and the threshold row are computed for. The image
    // keeps its size and pixels until Rebuild(); while the two differ, columns are
    // drawn with the area's geometry and clipped to the image.
    void SetSize(QSize size);
    // The area, W x H pixels, never negative.
    QSize Size() const { return m_size; }

    // Recreates the image at the area's size, black with the legend, and restarts
    // the sweep so the next column goes to x = 1. Threshold and post-detection run
    // are kept. A size the allocator refuses leaves a null image.
    void Rebuild();

    // Stores the threshold (percent, 0 .. 100) and shows its line. False, with
    // nothing changed, when percent is above 100.
    bool SetThreshold(unsigned percent);
    // Threshold in percent last accepted by SetThreshold.
    unsigned Threshold() const { return m_threshold; }
    // Row of the threshold line in the area: ((100 - threshold) * G) / 100,
    // truncated toward zero; above the area (negative) when G < 0 and the threshold
    // is below 100.
    int ThresholdRow() const;
    // Whether the threshold line is to be drawn over the image; SetThreshold sets it.
    void SetThresholdLineShown(bool shown) { m_showThresholdLine = shown; }
    bool ThresholdLineShown() const { return m_showThresholdLine; }

    // Draws the next column of the sweep from one report: detected and weak are
    // flags (non-zero = set); the similarities are 0 .. 1, values of 1 or more and
    // NaN count as 1, a negative value means "none evaluated" and draws no segment.
    // False, with nothing changed, when the area is lower than 35 pixels; true when
    // the column was drawn (only SweepBand() changes).
    bool AddColumn(int detected, int weak, double minSimilarity, double maxSimilarity);
    // The rows a column touches: the whole width, rows 0 .. H - 16 (all but the legend).
    QRect SweepBand() const;

    // Columns marked from a detection on, the detection column included (1 at
    // first; 0 or less marks none). A run in progress keeps its count.
    void SetPostIntervalColumns(int columns) { m_postIntervalColumns = columns; }
    int PostIntervalColumns() const { return m_postIntervalColumns; }
    // Ends the post-detection run in progress: the next columns are marked only
    // after a new detection.
    void EndPostDetectionRun() { m_postColumnsLeft = 0; }
    // Columns still to be marked in the run in progress (0 when none).
    int PostColumnsLeft() const { return m_postColumnsLeft; }

    // The picture (RGB32), without the threshold line.
    const QImage& Image() const { return m_image; }
    // x of the column drawn last (0 .. W - 1; 0 after a rebuild).
    int Column() const { return m_column; }

private:
    // "Arial" (or the nearest sans-serif face), normal weight, with a cell height
    // (ascent plus descent) of at most 12 pixels.
    static QFont CreateLegendFont();
    // Draws the four legend entries into the bottom 15 rows of the image.
    void DrawLegend();

    static constexpr QRgb kPostIntervalColor = qRgb(255, 255, 255);
    static constexpr QRgb kCorrelationColor = qRgb(0, 255, 0);
    static constexpr QRgb kDetectedColor = qRgb(255, 255, 0);
    static constexpr QRgb kWeakColor = qRgb(0, 255, 255);

    QSize m_size{0, 0};                // the area, pixels
    QImage m_image;                    // the picture, normally of m_size
    int m_column = 0;                  // x of the column drawn last
    unsigned m_threshold = 0;          // percent, 0 .. 100
    bool m_showThresholdLine = false;  // draw the threshold line over the image
    int m_postIntervalColumns = 1;     // columns marked after (and including) a detection
    int m_postColumnsLeft = 0;         // columns still to mark in the current run
};
