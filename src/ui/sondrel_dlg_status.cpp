// CSondrelDlg beside the template's controls: the status line under the graph with the
// run's figures and messages (capture failures, the log file, the settings file, the
// threshold what-if) and the pickers for the device and the sample.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <system_error>

#include "registry/registry_path.h"
#include "ui/dialog_template.h"
#include "ui/input_pickers.h"
#include "ui/label_scores.h"
#include "ui/replay_panel.h"
#include "ui/run_status.h"
#include "ui/sondrel_dlg.h"
#include "ui/status_line.h"

namespace {

// The posted event that tells the dialog's thread that the capture thread's read step
// failed; it carries the failing code and the run it belongs to.
class CCaptureFailureEvent : public QEvent {
public:
    CCaptureFailureEvent(HRESULT code, std::uint32_t run)
        : QEvent(CSondrelDlg::kCaptureFailureEvent), m_code(code), m_run(run) {}
    HRESULT m_code;
    std::uint32_t m_run;
};

// Dialog units between the graph and the status line, and below the status line.
constexpr int kStatusGapDu = 3;
constexpr int kStatusBottomDu = 4;

// Bottom edge of the graph in the template, in dialog units.
int PreviewBottomDu() {
    for (const DialogItem& item : MainDialogItems()) {
        if (item.id == dialog_ids::kPreview) return item.y + item.cy;
    }
    return kDialogHeightDu;
}

QString RegistryFileName() {
    return QString::fromStdString(GetRegistryFilePath().string());
}

constexpr char kPickedNote[] =
    "Device and sample come from the settings file unless picked with the buttons left of "
    "them.";

}  // namespace

void CSondrelDlg::BuildStatusAndPickers() {
    m_pickers = new CInputPickers(this, m_units, m_writeSettingsButton);
    m_pickers->deviceNames = [this] { return m_detector->DeviceNames(); };
    m_pickers->currentDevice = [this] { return m_fields.deviceName; };
    m_pickers->onDevicePicked = [this](const std::string& device) { OnPickDevice(device); };
    m_pickers->onBrowseSample = [this] { OnBrowseSample(); };

    // The replay and events panel sits at the bottom, the status line above it.
    BuildReplayPanel();
    BuildLabelStrip();
    const int panelHeight = m_replayPanel->height() + m_units.ToPixelsY(kStatusGapDu);
    m_statusLine = new CStatusLine(this, m_units.ToPixelsX(7),
                                   m_units.ToPixelsY(kStatusBottomDu) + panelHeight);
    // The template's controls keep their places; the dialog grows by the labels strip,
    // the status line and the panel.
    resize(width(), m_units.ToPixelsY(PreviewBottomDu() + kStatusGapDu) + LabelStripHeight() +
                        m_statusLine->RowsHeight() + panelHeight +
                        m_units.ToPixelsY(kStatusBottomDu));
    m_statusLine->FollowParent();
    m_replayPanel->FollowParent();
    m_runStatus = new CRunStatus(
        m_statusLine, [this] { return m_detector->LostPeriods(); }, this);
}

void CSondrelDlg::BeginRunStatus() {
    ++m_runSerial;
    m_logFailureShown = false;
    m_runStatus->ShowMessage(QString());
}

void CSondrelDlg::OnCaptureFailed(HRESULT code) {
    QCoreApplication::postEvent(this, new CCaptureFailureEvent(code, m_runSerial.load()));
}

bool CSondrelDlg::HandleStatusEvent(QEvent* event) {
    if (event->type() != kCaptureFailureEvent) return false;
    const auto* failure = static_cast<const CCaptureFailureEvent*>(event);
    // A run that was stopped (or followed by another) since needs nothing more.
    if (failure->m_run != m_runSerial.load() || !m_runStatus->Running()) return true;
    OnStop();
    m_runStatus->ShowMessage(
        QStringLiteral("Detection stopped: capture failed (error 0x%1): the sound server or the "
                       "capture device is gone.")
            .arg(static_cast<std::uint32_t>(failure->m_code), 8, 16, QLatin1Char('0')));
    return true;
}

void CSondrelDlg::NoteLogFailure(int error) {
    if (m_logFailureShown) return;
    m_logFailureShown = true;
    m_logFailureText =
        QStringLiteral("Cannot write the log file %1: %2. Detections go unlogged while it cannot.")
            .arg(QString::fromStdString(m_logFilePath),
                 error != 0 ? QString::fromStdString(std::generic_category().message(error))
                            : QStringLiteral("reason unknown"));
    m_runStatus->ShowMessage(m_logFailureText);
}

void CSondrelDlg::NoteLogWritten() {
    if (!m_logFailureShown) return;
    // The log takes entries again: its trouble leaves the message row (unless another
    // message has replaced it since), and a new failure is told again.
    m_logFailureShown = false;
    if (m_statusLine->Message() == m_logFailureText) m_runStatus->ShowMessage(QString());
}

void CSondrelDlg::ShowThresholdWhatIf() {
    // After a labelled replay the scores at the threshold say more than the count.
    if (m_labelScores->Scored() && !m_runStatus->Running()) {
        m_runStatus->ShowMessage(LabelScoresText());
        return;
    }
    m_runStatus->ShowWhatIf(m_fields.threshold);
}

void CSondrelDlg::ShowSettingsRead(const std::string& failure) {
    if (failure.empty()) {
        m_runStatus->ShowMessage(
            QStringLiteral("Settings read from %1. %2").arg(RegistryFileName(), kPickedNote));
        return;
    }
    // A malformed file's cause names the file and the line; others get the file here.
    QString cause = QString::fromStdString(failure);
    if (!cause.startsWith(RegistryFileName())) cause = RegistryFileName() + ": " + cause;
    m_runStatus->ShowMessage(QStringLiteral("Read Settings failed: %1.").arg(cause));
}

void CSondrelDlg::ShowSettingsWritten(const std::string& failure) {
    if (failure.empty()) {
        m_runStatus->ShowMessage(QStringLiteral("Write Settings stored the six numbers in %1. %2")
                                     .arg(RegistryFileName(), kPickedNote));
        return;
    }
    m_runStatus->ShowMessage(
        QStringLiteral("Write Settings failed: %1.").arg(QString::fromStdString(failure)));
}

void CSondrelDlg::OnPickDevice(const std::string& device) {
    // Only this field changes: an edit still being typed in keeps its text.
    m_fields.deviceName = device;
    m_deviceNameEdit->setText(QString::fromStdString(device));
    m_runStatus->ShowMessage(
        QStringLiteral("Device \"%1\" picked. Read Settings takes the settings file's again; "
                       "Write Settings does not store it.")
            .arg(QString::fromStdString(device)));
}

void CSondrelDlg::OnBrowseSample() {
    const QString current = QString::fromStdString(m_fields.samplePath);
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const std::optional<QString> chosen = ChooseSampleFile(folder);
    if (!chosen) return;
    m_fields.samplePath = chosen->toStdString();
    m_sampleEdit->setText(*chosen);
    m_runStatus->ShowMessage(
        QStringLiteral("Sample %1 picked. Read Settings takes the settings file's again; Write "
                       "Settings does not store it.")
            .arg(*chosen));
}

std::optional<QString> CSondrelDlg::ChooseSampleFile(const QString& folder) {
    QFileDialog dialog(this, QStringLiteral("Choose Sample File"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("WAVE Files (*.wav *.wave *.WAV)"), QStringLiteral("All Files (*)")});
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}
