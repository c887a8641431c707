#pragma once
// Colours and pixel queries shared by the tests of the similarity graph's picture
// (CCorrelationRaster) and of the widget that shows it (CCorrelationPreview).
#include <QImage>
#include <QRgb>
#include <vector>

namespace graph_test {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kCyan = qRgb(0, 255, 255);

// Rows first .. last (inclusive) of column x whose pixel is exactly color.
inline std::vector<int> RowsWith(const QImage& image, int x, QRgb color, int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y)
        if (image.pixel(x, y) == color) rows.push_back(y);
    return rows;
}

// Rows of column x that are not black.
inline std::vector<int> LitRows(const QImage& image, int x) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != kBlack) rows.push_back(y);
    return rows;
}

// first, first + 1, ..., last.
inline std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) rows.push_back(y);
    return rows;
}

// Whether every pixel of columns left .. right and rows top .. bottom (inclusive) is black.
inline bool AllBlack(const QImage& image, int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (image.pixel(x, y) != kBlack) return false;
    return true;
}

}  // namespace graph_test
