#pragma once
// The sweeping similarity graph: one column one pixel wide per detection report,
// a green segment from the report's lowest to its highest similarity, three marker
// rows (detected, post-detection run, weak signal) and a legend. New columns
// overwrite the oldest from left to right and wrap at the right edge; a red cursor
// shows where the next column goes. All drawing goes into an off-screen RGB32 image
// of the client size; the widget only copies it and, on request, draws the red
// threshold line over it.
//
// Client area (contentsRect(), inside a 1 px sunken panel frame) of W x H pixels,
// graph height G = H - 35:
//   rows 0 .. G + 1   graph, similarity s at row trunc(G * (1 - s))
//   row  G + 5        detection marker
//   row  G + 10       post-detection marker
//   row  G + 15       weak-signal marker
//   rows H-15 .. H-1  legend (only when W >= 400)
//
// Without a visible window (a command-line renderer): construct, resize(), call
// RebuildImage(), add columns, then save Image(). A QApplication must exist.
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QRgb>

class CCorrelationPreview : public QFrame {
    Q_OBJECT

public:
    // Builds the first image for the widget's current client size.
    explicit CCorrelationPreview(QWidget* parent = nullptr);
    ~CCorrelationPreview() override;

    // Stores the threshold (percent, 0 .. 100), sets m_showThresholdLine and repaints
    // the whole widget so the line appears at row ((100 - percent) * G) / 100.
    // False, with nothing changed, when percent is above 100.
    bool SetThreshold(unsigned percent);

    // Draws the next column of the sweep from one report: detected and weak are
    // flags (non-zero = set); the similarities are 0 .. 1, values of 1 or more and
    // NaN count as 1, a negative value means "none evaluated" and draws no segment.
    // Does nothing when the client area is lower than 35 pixels.
    void AddColumn(int detected, int weak, double minSimilarity, double maxSimilarity);

    // Recreates the image at the client size, black with the legend, and restarts the
    // sweep so the next column goes to x = 1. The post-detection run is kept.
    void RebuildImage();

    // The off-screen image (client size, RGB32), without the threshold line.
    const QImage& Image() const { return m_image; }
    // x of the column drawn last (0 .. W - 1; 0 after a rebuild).
    int Column() const { return m_column; }
    // Threshold in percent last accepted by SetThreshold.
    unsigned Threshold() const { return m_threshold; }

    bool m_showThresholdLine = false;  // paint the threshold line over the image
    int m_postIntervalColumns = 1;     // columns marked after (and including) a detection
    int m_postColumnsLeft = 0;         // columns still to mark in the current run

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Client size in pixels, never negative.
    QSize ClientSize() const;
    // Row of the threshold line for graph height g: ((100 - m_threshold) * g) / 100,
    // truncated toward zero.
    int ThresholdRow(int g) const;
    // "Arial" (or the nearest sans-serif face), normal weight, with a cell height
    // (ascent plus descent) of at most 12 pixels.
    static QFont CreateLegendFont();
    void DrawLegend(int width, int height);

    QImage m_image;            // off-screen picture, client size
    int m_column = 0;          // x of the column drawn last
    unsigned m_threshold = 0;  // percent, 0 .. 100
    const QRgb m_colorPostInterval = qRgb(255, 255, 255);
    const QRgb m_colorCorrelation = qRgb(0, 255, 0);
    const QRgb m_colorDetected = qRgb(255, 255, 0);
    const QRgb m_colorWeak = qRgb(0, 255, 255);
};
