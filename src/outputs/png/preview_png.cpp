#include "outputs/png/preview_png.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QSize>
#include <QString>
#include <algorithm>

#include "outputs/output_file.h"
#include "preview/correlation_raster.h"
#include "preview/offscreen_application.h"

namespace {

// The application object for the previews: none when the program has one already;
// otherwise one on the offscreen platform, shared by every CPreviewPng alive.
std::shared_ptr<QGuiApplication> SharedGuiApplication() {
    static std::weak_ptr<QGuiApplication> shared;
    if (std::shared_ptr<QGuiApplication> app = shared.lock()) return app;
    if (QCoreApplication::instance() != nullptr) return nullptr;

    std::shared_ptr<QGuiApplication> app =
        StartOffscreenApplication<QGuiApplication>("brimlock-scan");
    shared = app;
    return app;
}

// The window's preview control is 426 x 123 dialog units with a 1-pixel sunken edge;
// dialog units scale with the dialog font (x: average width / 4, y: height / 8).
QSize DefaultClientSize() {
    const QFontMetrics metrics(QGuiApplication::font());
    const int baseX = std::max(1, (metrics.horizontalAdvance(QStringLiteral(
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) +
                                   26) /
                                      52);
    const int baseY = std::max(1, metrics.height());
    return QSize((426 * baseX + 2) / 4 - 2, (123 * baseY + 4) / 8 - 2);
}

}  // namespace

CPreviewPng::CPreviewPng(int width, int height, int postIntervalColumns)
    : m_app(SharedGuiApplication()) {
    const QSize client = width > 0 && height > 0 ? QSize(width, height) : DefaultClientSize();
    m_raster = std::make_unique<CCorrelationRaster>(client);
    m_raster->SetPostIntervalColumns(postIntervalColumns);
}

CPreviewPng::~CPreviewPng() = default;

void CPreviewPng::AddColumn(const DetectionReport& report) {
    m_raster->AddColumn(report.detected, report.weak, report.minSimilarity, report.maxSimilarity);
}

bool CPreviewPng::Save(const std::string& path, std::string* error) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !m_raster->Image().save(&buffer, "PNG")) {
        *error = path + ": cannot encode the PNG image";
        return false;
    }
    // Written whole or not at all, like every file output of brimlock-scan.
    COutputFile file;
    if (!file.Open(path, error)) return false;
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return file.Commit(error);
}
