#pragma once
// The program's main window: parameter fields with their validation, Read and Write
// Settings, Start and Stop of detection, the correlation preview and the detection
// log. It owns one detector and one preview for its whole life and receives the
// detector's reports as posted events (type 1124), handled in posting order, and a
// failure of capture as event 1125. Beside the template's controls it has a status
// line under the graph, two pickers, for the device and for the sample, and under the
// status line the replay and events panel: a recording replayed as the input (event
// 1126 tells its end) and the events of the current or last run. A replayed recording's
// labels show on a strip under the graph and score its runs in the status line.
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result_codes.h"
#include "capture/capture_system.h"
#include "detector/detector_parameters.h"
#include "detector/report_receiver.h"
#include "detector/signal_detector.h"
#include "ui/dialog_units.h"
#include "workflow/detection_log.h"
#include "workflow/parameter_table.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QSlider;
class QWidget;
class CClipListener;
class CCorrelationPreview;
class IAudioPlayback;
class CInputPickers;
class CLabelScores;
class CLabelStrip;
class CReplayPanel;
class CReplayRun;
class CRunEvents;
class CRunStatus;
class CStatusLine;

// What the application shell lends the dialog: its string table (ids 101, 104..108),
// the About box and the program's icon. They live above this layer.
struct DialogShell {
    std::function<std::string(int id)> loadString;  // "" for an unknown id
    std::function<void(QWidget* owner)> showAbout;  // opens the About box modally
    QIcon icon;                                     // window icon
};

class CSondrelDlg : public QDialog, public IReportReceiver {
    Q_OBJECT
public:
    // Event type that carries one detection report from the capture thread: 1124, the
    // number of the window message it stands for (WM_USER + 100).
    static constexpr QEvent::Type kDetectionReportEvent = static_cast<QEvent::Type>(1124);
    static_assert(kDetectionReportEvent > QEvent::User && kDetectionReportEvent < QEvent::MaxUser);
    // Event type that tells the dialog's thread that capture failed (the next number).
    static constexpr QEvent::Type kCaptureFailureEvent = static_cast<QEvent::Type>(1125);
    // Event type that tells the dialog's thread that a replayed recording has been
    // analysed to its end (posted after its last report).
    static constexpr QEvent::Type kReplayEndedEvent = static_cast<QEvent::Type>(1126);

    // Builds the controls from the dialog template, the detector over captureSystem
    // (null: no devices, so Start always fails with "Can not find specified device.")
    // and the preview, then initialises them as the dialog does when it opens.
    explicit CSondrelDlg(std::shared_ptr<ICaptureSystem> captureSystem, DialogShell shell = {},
                         QWidget* parent = nullptr);
    // Stops capture (the capture thread is joined) and unloads the sample.
    ~CSondrelDlg() override;

    // Capture thread: posts the report to this dialog's thread. The event owns the
    // report, so a report still queued when the dialog goes is deleted with it.
    void PostReport(int sampleIndex, std::unique_ptr<DetectionReport> report) override;
    // Capture thread: posts the failure to this dialog's thread, which then stops the
    // run as Stop does and says why in the status line.
    void OnCaptureFailed(HRESULT code) override;
    // Capture thread: a block of a live run's audio, kept for its events' clips (appended
    // to what was allocated at Start; nothing is allocated here).
    void OnCapturedAudio(const std::uint8_t* data, std::int32_t bytes) override;

    // Writes every field into its control.
    void FieldsToControls();
    // Reads the controls back into the fields (see the .cpp for the order). False
    // when a number edit does not begin with an integer: "Please enter an integer." is
    // shown, that edit gets the focus with its text selected, the rest is not read.
    bool ControlsToFields();
    // Label 1014: the interval 2^digit samples in milliseconds at the sample rate.
    void UpdateIntervalLabel();
    // Label 1015: "On every %d analysis interval".
    void UpdateRecalcLabel();

    // Button handlers.
    void OnStart();
    void OnStop();
    void OnReadSettings();
    void OnWriteSettings();
    void OnBrowse();
    // "Write log file" check box: reads every field back, so m_writeLogFile follows it.
    void OnWriteLogFileClicked();
    // Per-field validation when edit `id` (1001, 1007..1012) loses the focus. False
    // when the field exchange found a text that is no integer.
    bool OnEditKillFocus(int id);
    // Trackbar action (QAbstractSlider::SliderAction): new threshold from it.
    void OnTrackbarAction(int action);
    // One report from the analysis: a preview column, and a log entry when detected.
    // sampleIndex is not used. A null report does nothing.
    void OnDetectionReport(int sampleIndex, std::unique_ptr<DetectionReport> report);

    // Log: writes the run header (sets m_logHeaderWritten first) into an open file.
    void WriteLogHeader(std::FILE* file, bool hadContent);

    // Input pickers: a device chosen from the capture system's list, and the sample
    // button (a WAVE file from a file dialog). Each fills its field until Read Settings.
    void OnPickDevice(const std::string& device);
    void OnBrowseSample();

    // Replay and events (under the status line): the recording chosen as the input
    // (also from the command line; Read Settings keeps it), the chooser's button, and
    // the events list's two saves. Each reports what went wrong in a message box.
    void SetRecordingInput(const QString& path);
    void OnChooseRecording();
    void OnSaveEvents();
    void OnSaveClip();
    // Listen: plays the selected event's clip (the stretch Save Clip writes) through the
    // sound output of the backend BRIMLOCK_CAPTURE names, made at the first Listen, or
    // through `playback` once it is set (tests set one).
    void OnListen();
    void SetPlayback(std::shared_ptr<IAudioPlayback> playback);
    // A clip is being played.
    bool Listening() const;
    // Labels: a label file for the chosen recording (the one beside it is read at each
    // replay), and the recommended threshold put into the Threshold field.
    void OnChooseLabels();
    void OnUseRecommended();
    const CLabelScores& LabelScores() const { return *m_labelScores; }
    CLabelStrip* LabelStrip() const { return m_labelStrip; }
    CReplayPanel& ReplayPanel() const { return *m_replayPanel; }
    const CRunEvents& RunEvents() const { return *m_runEvents; }
    // A recording is being replayed.
    bool Replaying() const { return m_replaying; }

    // The control with template id `id` (nullptr for an unknown id).
    QWidget* Control(int id) const;
    CCorrelationPreview* Preview() const { return m_preview; }
    // The dialog-unit mapping the controls were placed with.
    const CDialogUnits& Units() const { return m_units; }
    CSignalDetector& Detector() { return *m_detector; }
    // The status line under the graph, the run status it shows and the input pickers.
    CStatusLine* StatusLine() const { return m_statusLine; }
    CRunStatus& RunStatus() const { return *m_runStatus; }
    CInputPickers& Pickers() const { return *m_pickers; }

    // Fields, with the dialog's initial values.
    std::int32_t m_sampleId = -1;  // identifier of the loaded reference; -1 = none
    // The parameters' edits (1001, 1005 .. 1012; the threshold also trackbar 1013), one
    // member each as the parameter table lists them.
    DetectorParameters m_fields;
    std::int32_t m_writeLogFile = 1;  // check box 1018, 0 or 1
    bool m_logHeaderWritten = false;  // header of the current run is in the log
    std::string m_logFilePath;        // edit 1016 (UTF-8)

    // Local time source of log entries; tests replace it.
    std::function<LocalTimestamp()> m_clock = LocalTimestampNow;

protected:
    // Shows a message box with an OK button; tests override it to record the text.
    virtual void ShowMessage(const QString& caption, const QString& text, QMessageBox::Icon icon);
    // Asks for the log file (save dialog); nullopt on cancel. Tests override it.
    virtual std::optional<QString> ChooseLogFile(const QString& proposedName,
                                                 const QString& folder);
    // Asks for the sample, a WAVE file, starting in folder; nullopt on cancel. Tests
    // override it.
    virtual std::optional<QString> ChooseSampleFile(const QString& folder);

    // Asks for a recording to replay (any sound file), starting in folder; for where
    // to save the events' CSV (proposed name); for the folder of a clip. nullopt on
    // cancel. Tests override them.
    virtual std::optional<QString> ChooseRecordingFile(const QString& folder);
    virtual std::optional<QString> ChooseEventsFile(const QString& proposedName);
    virtual std::optional<QString> ChooseClipFolder(const QString& folder);
    // Asks for a label file, starting in folder; nullopt on cancel. Tests override it.
    virtual std::optional<QString> ChooseLabelsFile(const QString& folder);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Enter never closes the dialog.
    void accept() override;
    // Escape and the close box: the dialog ends, capture stops, the sample is unloaded.
    void reject() override;

private:
    void BuildControls();
    void InitDialog();
    // Enables the controls of the "ready/not ready" (false) or "detecting" (true) state.
    void EnableParameterControls(bool enabled);
    // Runs the validation of an edit that lost the focus and has not been checked yet.
    // False when it had to show a message (the pending action is then dropped).
    bool RunPendingValidation();
    // Adds the About entry (string 101, when the table has it) to menu, shows the menu
    // at globalPos and opens the About box when that entry is chosen.
    void RunContextMenu(QMenu* menu, const QPoint& globalPos);
    // A text of the shell's string table ("" without one).
    QString AppString(int id) const;
    // Reads one number edit; false (after the message) when it holds no integer.
    bool ReadNumber(QLineEdit* edit, std::int32_t* value);
    // The edit of a parameter table row.
    QLineEdit* EditOf(const ParameterDescriptor& row) const;
    // Moves the trackbar to the threshold and tells the preview.
    void ApplyThresholdToTrackbar();
    // Ends the run (joining the capture thread) and unloads the sample; safe to repeat.
    void ShutDown();
    // The preview and the log of one report (OnDetectionReport without the ownership).
    void HandleReport(const DetectionReport& report);

    // Replay: the panel and its hooks; Start with a recording as the input (after the
    // steps every Start takes first); the run's end; the events of a capture run.
    void BuildReplayPanel();
    void StartReplay(const QString& caption);
    // Ends a replay (joining its worker) and the run's events; harmless without one.
    void StopReplay();
    bool HandleReplayEvent(QEvent* event);
    void BeginDeviceRunEvents();
    // The length of the reference the analysis uses in the current or last run, s (the
    // part a clip holds after the onset).
    double ClipReferenceSeconds() const;
    // The current run's events end (seconds of audio at the detection rate; negative:
    // as far as its reports reach).
    void EndRunEvents(double seconds);
    // Labels: the strip under the graph; those beside a recording about to be replayed
    // (seconds: its expected length); the ended run scored (events list, strip,
    // recommendation); the scores at the threshold field for the message row.
    void BuildLabelStrip();
    int LabelStripHeight() const;  // with its gap, pixels
    void LoadLabelsBeside(const std::string& recording, double seconds);
    void ForgetLabelScores();
    void ScoreLabelledRun();
    QString LabelScoresText() const;
    // Enters the detecting state after a successful start; device: what ran.
    void EnterDetectingState(const std::string& device);

    // Beside the template's controls: the status line below the graph (the dialog grows
    // by its height) and the input pickers after the last control in the tab order.
    void BuildStatusAndPickers();
    // A Start begins: reports and failures of earlier runs are told apart from now on,
    // and the log's trouble may be told again.
    void BeginRunStatus();
    // Handles the status line's own events (a capture failure); false for any other.
    bool HandleStatusEvent(QEvent* event);
    // Names the log file and the system's reason (an errno value) in the status line,
    // once per run until an entry reaches the log again.
    void NoteLogFailure(int error);
    // An entry reached the log: a failure told before is taken back.
    void NoteLogWritten();
    // The threshold was moved or edited: what the last run would have detected at it.
    void ShowThresholdWhatIf();
    // What Read Settings or Write Settings did, in the status line; failure: its cause
    // ("" on success).
    void ShowSettingsRead(const std::string& failure);
    void ShowSettingsWritten(const std::string& failure);

    DialogShell m_shell;
    CDialogUnits m_units{1, 1};
    std::unique_ptr<CSignalDetector> m_detector;
    CCorrelationPreview* m_preview = nullptr;  // child widget 1004
    QSize m_initialWindowSize;                 // size at start, also the minimum size
    QSize m_initialPreviewSize;                // preview size at start

    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_readSettingsButton = nullptr;
    QPushButton* m_writeSettingsButton = nullptr;
    QSlider* m_trackbar = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QLabel* m_recalcLabel = nullptr;
    QPushButton* m_browseButton = nullptr;
    QCheckBox* m_writeLogFileCheck = nullptr;
    QLineEdit* m_deviceNameEdit = nullptr;
    QLineEdit* m_sampleEdit = nullptr;
    QLineEdit* m_logFileEdit = nullptr;

    int m_pendingKillFocusId = -1;       // edit left but not yet validated; -1 = none
    bool m_showingFieldMessage = false;  // "Please enter an integer." is on screen

    CStatusLine* m_statusLine = nullptr;          // child widget under the graph
    CRunStatus* m_runStatus = nullptr;            // child object
    CInputPickers* m_pickers = nullptr;           // child object with its two buttons
    CReplayPanel* m_replayPanel = nullptr;        // child widget under the status line
    CLabelStrip* m_labelStrip = nullptr;          // child widget under the graph
    std::unique_ptr<CLabelScores> m_labelScores;  // the recording's labels, the run scored
    std::unique_ptr<CReplayRun> m_replay;         // the worker that replays a recording
    std::unique_ptr<CRunEvents> m_runEvents;      // the events of the current or last run
    std::unique_ptr<CClipListener> m_listener;    // plays an event's clip
    bool m_replaying = false;                     // the run's input is a recording
    double m_liveReferenceSeconds = 0.0;          // ClipReferenceSeconds of a live run
    // Numbers the Starts; the capture thread stamps its events with the number current
    // when its run began, so a late event of an earlier run is known for one.
    std::atomic<std::uint32_t> m_runSerial{0};
    bool m_logFailureShown = false;  // the log's trouble is told in this run
    QString m_logFailureText;        // how it was told
};
