#include "app/about_dlg.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app_icon.h"
#include "workflow/app_strings.h"

namespace {

constexpr char kProgramName[] = "Brimlock";
constexpr char kCopyrightLine[] = "Copyright (C) 2026 The Brimlock developers";
// Texts of the template, shown only until the box is initialised.
constexpr char kTemplateCaption[] = "About Sondrel";
constexpr char kTemplateVersionLine[] = "Sondrel Version 1.0";

// Dialog units to pixels with the base units of a font: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its
// height, so the layout keeps its proportions at any font size.
class DialogUnits {
public:
    explicit DialogUnits(const QFontMetrics& metrics) {
        // Average width of the 52 Latin letters, rounded to whole pixels.
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_baseX = (letters / 26 + 1) / 2;
        m_baseY = metrics.height();
        if (m_baseX < 1) m_baseX = 1;
        if (m_baseY < 1) m_baseY = 1;
    }

    // x, y, width, height in dialog units to a pixel rectangle; each value is
    // rounded to the nearest pixel, halves away from zero.
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
    int X(int units) const { return Scale(units, m_baseX, 4); }
    int Y(int units) const { return Scale(units, m_baseY, 8); }

private:
    static int Scale(int units, int base, int divisor) {
        return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
    }
    int m_baseX = 1;
    int m_baseY = 1;
};

bool IsHelpKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_F1 || key->key() == Qt::Key_Help;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent, std::filesystem::path versionFile)
    : QDialog(parent), m_versionFile(std::move(versionFile)) {
    setWindowTitle(QString::fromLatin1(kTemplateCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    const DialogUnits units{QFontMetrics(font())};

    // Icon at 11,17, 20 x 20 units: drawn square, as large as the area's shorter side.
    auto* icon = new QLabel(this);
    const QRect iconRect = units.Rect(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    const int side = std::min(iconRect.width(), iconRect.height());
    icon->setPixmap(LoadAppIcon().pixmap(QSize(side, side)));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Version line (control 1019): plain text, so '&' and markup show as written.
    m_versionLine = new QLabel(QString::fromLatin1(kTemplateVersionLine), this);
    m_versionLine->setObjectName(QString::fromLatin1(kVersionLineName));
    m_versionLine->setTextFormat(Qt::PlainText);
    m_versionLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_versionLine->setGeometry(units.Rect(40, 10, 188, 8));

    auto* copyright = new QLabel(QString::fromLatin1(kCopyrightLine), this);
    copyright->setTextFormat(Qt::PlainText);
    copyright->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    copyright->setGeometry(units.Rect(40, 25, 188, 8));

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QString::fromLatin1(kOkButtonName));
    m_okButton->setGeometry(units.Rect(178, 32, 50, 16));
    m_okButton->setDefault(true);
    m_okButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(units.X(235), units.Y(55));

    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

CAboutDlg::~CAboutDlg() = default;

bool CAboutDlg::OnInitDialog() {
    const VersionNumbers version =
        m_versionFile.empty() ? ReadModuleVersion() : ReadVersionNumbers(m_versionFile);
    const QString versionWord = QString::fromStdString(LoadAppString(kIdsVersion));
    m_versionLine->setText(VersionLine(versionWord, version));
    setWindowTitle(QString::fromStdString(LoadAppString(kIdsAbout)) + QStringLiteral(" ") +
                   QString::fromLatin1(kProgramName));
    m_okButton->setFocus(Qt::OtherFocusReason);
    m_initialised = true;
    return true;
}

QString CAboutDlg::FormatVersion(const VersionNumbers& version) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version.major)
        .arg(version.minor)
        .arg(version.build)
        .arg(version.revision);
}

QString CAboutDlg::VersionLine(const QString& versionWord, const VersionNumbers& version) {
    return QString::fromLatin1(kProgramName) + QStringLiteral(" ") + versionWord +
           QStringLiteral(" ") + FormatVersion(version);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(event);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claiming the key keeps application-wide F1 shortcuts from firing; the
            // key press that follows is swallowed below.
            if (IsHelpKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (IsHelpKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::WhatsThis:
        case QEvent::QueryWhatsThis:
        case QEvent::WhatsThisClicked:
            event->ignore();  // no What's This text anywhere in the box
            return true;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}
