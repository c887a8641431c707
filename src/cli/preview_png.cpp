/*
 * Wraps a CCorrelationPreview widget that is never shown. The constructor sizes it, builds its
 * image, sets the column spacing and ends the post-detection run. AddColumn then feeds in one
 * report per column, and Save writes the widget's current image as a PNG file.
 */
#include "cli/preview_png.h"

#include <QApplication>
#include <QFontMetrics>

#include "preview/correlation_preview.h"

namespace {

// The window's preview control is 426 x 123 dialog units with a 1-pixel sunken edge;
// dialog units scale with the dialog font (x: average width / 4, y: height / 8).
QSize DefaultClientSize() {
    const QFontMetrics metrics(QApplication::font());
    // Adding 26 (half of 52) before dividing rounds the average letter width to the nearest pixel,
    // and max keeps it at least 1.
    const int baseX = std::max(1, (metrics.horizontalAdvance(QStringLiteral(
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) +
                                   26) /
                                      52);
    const int baseY = std::max(1, metrics.height());
    // Converts dialog units to pixels with rounding, then subtracts 2 for the edge. Example: baseX
    // 7 and baseY 16 give (2982 + 2) / 4 - 2 = 744 by (1968 + 4) / 8 - 2 = 244.
    return QSize((426 * baseX + 2) / 4 - 2, (123 * baseY + 4) / 8 - 2);
}

}  // namespace

CPreviewPng::CPreviewPng(int width, int height, int postIntervalColumns)
    : m_preview(std::make_unique<CCorrelationPreview>()) {
    QSize client = width > 0 && height > 0 ? QSize(width, height) : DefaultClientSize();
    const int frame = m_preview->frameWidth();
    // Adding the frame on both sides keeps the client area at the requested size.
    m_preview->resize(client.width() + 2 * frame, client.height() + 2 * frame);
    m_preview->RebuildImage();
    m_preview->SetPostIntervalColumns(postIntervalColumns);
    m_preview->EndPostDetectionRun();
}

CPreviewPng::~CPreviewPng() = default;

void CPreviewPng::AddColumn(const DetectionReport& report) {
    m_preview->AddColumn(report.detected, report.weak, report.minSimilarity, report.maxSimilarity);
}

bool CPreviewPng::Save(const std::string& path, std::string* error) const {
    if (m_preview->Image().save(QString::fromStdString(path), "PNG")) return true;
    *error = "cannot write the PNG image";
    return false;
}
