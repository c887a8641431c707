#pragma once
// Dialog units to pixels with a font's base units, so a dialog laid out in dialog
// units keeps its arrangement and scales with the font: one horizontal unit is a
// quarter of the font's average character width, one vertical unit an eighth of its
// height.
#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    // Base units from the font: the average width of the 52 Latin letters (rounded)
    // and the line height, in pixels, each at least 1.
    explicit CDialogUnits(const QFont& font);
    // Base units given directly (pixels; values below 1 count as 1).
    CDialogUnits(int baseX, int baseY);

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    // du * base / 4 (x) or du * base / 8 (y), rounded half away from zero.
    int ToPixelsX(int du) const;
    int ToPixelsY(int du) const;
    // A rectangle given as position and size in dialog units, in pixels.
    QRect ToPixels(int x, int y, int cx, int cy) const;
    // Raises the horizontal base unit, if needed, so that widthDu units hold at least
    // textWidthPx pixels. A font whose letters are wide for its average keeps every
    // text of a template whole this way, with the arrangement scaled as a whole.
    void WidenToFit(int textWidthPx, int widthDu);

private:
    int m_baseX;
    int m_baseY;
};
