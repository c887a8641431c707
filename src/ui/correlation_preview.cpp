#include "ui/correlation_preview.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QRect>
#include <QResizeEvent>
#include <algorithm>

CCorrelationPreview::CCorrelationPreview(QWidget* parent) : QFrame(parent) {
    // A 1 px sunken panel: the client area is contentsRect().
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The picture covers the whole client area; nothing needs erasing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    RebuildImage();
}

CCorrelationPreview::~CCorrelationPreview() = default;

QSize CCorrelationPreview::ClientSize() const {
    const QRect client = contentsRect();
    return {std::max(client.width(), 0), std::max(client.height(), 0)};
}

void CCorrelationPreview::FollowClientSize() {
    m_raster.SetSize(ClientSize());
}

void CCorrelationPreview::RebuildImage() {
    FollowClientSize();
    m_raster.Rebuild();
    update();
}

bool CCorrelationPreview::SetThreshold(unsigned percent) {
    if (!m_raster.SetThreshold(percent)) return false;
    update();
    return true;
}

void CCorrelationPreview::SetThresholdLineShown(bool shown) {
    m_raster.SetThresholdLineShown(shown);
    update();
}

void CCorrelationPreview::SetPostIntervalColumns(int columns) {
    m_raster.SetPostIntervalColumns(columns);
}

void CCorrelationPreview::EndPostDetectionRun() {
    m_raster.EndPostDetectionRun();
}

void CCorrelationPreview::AddColumn(int detected, int weak, double minSimilarity,
                                    double maxSimilarity) {
    FollowClientSize();
    if (!m_raster.AddColumn(detected, weak, minSimilarity, maxSimilarity)) return;
    // Only the graph and marker band changed; the legend stays as it is on screen.
    update(m_raster.SweepBand().translated(contentsRect().topLeft()));
}

void CCorrelationPreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the sunken frame
    FollowClientSize();
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client, Qt::IntersectClip);
    const QImage& image = m_raster.Image();
    // The picture matches the client area except when it could not be allocated or
    // the widget was resized while hidden and not yet rebuilt: show black, not stale
    // pixels.
    const QColor background(CCorrelationRaster::kBackgroundColor);
    if (image.size() != client.size()) painter.fillRect(client, background);
    painter.drawImage(client.topLeft(), image);
    if (m_raster.ThresholdLineShown()) {
        // Columns 0 .. W - 1 of the row, drawn on the widget only, never into the picture.
        const QRect line(client.left(), client.top() + m_raster.ThresholdRow(),
                         m_raster.Size().width(), 1);
        painter.fillRect(line, QColor(CCorrelationRaster::kLineColor));
    }
}

void CCorrelationPreview::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Qt also delivers a resize event when a widget resized while hidden is first
    // shown or rendered; only a change of the client size discards the picture.
    if (ClientSize() != m_raster.Image().size()) RebuildImage();
}
