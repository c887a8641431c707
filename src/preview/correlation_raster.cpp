#include "preview/correlation_raster.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <algorithm>
#include <cmath>

#include "preview/raster_image.h"

namespace {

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

CCorrelationRaster::CCorrelationRaster(QSize size) {
    SetSize(size);
    Rebuild();
}

void CCorrelationRaster::SetSize(QSize size) {
    m_size = QSize(std::max(size.width(), 0), std::max(size.height(), 0));
}

int CCorrelationRaster::ThresholdRow() const {
    // m_threshold <= 100 and areas stay below 2^24 rows, so the product fits in 32 bits.
    return ((100 - static_cast<int>(m_threshold)) * (m_size.height() - kBelowGraph)) / 100;
}

QRect CCorrelationRaster::SweepBand() const {
    return QRect(QPoint(0, 0), QSize(m_size.width(), m_size.height() - kLegendHeight));
}

QFont CCorrelationRaster::CreateLegendFont() {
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

void CCorrelationRaster::Rebuild() {
    m_image = QImage(m_size, QImage::Format_RGB32);
    m_image.fill(kBackgroundColor);
    if (m_size.width() >= kLegendMinWidth && m_size.height() > kLegendHeight) DrawLegend();
    m_column = 0;
}

void CCorrelationRaster::DrawLegend() {
    struct Entry {
        const char* text;
        QRgb color;
        int left;
        int right;
    };
    const Entry entries[] = {
        {"Signal correlation", kCorrelationColor, 5, 100},
        {"Post detection interval", kPostIntervalColor, 105, 200},
        {"Signal was detected", kDetectedColor, 205, 300},
        {"Signal is weak", kWeakColor, 305, 400},
    };
    const int width = m_size.width();
    const int height = m_size.height();
    QPainter painter(&m_image);
    if (!painter.isActive()) return;
    painter.setFont(CreateLegendFont());
    // Opaque black text background, as the image itself.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(kBackgroundColor));
    for (const Entry& entry : entries) {
        const QRect box(QPoint(entry.left, height - kLegendHeight),
                        QPoint(entry.right - 1, height - 1));
        painter.setPen(QColor(entry.color));
        painter.setClipRect(box.intersected(QRect(0, 0, width, height)));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromLatin1(entry.text));
    }
}

bool CCorrelationRaster::SetThreshold(unsigned percent) {
    if (percent > 100) return false;
    m_threshold = percent;
    m_showThresholdLine = true;
    return true;
}

bool CCorrelationRaster::AddColumn(int detected, int weak, double minSimilarity,
                                   double maxSimilarity) {
    const int w = m_size.width();
    const int h = m_size.height();
    const int g = h - kBelowGraph;
    if (g < 0) return false;

    // 1 or more, and NaN (for which "below 1" is false), become 1.
    if (!(maxSimilarity < 1.0)) maxSimilarity = 1.0;
    if (!(minSimilarity < 1.0)) minSimilarity = 1.0;

    ++m_column;
    if (m_column >= w) m_column = 0;
    const int x = m_column;

    CRasterImage raster(m_image);
    // Erase the column down to the legend band, marker rows included.
    raster.VerticalLine(x, 0, h - kLegendHeight, kBackgroundColor);
    if (minSimilarity >= 0.0 && maxSimilarity >= 0.0) {
        // For min <= max this colours rows trunc(G(1 - max)) + 1 .. trunc(G(1 - min)) + 1.
        const int yFrom = SimilarityRow(g, minSimilarity) + 1;
        const int yTo = SimilarityRow(g, maxSimilarity);
        raster.VerticalLine(x, yFrom, yTo, kCorrelationColor);
    }
    if (detected != 0) {
        m_postColumnsLeft = m_postIntervalColumns;
        raster.SetPixel(x, g + 5, kDetectedColor);
    }
    // The detection column itself is the first of its run.
    if (m_postColumnsLeft > 0) {
        raster.SetPixel(x, g + 10, kPostIntervalColor);
        --m_postColumnsLeft;
    }
    if (weak != 0) raster.SetPixel(x, g + 15, kWeakColor);
    const int cursor = (x == w - 1) ? 0 : x + 1;
    raster.VerticalLine(cursor, 0, h - kLegendHeight, kLineColor);
    return true;
}
