#pragma once
// Raster operations on the pixels of a 32-bit RGB image (QImage::Format_RGB32):
// fill a rectangle, one-pixel vertical and horizontal lines with the end point
// excluded, set and read one pixel. Every operation is clipped to the image, so
// callers may pass coordinates outside it (an empty or null image draws nothing).
// The view does not own the image; it must not outlive it or survive a change of
// the image's size.
#include <QImage>
#include <QRgb>

class CRasterImage {
public:
    // Views image's pixels. An image that is not 32 bits per pixel is treated as
    // empty, so nothing can be written outside its buffer.
    explicit CRasterImage(QImage& image);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Fills columns left .. right-1 and rows top .. bottom-1 with color.
    void FillRect(int left, int top, int right, int bottom, QRgb color);

    // Colours column x from row yFrom towards yTo, yTo itself excluded: rows
    // yFrom .. yTo-1 when yFrom < yTo, rows yTo+1 .. yFrom when yFrom > yTo,
    // nothing when they are equal.
    void VerticalLine(int x, int yFrom, int yTo, QRgb color);

    // Colours row y from column xFrom towards xTo, xTo excluded (as VerticalLine).
    void HorizontalLine(int y, int xFrom, int xTo, QRgb color);

    // Sets one pixel; outside the image nothing happens.
    void SetPixel(int x, int y, QRgb color);

    // The pixel at (x, y) with its alpha byte forced to 0xff; black outside the image.
    QRgb Pixel(int x, int y) const;

private:
    void FillClipped(qint64 left, qint64 top, qint64 right, qint64 bottom, QRgb color);
    QRgb* Row(int y) const { return m_pixels + static_cast<qsizetype>(y) * m_stride; }

    QRgb* m_pixels = nullptr;  // first pixel of row 0; null for an empty view
    int m_width = 0;           // pixels
    int m_height = 0;          // rows
    qsizetype m_stride = 0;    // pixels from one row to the next
};
