#include "ui/sondrel_dlg.h"

#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/leading_integer.h"
#include "ui/clip_listener.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/label_scores.h"
#include "ui/replay_run.h"
#include "ui/run_events.h"
#include "ui/trackbar.h"
#include "workflow/analysis_interval.h"
#include "workflow/app_strings.h"
#include "workflow/log_location.h"
#include "workflow/settings_store.h"

namespace {

namespace ids = dialog_ids;

// Parses a signed 32-bit decimal integer from at most the first 63 characters of
// text: leading white space and one sign allowed, trailing characters ignored,
// values beyond the 32-bit range saturated. False when no digit follows.
bool ParseInteger(const QString& text, std::int32_t* value) {
    const std::string bytes = text.left(63).toStdString();
    const LeadingInteger parsed = ReadLeadingInteger(std::string_view(bytes));
    if (!parsed.hasDigits) return false;
    *value = parsed.value;
    return true;
}

QString Number(std::int32_t value) {
    return QString::number(value);
}

// The font's dialog units, widened where a label's or the check box's text would not
// fit the width the template gives it.
CDialogUnits UnitsFittingTheTexts(const QFont& font) {
    CDialogUnits units(font);
    const QFontMetrics metrics(font);
    const QCheckBox probe;
    const int indicator = probe.style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                          probe.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    for (const DialogItem& item : MainDialogItems()) {
        const bool label =
            item.kind == DialogItemKind::LabelRight || item.kind == DialogItemKind::LabelLeft;
        if (!label && item.kind != DialogItemKind::CheckBox) continue;
        int width = 0;
        for (const QString& line : QString::fromUtf8(item.text).split(QLatin1Char('\n'))) {
            width = std::max(width, metrics.horizontalAdvance(line));
        }
        if (item.kind == DialogItemKind::CheckBox) width += indicator;
        units.WidenToFit(width, item.cx);
    }
    return units;
}

// Ids in the shell's string table.
constexpr int kAboutMenuString = 101;

}  // namespace

CSondrelDlg::CSondrelDlg(std::shared_ptr<ICaptureSystem> captureSystem, DialogShell shell,
                         QWidget* parent)
    : QDialog(parent),
      m_shell(std::move(shell)),
      m_detector(std::make_unique<CSignalDetector>(std::move(captureSystem))) {
    BuildControls();
    BuildStatusAndPickers();
    InitDialog();
}

CSondrelDlg::~CSondrelDlg() {
    ShutDown();
}

void CSondrelDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Brimlock"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    if (!m_shell.icon.isNull()) setWindowIcon(m_shell.icon);
    m_units = UnitsFittingTheTexts(font());
    const CDialogUnits& units = m_units;
    const auto digitsOnly =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    for (const DialogItem& item : MainDialogItems()) {
        const QRect rect = units.ToPixels(item.x, item.y, item.cx, item.cy);
        const QString text = QString::fromUtf8(item.text);
        QWidget* widget = nullptr;
        switch (item.kind) {
            case DialogItemKind::PushButton: {
                auto* button = new QPushButton(text, this);
                button->setAutoDefault(false);  // Enter on a button is handled in keyPressEvent
                widget = button;
                break;
            }
            case DialogItemKind::Edit:
            case DialogItemKind::ReadOnlyEdit: {
                auto* edit = new QLineEdit(this);
                if (item.kind == DialogItemKind::Edit) {
                    // Typing is limited to digits; an empty or pasted-over text still
                    // reaches the field exchange, which answers it.
                    edit->setValidator(digitsOnly);
                    edit->installEventFilter(this);
                } else {
                    edit->setReadOnly(true);
                }
                // The edit's own menu (copy, paste, ...) also carries the About entry,
                // so Shift+F10 reaches it wherever the focus is.
                edit->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(edit, &QWidget::customContextMenuRequested, this,
                        [this, edit](const QPoint& pos) {
                            const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
                            RunContextMenu(menu.get(), edit->mapToGlobal(pos));
                        });
                widget = edit;
                break;
            }
            case DialogItemKind::LabelRight:
            case DialogItemKind::LabelLeft: {
                auto* label = new QLabel(text, this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(
                    (item.kind == DialogItemKind::LabelRight ? Qt::AlignRight : Qt::AlignLeft) |
                    Qt::AlignTop);
                widget = label;
                break;
            }
            case DialogItemKind::CheckBox:
                widget = new QCheckBox(text, this);
                break;
            case DialogItemKind::Trackbar: {
                auto* slider = new CTrackbar(this);
                slider->setTickPosition(QSlider::NoTicks);
                widget = slider;
                break;
            }
            case DialogItemKind::Preview: {
                m_preview = new CCorrelationPreview(this);
                m_preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                widget = m_preview;
                break;
            }
        }
        widget->setGeometry(rect);
        if (item.id != -1) widget->setObjectName(QString::number(item.id));
    }

    m_startButton = findChild<QPushButton*>(QString::number(ids::kStart));
    m_stopButton = findChild<QPushButton*>(QString::number(ids::kStop));
    m_readSettingsButton = findChild<QPushButton*>(QString::number(ids::kReadSettings));
    m_writeSettingsButton = findChild<QPushButton*>(QString::number(ids::kWriteSettings));
    m_browseButton = findChild<QPushButton*>(QString::number(ids::kBrowse));
    m_deviceNameEdit = findChild<QLineEdit*>(QString::number(ids::kDeviceName));
    m_sampleEdit = findChild<QLineEdit*>(QString::number(ids::kSample));
    m_logFileEdit = findChild<QLineEdit*>(QString::number(ids::kLogFile));
    m_trackbar = findChild<QSlider*>(QString::number(ids::kTrackbar));
    m_intervalLabel = findChild<QLabel*>(QString::number(ids::kIntervalLabel));
    m_recalcLabel = findChild<QLabel*>(QString::number(ids::kRecalcLabel));
    m_writeLogFileCheck = findChild<QCheckBox*>(QString::number(ids::kWriteLogFile));

    // Labels never take the focus; the controls follow the template's tab order.
    const auto& order = MainDialogTabOrder();
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(Control(order[i]), Control(order[i + 1]));

    connect(m_startButton, &QPushButton::clicked, this, &CSondrelDlg::OnStart);
    connect(m_stopButton, &QPushButton::clicked, this, &CSondrelDlg::OnStop);
    connect(m_readSettingsButton, &QPushButton::clicked, this, &CSondrelDlg::OnReadSettings);
    connect(m_writeSettingsButton, &QPushButton::clicked, this, &CSondrelDlg::OnWriteSettings);
    connect(m_browseButton, &QPushButton::clicked, this, &CSondrelDlg::OnBrowse);
    connect(m_writeLogFileCheck, &QCheckBox::clicked, this, &CSondrelDlg::OnWriteLogFileClicked);
    connect(m_trackbar, &QAbstractSlider::actionTriggered, this, &CSondrelDlg::OnTrackbarAction);

    const QSize client(units.ToPixelsX(kDialogWidthDu), units.ToPixelsY(kDialogHeightDu));
    resize(client);
}

void CSondrelDlg::InitDialog() {
    FieldsToControls();
    m_startButton->setEnabled(false);
    m_stopButton->setEnabled(false);

    m_trackbar->setRange(0, 100);
    m_trackbar->setSingleStep(1);
    m_trackbar->setPageStep(10);
    m_trackbar->setValue(m_fields.threshold);
    m_preview->SetThreshold(static_cast<unsigned>(std::clamp(m_fields.threshold, 0, 100)));
    UpdateIntervalLabel();
    UpdateRecalcLabel();
    m_detector->SetReportReceiver(this);

    // The starting size is also the smallest; the preview grows with the dialog.
    m_initialWindowSize = size();
    m_initialPreviewSize = m_preview->size();
    setMinimumSize(m_initialWindowSize);

    // The log file sits beside the executable, or in the user's state folder when the
    // program's folder cannot be written (an installed program).
    m_logFilePath = DefaultLogFilePath(QCoreApplication::applicationFilePath().toStdString());
    FieldsToControls();
    m_readSettingsButton->setFocus();
}

QWidget* CSondrelDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

QString CSondrelDlg::AppString(int id) const {
    return m_shell.loadString ? QString::fromStdString(m_shell.loadString(id)) : QString();
}

// ---------------------------------------------------------------------------
// Field exchange

QLineEdit* CSondrelDlg::EditOf(const ParameterDescriptor& row) const {
    return qobject_cast<QLineEdit*>(Control(row.dialogControl));
}

void CSondrelDlg::FieldsToControls() {
    for (const ParameterDescriptor& row : ParameterTable()) {
        EditOf(row)->setText(row.number != nullptr ? Number(m_fields.*row.number)
                                                   : QString::fromStdString(m_fields.*row.text));
    }
    m_logFileEdit->setText(QString::fromStdString(m_logFilePath));
    m_writeLogFileCheck->setChecked(m_writeLogFile != 0);
}

bool CSondrelDlg::ReadNumber(QLineEdit* edit, std::int32_t* value) {
    if (ParseInteger(edit->text(), value)) return true;
    m_showingFieldMessage = true;
    ShowMessage(QStringLiteral("Brimlock"), QString::fromStdString(LoadAppString(kIdsParseInteger)),
                QMessageBox::Warning);
    m_showingFieldMessage = false;
    m_pendingKillFocusId = -1;  // the focus comes back to this edit; nothing else to check
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return false;
}

bool CSondrelDlg::ControlsToFields() {
    // The numbers first, then the texts, each in the table's order.
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.number != nullptr && !ReadNumber(EditOf(row), &(m_fields.*row.number)))
            return false;
    }
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.text != nullptr) m_fields.*row.text = EditOf(row)->text().toStdString();
    }
    m_logFilePath = m_logFileEdit->text().toStdString();
    m_writeLogFile = m_writeLogFileCheck->isChecked() ? 1 : 0;
    return true;
}

void CSondrelDlg::UpdateIntervalLabel() {
    QString text;
    if (AnalysisIntervalFits32Bits(m_fields.analysisDigit)) {
        text =
            QString::asprintf("Analysis interval: 2^%d samples =>\n%.2f ms", m_fields.analysisDigit,
                              AnalysisIntervalMs(m_fields.analysisDigit, m_fields.sampleRate));
    } else {
        // 2^digit samples do not fit 32 bits: no length in milliseconds to show.
        text = QString::asprintf("Analysis interval: 2^%d samples =>\ntoo long",
                                 m_fields.analysisDigit);
    }
    m_intervalLabel->setText(text);
}

void CSondrelDlg::UpdateRecalcLabel() {
    m_recalcLabel->setText(
        QString::asprintf("On every %d analysis interval", m_fields.powerRecalcRate));
}

// ---------------------------------------------------------------------------
// Validation on leaving an edit

bool CSondrelDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_showingFieldMessage) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        // A popup (menu) borrows the focus and gives it back; that is no leaving.
        if (focus->reason() != Qt::PopupFocusReason) {
            bool ok = false;
            const int id = watched->objectName().toInt(&ok);
            if (ok) {
                // Validated from the event loop, never inside the focus change itself;
                // a button or the trackbar runs it first, before its own action.
                m_pendingKillFocusId = id;
                QTimer::singleShot(0, this, [this] { RunPendingValidation(); });
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CSondrelDlg::RunPendingValidation() {
    const int id = m_pendingKillFocusId;
    m_pendingKillFocusId = -1;
    if (id == -1 || !isVisible()) return true;
    return OnEditKillFocus(id);
}

bool CSondrelDlg::OnEditKillFocus(int id) {
    if (!ControlsToFields()) return false;
    const ParameterDescriptor* row = nullptr;
    for (const ParameterDescriptor& r : ParameterTable()) {
        if (r.dialogControl == id && r.number != nullptr) row = &r;
    }
    if (row == nullptr) return true;
    // The value is kept by the row's rule (its range, or at or below half the sample
    // rate), and a new sample rate can move the low frequency too.
    const DetectorParameters before = m_fields;
    KeepEditedNumber(m_fields, *row);
    if (!(m_fields == before)) FieldsToControls();
    switch (row->id) {
        case ParameterId::SampleRate:
        case ParameterId::AnalysisDigit:
            UpdateIntervalLabel();
            break;
        case ParameterId::PowerRecalcRate:
            UpdateRecalcLabel();
            break;
        case ParameterId::Threshold:
            // Changed or not, the trackbar and the preview follow the threshold.
            ApplyThresholdToTrackbar();
            ShowThresholdWhatIf();
            break;
        default:
            break;
    }
    return true;
}

void CSondrelDlg::ApplyThresholdToTrackbar() {
    m_trackbar->setValue(
        std::clamp(m_fields.threshold, m_trackbar->minimum(), m_trackbar->maximum()));
    m_preview->SetThreshold(static_cast<unsigned>(std::clamp(m_fields.threshold, 0, 100)));
}

// ---------------------------------------------------------------------------
// Trackbar

void CSondrelDlg::OnTrackbarAction(int action) {
    // An edit left for the trackbar is checked first (its threshold may move the
    // thumb); if that had to complain, the action is dropped.
    if (!RunPendingValidation()) {
        m_trackbar->setSliderPosition(m_trackbar->value());
        return;
    }
    // The slider has already moved its position for this action; the rule works from
    // the value before it, so one key press is one step.
    const int current = m_trackbar->value();
    int position = current;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            position = current - m_trackbar->singleStep();
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            position = current + m_trackbar->singleStep();
            break;
        case QAbstractSlider::SliderPageStepSub:
            position = current - m_trackbar->pageStep();
            break;
        case QAbstractSlider::SliderPageStepAdd:
            position = current + m_trackbar->pageStep();
            break;
        case QAbstractSlider::SliderToMinimum:
            position = m_trackbar->minimum();
            break;
        case QAbstractSlider::SliderToMaximum:
            position = m_trackbar->maximum();
            break;
        default:  // dragging and everything else: where the thumb is now
            position = m_trackbar->sliderPosition();
            break;
    }
    position = std::clamp(position, m_trackbar->minimum(), m_trackbar->maximum());
    m_trackbar->setSliderPosition(position);
    m_fields.threshold = position;
    m_preview->SetThreshold(static_cast<unsigned>(position));
    FieldsToControls();
    ShowThresholdWhatIf();
}

// ---------------------------------------------------------------------------
// Window behaviour

void CSondrelDlg::ShowMessage(const QString& caption, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void CSondrelDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses a focused button and does nothing anywhere else.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget());
                button && button->isEnabled()) {
                button->click();
            }
            event->accept();
            return;
        case Qt::Key_F1:
        case Qt::Key_Help:
            event->accept();  // no help
            return;
        default:
            QDialog::keyPressEvent(event);  // Escape ends the dialog as a cancel
    }
}

void CSondrelDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window system's own menu takes no items here, so the About entry lives in
    // the dialog's context menu (right click, Shift+F10, the Menu key).
    if (AppString(kAboutMenuString).isEmpty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    RunContextMenu(&menu, event->globalPos());
}

void CSondrelDlg::RunContextMenu(QMenu* menu, const QPoint& globalPos) {
    const QString text = AppString(kAboutMenuString);
    QAction* about = nullptr;
    if (!text.isEmpty()) {
        if (!menu->isEmpty()) menu->addSeparator();
        about = menu->addAction(text);
    }
    QAction* chosen = menu->exec(globalPos);
    if (chosen != nullptr && chosen == about && m_shell.showAbout) m_shell.showAbout(this);
}

void CSondrelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_initialWindowSize.isValid() || m_preview == nullptr) return;
    const QSize growth = event->size() - m_initialWindowSize;
    m_preview->resize(m_initialPreviewSize + growth.expandedTo(QSize(0, 0)));
}

void CSondrelDlg::accept() {
    // Enter (the dialog's OK) never closes it.
}

void CSondrelDlg::reject() {
    m_pendingKillFocusId = -1;
    QDialog::reject();
    ShutDown();
}

void CSondrelDlg::ShutDown() {
    m_detector->StopCapture();  // harmless when not capturing
    if (m_replay) m_replay->Stop();
    if (m_listener) m_listener->Stop();
    m_detector->RemoveSample(m_sampleId);
}
