// CSondrelDlg: Start and Stop, Read and Write Settings, the detection log and the
// reports that arrive from the capture thread.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cerrno>

#include "preview/columns_per_interval.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "ui/input_pickers.h"
#include "ui/replay_panel.h"
#include "ui/run_events.h"
#include "ui/run_status.h"
#include "ui/sondrel_dlg.h"
#include "workflow/app_strings.h"
#include "workflow/detection_run.h"
#include "workflow/settings_store.h"

namespace {

namespace ids = dialog_ids;

// The posted event that carries one report; it owns the report, so a report whose
// receiver is gone is deleted together with the event. m_run: the run it belongs to.
class CDetectionReportEvent : public QEvent {
public:
    CDetectionReportEvent(int sampleIndex, std::unique_ptr<DetectionReport> report,
                          std::uint32_t run)
        : QEvent(CSondrelDlg::kDetectionReportEvent),
          m_sampleIndex(sampleIndex),
          m_report(std::move(report)),
          m_run(run) {}
    int m_sampleIndex;
    std::unique_ptr<DetectionReport> m_report;
    std::uint32_t m_run;
};

// Id in the shell's string table.
constexpr int kStartErrorString = kIdsStartError;

}  // namespace

// ---------------------------------------------------------------------------
// Start, Stop, settings

void CSondrelDlg::OnStart() {
    if (!RunPendingValidation()) return;
    BeginRunStatus();
    const QString caption = AppString(kStartErrorString);
    m_preview->EndPostDetectionRun();
    if (m_replayPanel->RecordingInput()) {
        StartReplay(caption);
        return;
    }
    const RunSetup setup =
        PrepareDetectionRun(*m_detector, m_fields, RunInput::CaptureDevice, &m_sampleId);
    if (setup != RunSetup::Ready) {
        ShowMessage(caption, AppString(RunSetupMessageId(setup)), QMessageBox::NoIcon);
        return;
    }

    // A log file that cannot be opened is passed over: logging never stops detection.
    // Once the file opened, the header counts as written even when its write failed,
    // so no entry of this run brings a second header.
    bool logOpened = false;
    const bool logWritten =
        m_writeLogFile != 0 && AppendLogHeader(m_logFilePath, m_fields, {}, &logOpened);
    m_logHeaderWritten = logOpened;
    if (m_writeLogFile != 0 && !logWritten) NoteLogFailure(errno);

    BeginDeviceRunEvents();
    const RunSetup started = StartDetectionRun(*m_detector, RunInput::CaptureDevice);
    if (started != RunSetup::Ready) {
        EndRunEvents(0.0);
        ShowMessage(caption, AppString(RunSetupMessageId(started)), QMessageBox::NoIcon);
        return;
    }
    EnterDetectingState(m_fields.deviceName);
}

void CSondrelDlg::EnterDetectingState(const std::string& device) {
    m_preview->SetThresholdLineShown(false);
    EnableParameterControls(false);
    m_stopButton->setEnabled(true);
    m_stopButton->setFocus();
    m_runStatus->BeginRun(device, m_fields.sampleRate, m_fields.samplesPerPixel,
                          m_fields.threshold);
}

void CSondrelDlg::OnStop() {
    m_detector->StopCapture();
    StopReplay();
    EndRunEvents(-1.0);
    EnableParameterControls(true);
    m_startButton->setEnabled(true);
    m_stopButton->setEnabled(false);
    m_preview->SetThresholdLineShown(true);
    m_startButton->setFocus();
    m_runStatus->EndRun();
}

void CSondrelDlg::EnableParameterControls(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_startButton, m_readSettingsButton,
                                                      m_writeSettingsButton}) {
        w->setEnabled(enabled);
    }
    // The edits of the number rows and the threshold's trackbar, in the tab order: an
    // edit that has the focus hands it on along that order as it is disabled. (The
    // text rows' edits are read-only; their pickers follow below.)
    for (const int id : MainDialogTabOrder()) {
        bool parameterControl = id == ids::kTrackbar;
        for (const ParameterDescriptor& row : ParameterTable()) {
            if (row.number != nullptr && row.dialogControl == id) parameterControl = true;
        }
        if (parameterControl) Control(id)->setEnabled(enabled);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_browseButton, m_writeLogFileCheck}) {
        w->setEnabled(enabled);
    }
    m_pickers->SetEnabled(enabled);
}

void CSondrelDlg::OnReadSettings() {
    if (!RunPendingValidation()) return;
    m_startButton->setEnabled(false);
    std::string cause;
    const std::optional<WaveSettings> settings = LoadSettings(&cause);
    if (!settings) {
        ShowSettingsRead(cause.empty() ? "the settings cannot be read" : cause);
        return;
    }
    m_startButton->setEnabled(true);
    // Every stored parameter comes from the settings; samples per pixel stays.
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.registryName == nullptr) continue;
        if (row.number != nullptr) {
            m_fields.*row.number = (*settings).*row.number;
        } else {
            m_fields.*row.text = (*settings).*row.text;
        }
    }
    FieldsToControls();

    // Columns one analysis interval spans, rounded up; kept only when at least 1.
    if (const std::optional<int> columns =
            ColumnsPerInterval(m_fields.analysisDigit, m_fields.samplesPerPixel))
        m_preview->SetPostIntervalColumns(*columns);
    UpdateIntervalLabel();
    UpdateRecalcLabel();
    ApplyThresholdToTrackbar();
    ShowSettingsRead("");
}

void CSondrelDlg::OnWriteSettings() {
    if (!RunPendingValidation()) return;
    m_startButton->setEnabled(false);
    RegistryKey key;
    if (!OpenSettingsForWrite(key)) {
        ShowSettingsWritten(key.ErrorMessage().empty() ? "the settings key cannot be opened"
                                                       : key.ErrorMessage());
        return;
    }
    ControlsToFields();
    WriteSettingsValues(key, m_fields);
    // A failed single write leaves its cause as the key's last failure.
    ShowSettingsWritten(key.ErrorMessage());
}

// ---------------------------------------------------------------------------
// Detection log

void CSondrelDlg::WriteLogHeader(std::FILE* file, bool hadContent) {
    m_logHeaderWritten = true;
    WriteLogHeaderLines(file, hadContent, m_fields);
}

void CSondrelDlg::PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) {
    QCoreApplication::postEvent(
        this, new CDetectionReportEvent(sampleIndex, std::move(report), m_runSerial.load()));
}

void CSondrelDlg::OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) {
    m_runEvents->OnCapturedAudio(data, bytes);
}

void CSondrelDlg::customEvent(QEvent* event) {
    if (event->type() == kDetectionReportEvent) {
        auto* reportEvent = static_cast<CDetectionReportEvent*>(event);
        // The figures count the current run only; every report is drawn and logged.
        if (reportEvent->m_report && reportEvent->m_run == m_runSerial.load()) {
            const DetectionReport& report = *reportEvent->m_report;
            m_runStatus->AddReport(report, report.detected != 0 ? m_clock() : LocalTimestamp{});
        }
        if (!reportEvent->m_report) return;
        HandleReport(*reportEvent->m_report);
        // The run's events are made from the same reports, in the same order.
        if (reportEvent->m_run == m_runSerial.load())
            m_runEvents->Add(reportEvent->m_sampleIndex, std::move(reportEvent->m_report));
        return;
    }
    if (HandleStatusEvent(event) || HandleReplayEvent(event)) return;
    QDialog::customEvent(event);
}

void CSondrelDlg::OnDetectionReport(int /*sampleIndex*/, std::unique_ptr<DetectionReport> report) {
    if (report) HandleReport(*report);
}

void CSondrelDlg::HandleReport(const DetectionReport& r) {
    const DetectionReport* report = &r;
    m_preview->AddColumn(report->detected, report->weak, report->minSimilarity,
                         report->maxSimilarity);
    if (m_writeLogFile == 0 || report->detected == 0) return;
    bool hadContent = false;
    if (!m_logHeaderWritten) hadContent = LogFileHasContent(m_logFilePath);
    std::FILE* file = OpenLogFile(m_logFilePath, "a+b");
    if (file == nullptr) {
        NoteLogFailure(errno);
        return;
    }
    if (!m_logHeaderWritten) WriteLogHeader(file, hadContent);
    WriteLogEntry(file, report->maxSimilarity, m_clock());
    if (CloseLogFile(file)) {
        NoteLogWritten();
    } else {
        NoteLogFailure(errno);
    }
}

void CSondrelDlg::OnBrowse() {
    if (!RunPendingValidation()) return;
    const QString path = QString::fromStdString(m_logFilePath);
    QString name = QStringLiteral(".log");
    QString folder;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        name = path.mid(slash + 1);
        folder = path.left(slash);
    }
    const std::optional<QString> chosen = ChooseLogFile(name, folder);
    if (!chosen) return;
    m_logFilePath = chosen->toStdString();
    FieldsToControls();
}

void CSondrelDlg::OnWriteLogFileClicked() {
    if (!RunPendingValidation()) {
        // The box took the click: show the choice the fields still hold.
        m_writeLogFileCheck->setChecked(m_writeLogFile != 0);
        return;
    }
    ControlsToFields();
}

std::optional<QString> CSondrelDlg::ChooseLogFile(const QString& proposedName,
                                                  const QString& folder) {
    QFileDialog dialog(this, QStringLiteral("Choose Log File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Log Files (*.log)"));
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}
