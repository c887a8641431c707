#include "preview/correlation_preview.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "preview/raster_image.h"

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr int kBelowGraph = 35;    // rows below the graph: marker rows and legend
constexpr int kLegendHeight = 15;  // rows of the legend band at the bottom
constexpr int kLegendMinWidth = 400;
constexpr int kLegendCellHeight =
    12;  // pixels from the top of the tallest glyph to the bottom of the lowest

// Row of similarity s (0 .. 1) in a graph of height g: trunc(g * (1 - s)).
int SimilarityRow(int g, double s) {
    return static_cast<int>(std::trunc(static_cast<double>(g) * (1.0 - s)));
}

}  // namespace

CCorrelationPreview::CCorrelationPreview(QWidget* parent) : QFrame(parent) {
    // A 1 px sunken panel: the client area is contentsRect().
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The image covers the whole client area; nothing needs erasing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    RebuildImage();
}

CCorrelationPreview::~CCorrelationPreview() = default;

QSize CCorrelationPreview::ClientSize() const {
    const QRect client = contentsRect();
    return {std::max(client.width(), 0), std::max(client.height(), 0)};
}

int CCorrelationPreview::ThresholdRow(int g) const {
    // m_threshold <= 100 and widget heights stay below 2^24, so the product fits in 32 bits.
    return ((100 - static_cast<int>(m_threshold)) * g) / 100;
}

QFont CCorrelationPreview::CreateLegendFont() {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    // The legend's height is a cell height of 12 pixels (ascent plus descent), the
    // em size a little less: the largest pixel size whose cell fits.
    for (int pixels = kLegendCellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= kLegendCellHeight) break;
    }
    return font;
}

void CCorrelationPreview::RebuildImage() {
    const QSize size = ClientSize();
    // A size the allocator refuses leaves a null image: drawing then clips to nothing.
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(kBlack);
    if (size.width() >= kLegendMinWidth && size.height() > kLegendHeight)
        DrawLegend(size.width(), size.height());
    m_column = 0;
    update();
}

void CCorrelationPreview::DrawLegend(int width, int height) {
    struct Entry {
        const char* text;
        QRgb color;
        int left;
        int right;
    };
    const Entry entries[] = {
        {"Signal correlation", m_colorCorrelation, 5, 100},
        {"Post detection interval", m_colorPostInterval, 105, 200},
        {"Signal was detected", m_colorDetected, 205, 300},
        {"Signal is weak", m_colorWeak, 305, 400},
    };
    QPainter painter(&m_image);
    if (!painter.isActive()) return;
    painter.setFont(CreateLegendFont());
    // Opaque black text background, as the image itself.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(kBlack));
    for (const Entry& entry : entries) {
        const QRect box(QPoint(entry.left, height - kLegendHeight),
                        QPoint(entry.right - 1, height - 1));
        painter.setPen(QColor(entry.color));
        painter.setClipRect(box.intersected(QRect(0, 0, width, height)));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromLatin1(entry.text));
    }
}

bool CCorrelationPreview::SetThreshold(unsigned percent) {
    if (percent > 100) return false;
    m_threshold = percent;
    m_showThresholdLine = true;
    update();
    return true;
}

void CCorrelationPreview::AddColumn(int detected, int weak, double minSimilarity,
                                    double maxSimilarity) {
    const QSize size = ClientSize();
    const int w = size.width();
    const int h = size.height();
    const int g = h - kBelowGraph;
    if (g < 0) return;

    // 1 or more, and NaN (for which "below 1" is false), become 1.
    if (!(maxSimilarity < 1.0)) maxSimilarity = 1.0;
    if (!(minSimilarity < 1.0)) minSimilarity = 1.0;

    ++m_column;
    if (m_column >= w) m_column = 0;
    const int x = m_column;

    CRasterImage raster(m_image);
    // Erase the column down to the legend band, marker rows included.
    raster.VerticalLine(x, 0, h - kLegendHeight, kBlack);
    if (minSimilarity >= 0.0 && maxSimilarity >= 0.0) {
        // For min <= max this colours rows trunc(G(1 - max)) + 1 .. trunc(G(1 - min)) + 1.
        const int yFrom = SimilarityRow(g, minSimilarity) + 1;
        const int yTo = SimilarityRow(g, maxSimilarity);
        raster.VerticalLine(x, yFrom, yTo, m_colorCorrelation);
    }
    if (detected != 0) {
        m_postColumnsLeft = m_postIntervalColumns;
        raster.SetPixel(x, g + 5, m_colorDetected);
    }
    // The detection column itself is the first of its run.
    if (m_postColumnsLeft > 0) {
        raster.SetPixel(x, g + 10, m_colorPostInterval);
        --m_postColumnsLeft;
    }
    if (weak != 0) raster.SetPixel(x, g + 15, m_colorWeak);
    const int cursor = (x == w - 1) ? 0 : x + 1;
    raster.VerticalLine(cursor, 0, h - kLegendHeight, kRed);

    // Only the graph and marker band changed; the legend stays as it is on screen.
    const QRect client = contentsRect();
    update(QRect(client.topLeft(), QSize(w, h - kLegendHeight)));
}

void CCorrelationPreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the sunken frame
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client, Qt::IntersectClip);
    // The image matches the client area except when it could not be allocated or the
    // widget was resized while hidden and not yet rebuilt: show black, not stale pixels.
    if (m_image.size() != client.size()) painter.fillRect(client, QColor(kBlack));
    painter.drawImage(client.topLeft(), m_image);
    if (m_showThresholdLine) {
        const QSize size = ClientSize();
        const int row = ThresholdRow(size.height() - kBelowGraph);
        // Columns 0 .. W - 1 of the row, drawn on the widget only, never into the image.
        painter.fillRect(QRect(client.left(), client.top() + row, size.width(), 1), QColor(kRed));
    }
}

void CCorrelationPreview::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Qt also delivers a resize event when a widget resized while hidden is first
    // shown or rendered; only a change of the client size discards the picture.
    if (ClientSize() != m_image.size()) RebuildImage();
}
