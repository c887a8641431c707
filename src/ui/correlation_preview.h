#pragma once
// The dialog's similarity graph: a frame with a 1 px sunken panel whose client area
// (contentsRect()) shows a CCorrelationRaster of the client size. The widget only
// keeps the raster's size equal to its client area, rebuilds the picture when that
// changes, copies it to the screen and draws the red threshold line over it while
// the line is shown. The picture and its geometry are documented in
// preview/correlation_raster.h.
#include <QFrame>
#include <QImage>
#include <QSize>

#include "preview/correlation_raster.h"

class CCorrelationPreview : public QFrame {
    Q_OBJECT

public:
    // Builds the first picture for the widget's current client size.
    explicit CCorrelationPreview(QWidget* parent = nullptr);
    ~CCorrelationPreview() override;

    // Stores the threshold (percent, 0 .. 100), shows its line and repaints the
    // whole widget so the line appears at row ((100 - percent) * G) / 100. False,
    // with nothing changed, when percent is above 100.
    bool SetThreshold(unsigned percent);
    // Shows or hides the threshold line over the picture and repaints the widget.
    void SetThresholdLineShown(bool shown);

    // Draws the next column of the sweep from one report (CCorrelationRaster::AddColumn)
    // at the current client size and repaints the rows it changed. Does nothing when
    // the client area is lower than 35 pixels.
    void AddColumn(int detected, int weak, double minSimilarity, double maxSimilarity);

    // Recreates the picture at the client size, black with the legend, and restarts
    // the sweep so the next column goes to x = 1. The post-detection run is kept.
    void RebuildImage();

    // Columns marked from a detection on, the detection column included (1 at first).
    void SetPostIntervalColumns(int columns);
    // Ends the post-detection run in progress.
    void EndPostDetectionRun();

    // The picture (client size, RGB32), without the threshold line.
    const QImage& Image() const { return m_raster.Image(); }
    // x of the column drawn last (0 .. W - 1; 0 after a rebuild).
    int Column() const { return m_raster.Column(); }
    // Threshold in percent last accepted by SetThreshold.
    unsigned Threshold() const { return m_raster.Threshold(); }
    // Whether paint draws the threshold line over the picture.
    bool ThresholdLineShown() const { return m_raster.ThresholdLineShown(); }
    int PostIntervalColumns() const { return m_raster.PostIntervalColumns(); }
    // Columns still to be marked in the post-detection run in progress.
    int PostColumnsLeft() const { return m_raster.PostColumnsLeft(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Client size in pixels, never negative.
    QSize ClientSize() const;
    // Gives the raster the current client size. A widget resized while hidden gets
    // its resize event only when shown, so every operation that draws or paints
    // takes the size afresh.
    void FollowClientSize();

    CCorrelationRaster m_raster;
};
