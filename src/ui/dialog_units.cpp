/*
 * Turns dialog units into pixels from two base units, measured once from a font or given directly,
 * rounding in 64-bit integers.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <cstdint>

namespace {

// value * numerator / denominator rounded half away from zero, in 64 bits.
int MulDivRounded(int value, int numerator, int denominator) {
    // Widening before the multiply keeps a large value times a base from overflowing int; the
    // denominators passed here are only 4 and 8.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    // Division truncates toward zero, so adding half for a positive product and subtracting it for
    // a negative one rounds outward: 6 units at base 7 gives 42, (42 + 2) / 4 = 11, and -42 gives
    // -11.
    const std::int64_t q =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(q);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding 26 rounds the average over the 52 letters: a width of 364 px gives 390 / 52 = 7.
    m_baseX = std::max(1, (width + 26) / 52);
    m_baseY = std::max(1, metrics.height());
}

CDialogUnits::CDialogUnits(int baseX, int baseY)
    : m_baseX(std::max(1, baseX)), m_baseY(std::max(1, baseY)) {}

int CDialogUnits::ToPixelsX(int du) const {
    return MulDivRounded(du, m_baseX, 4);
}

int CDialogUnits::ToPixelsY(int du) const {
    return MulDivRounded(du, m_baseY, 8);
}

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

void CDialogUnits::WidenToFit(int textWidthPx, int widthDu) {
    // Without this guard a width of 0 would stay at 0 pixels and the loop would never end.
    if (widthDu <= 0) return;
    while (ToPixelsX(widthDu) < textWidthPx) ++m_baseX;
}
