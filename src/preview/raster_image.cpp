#include "preview/raster_image.h"

#include <algorithm>

CRasterImage::CRasterImage(QImage& image) {
    if (image.isNull() || image.depth() != 32) return;
    // bits() detaches a shared image once here, so the writes below never touch a copy
    // held elsewhere.
    m_pixels = reinterpret_cast<QRgb*>(image.bits());
    m_width = image.width();
    m_height = image.height();
    m_stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
}

void CRasterImage::FillRect(int left, int top, int right, int bottom, QRgb color) {
    FillClipped(left, top, right, bottom, color);
}

void CRasterImage::FillClipped(qint64 left, qint64 top, qint64 right, qint64 bottom, QRgb color) {
    // 64-bit bounds: x + 1 or y + 1 of a caller's extreme coordinate cannot overflow.
    left = std::max<qint64>(left, 0);
    top = std::max<qint64>(top, 0);
    right = std::min<qint64>(right, m_width);
    bottom = std::min<qint64>(bottom, m_height);
    if (left >= right || top >= bottom) return;
    const QRgb pixel = color | 0xff000000u;
    for (qint64 y = top; y < bottom; ++y) {
        QRgb* row = Row(static_cast<int>(y));
        std::fill(row + left, row + right, pixel);
    }
}

void CRasterImage::VerticalLine(int x, int yFrom, int yTo, QRgb color) {
    if (yFrom == yTo) return;
    // The rows covered form the half-open range [first, last).
    const qint64 first = yFrom < yTo ? yFrom : qint64{yTo} + 1;
    const qint64 last = yFrom < yTo ? yTo : qint64{yFrom} + 1;
    FillClipped(x, first, qint64{x} + 1, last, color);
}

void CRasterImage::HorizontalLine(int y, int xFrom, int xTo, QRgb color) {
    if (xFrom == xTo) return;
    const qint64 first = xFrom < xTo ? xFrom : qint64{xTo} + 1;
    const qint64 last = xFrom < xTo ? xTo : qint64{xFrom} + 1;
    FillClipped(first, y, last, qint64{y} + 1, color);
}

void CRasterImage::SetPixel(int x, int y, QRgb color) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    Row(y)[x] = color | 0xff000000u;
}

QRgb CRasterImage::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return qRgb(0, 0, 0);
    return Row(y)[x] | 0xff000000u;
}
