// CSondrelDlg: a recording replayed as the run's input, and the events of the current
// or last run with their two saves (the reports' CSV, the selected event's clip) and
// the selected event's clip played through the sound output.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "outputs/clip_sink.h"
#include "ui/clip_listener.h"
#include "ui/correlation_preview.h"
#include "ui/input_pickers.h"
#include "ui/label_scores.h"
#include "ui/label_strip.h"
#include "ui/replay_panel.h"
#include "ui/replay_run.h"
#include "ui/run_events.h"
#include "ui/run_status.h"
#include "ui/sondrel_dlg.h"
#include "workflow/capture_backends.h"
#include "workflow/detection_log.h"

namespace {

// The posted event that tells the dialog's thread that a replay reached the end of its
// recording: the run it belongs to, the bytes of 16-bit audio at the detection rate it
// delivered, and why reading stopped early (empty when it did not).
class CReplayEndedEvent : public QEvent {
public:
    // Built on the replay's worker side and posted. Qt owns a posted event and deletes it after
    // handling, so an event still queued when the dialog is destroyed is not leaked.
    CReplayEndedEvent(std::uint32_t run, std::uint64_t bytes, std::string error)
        : QEvent(CSondrelDlg::kReplayEndedEvent),
          m_run(run),
          m_bytes(bytes),
          m_error(std::move(error)) {}
    // The run serial at Start. HandleReplayEvent ignores the event when this no longer equals
    // m_runSerial.
    std::uint32_t m_run;
    // Two bytes per sample, so bytes / 2 is the count of samples delivered.
    std::uint64_t m_bytes;
    std::string m_error;
};

// Panel placement in dialog units: the template's side margin, the space below the
// panel, and the events list's height.
constexpr int kPanelSideDu = 7;
constexpr int kPanelBottomDu = 4;
constexpr int kEventListDu = 56;

// Wall-clock milliseconds since the epoch, given to CRunEvents::Begin as the run's start.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// m_pickers must exist first, because the panel is given its sample button. The listener only
// receives a factory, so the sound output is created at the first Listen, not here.
void CSondrelDlg::BuildReplayPanel() {
    m_replay = std::make_unique<CReplayRun>();
    m_runEvents = std::make_unique<CRunEvents>();
    m_replayPanel =
        new CReplayPanel(this, m_units.ToPixelsX(kPanelSideDu), m_units.ToPixelsY(kPanelBottomDu),
                         m_units.ToPixelsY(kEventListDu), m_pickers->SampleButton());
    m_replayPanel->onChooseRecording = [this] { OnChooseRecording(); };
    m_replayPanel->onSaveEvents = [this] { OnSaveEvents(); };
    m_replayPanel->onSaveClip = [this] { OnSaveClip(); };
    m_listener = std::make_unique<CClipListener>(
        [](std::string* error) { return CreateAudioPlaybackFromEnvironment(error); });
    m_replayPanel->onListen = [this] { OnListen(); };
    // Called with the index of each new event. It appends a row of the event's time, onset, peak
    // and reference texts, in the order the events arrive.
    m_runEvents->onEvent = [this](std::size_t i) {
        const CRunEvents& events = *m_runEvents;
        m_replayPanel->AddEvent({Text(events.TimeText(i)), Text(events.OnsetText(i)),
                                 Text(events.PeakText(i)), Text(events.ReferenceText(i))});
    };
}

// Only the panel's recording changes; nothing starts until Start.
void CSondrelDlg::SetRecordingInput(const QString& path) {
    m_replayPanel->SetRecording(path);
}

// The dialog opens in the current recording's folder, or in its default directory when none is
// set. A cancel keeps the current recording.
void CSondrelDlg::OnChooseRecording() {
    if (!RunPendingValidation()) return;
    const QString current = m_replayPanel->Recording();
    const std::optional<QString> chosen =
        ChooseRecordingFile(current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    if (chosen) m_replayPanel->SetRecording(*chosen);
}

// Prepare reads the recording against the current fields, makes this dialog the receiver of its
// reports and fills source. On failure the message is shown and no state changes: no log header,
// no cleared events, no detecting state.
void CSondrelDlg::StartReplay(const QString& caption) {
    const QString recording = m_replayPanel->Recording();
    if (recording.isEmpty()) {
        ShowMessage(caption, QStringLiteral("Choose the recording to replay first."),
                    QMessageBox::NoIcon);
        return;
    }
    ScanSource source;
    std::string error;
    if (!m_replay->Prepare(recording.toStdString(), m_fields, this, &source, &error)) {
        ShowMessage(caption, Text(error), QMessageBox::NoIcon);
        return;
    }
    // The log's header names the recording as the run's input, as brimlock-scan's does.
    DetectorParameters logged = m_fields;
    logged.deviceName = source.parameters.deviceName;
    bool logOpened = false;
    const bool logWritten =
        m_writeLogFile != 0 && AppendLogHeader(m_logFilePath, logged, {}, &logOpened);
    m_logHeaderWritten = logOpened;
    // errno as left by the failed append is passed as the reason the status line gives.
    if (m_writeLogFile != 0 && !logWritten) NoteLogFailure(errno);

    m_listener->Stop();  // the run's own input, not an old clip, is what is heard now
    m_replayPanel->ClearEvents();
    m_replayPanel->SetClipsPossible(false);
    m_runEvents->Begin(source, NowMs());
    // The previous run's scores and marks are cleared before this recording's labels are loaded
    // against its expected length.
    ForgetLabelScores();
    LoadLabelsBeside(source.name, source.expectedSeconds);
    m_replaying = true;
    // The run number is captured by value when the replay starts, so its end event can be matched
    // against later Starts.
    const std::uint32_t run = m_runSerial.load();
    // The first argument is the opposite of the panel's as-fast-as-possible choice. The end
    // callback only posts an event, so the end is handled on the dialog's thread after the reports
    // posted before it.
    m_replay->Start(!m_replayPanel->AsFastAsPossible(), [this, run](std::uint64_t bytes,
                                                                    const std::string& readError) {
        QCoreApplication::postEvent(this, new CReplayEndedEvent(run, bytes, readError));
    });
    m_replayPanel->SetRunning(true);
    EnterDetectingState(source.parameters.deviceName);
}

void CSondrelDlg::StopReplay() {
    m_replay->Stop();
    m_replaying = false;
    m_replayPanel->SetRunning(false);
}

// A live run's source is named after the device and carries the current fields. It carries the
// first sample's path and start lag when a sample is loaded, and no reference otherwise.
void CSondrelDlg::BeginDeviceRunEvents() {
    ScanSource source;
    source.name = m_fields.deviceName;
    source.live = true;
    source.parameters = m_fields;
    if (m_detector->SampleCount() > 0)
        source.references.push_back({m_fields.samplePath, m_detector->Sample(0).m_startLag});
    m_listener->Stop();  // a clip played now would reach a microphone
    m_replayPanel->ClearEvents();
    m_runEvents->Begin(source, NowMs());
    // The last seconds of its audio are kept for clips; the analysis uses the reference's
    // first interval at most.
    const double interval =
        static_cast<double>(std::uint64_t{1} << std::clamp(m_fields.analysisDigit, 0, 62)) /
        std::max(m_fields.sampleRate, 1);
    // The reference length is the shorter of the sample and one interval: a 2.5 s sample with a 1
    // s interval gives 1 s. That much live audio is kept for clips.
    m_liveReferenceSeconds = std::min(CClipSink::SoundSeconds(m_fields.samplePath), interval);
    m_runEvents->KeepLiveAudio(m_liveReferenceSeconds);
    m_replayPanel->SetClipsPossible(m_runEvents->ClipsPossible());
    // A live run is no recording's: the labels stay for the next replay, off the strip.
    ForgetLabelScores();
    m_labelStrip->Clear();
}

// A run that is not open is left alone, so a second call does not end or score it again.
void CSondrelDlg::EndRunEvents(double seconds) {
    if (!m_runEvents->Open()) return;
    if (seconds < 0.0) {
        const DetectorParameters& p = m_runEvents->Source().parameters;
        // Without a known length, each report counts for samplesPerPixel samples: 500 reports at
        // 512 samples per pixel and 8000 Hz give 32 s.
        seconds = static_cast<double>(m_runEvents->ReportCount()) * p.samplesPerPixel /
                  std::max(p.sampleRate, 1);
    }
    m_runEvents->End(seconds);
    m_replayPanel->SetClipsPossible(m_runEvents->ClipsPossible());
    ScoreLabelledRun();
    if (m_labelScores->Scored()) m_runStatus->ShowMessage(LabelScoresText());
}

// A live run uses the length computed at its start; a replay uses the length its worker reports.
double CSondrelDlg::ClipReferenceSeconds() const {
    return m_runEvents->Source().live ? m_liveReferenceSeconds : m_replay->ReferenceSeconds();
}

// Every replay-ended event is consumed, returning true, even a stale one: one from an earlier run,
// or one arriving after Stop.
bool CSondrelDlg::HandleReplayEvent(QEvent* event) {
    if (event->type() != kReplayEndedEvent) return false;
    const auto* ended = static_cast<CReplayEndedEvent*>(event);
    // Every report of the replay was posted before this event, so all have been handled.
    if (!m_replaying || ended->m_run != m_runSerial.load()) return true;
    m_replay->Stop();
    // The worker is stopped before the events end. Byte count over 2 gives samples, then seconds:
    // 320000 bytes at 16000 Hz are 160000 samples, so 10 s. OnStop then leaves the detecting
    // state.
    EndRunEvents(static_cast<double>(ended->m_bytes / 2) / std::max(m_fields.sampleRate, 1));
    OnStop();
    const std::size_t events = m_runEvents->Events().size();
    QString message = QStringLiteral("Replay finished: %1 event%2.")
                          .arg(events)
                          .arg(events == 1 ? QString() : QStringLiteral("s"));
    // A read error replaces the event count in the message; the label scores are appended in
    // either case.
    if (!ended->m_error.empty())
        message = QStringLiteral("Replay stopped early: %1").arg(Text(ended->m_error));
    if (m_labelScores->Scored()) message += QLatin1Char(' ') + LabelScoresText();
    m_runStatus->ShowMessage(message);
    return true;
}

void CSondrelDlg::OnSaveEvents() {
    if (!RunPendingValidation()) return;
    // A replay proposes the recording's name with a .csv extension ("night.take1.wav" gives
    // "night.take1.csv"). A live run, or a run with no source name, proposes "events.csv".
    const QString source = Text(m_runEvents->Source().name);
    QString proposed = QStringLiteral("events.csv");
    if (!m_runEvents->Source().live && !source.isEmpty())
        proposed = QFileInfo(source).completeBaseName() + QStringLiteral(".csv");
    const std::optional<QString> path = ChooseEventsFile(proposed);
    if (!path) return;
    std::string error;
    if (!m_runEvents->SaveCsv(path->toStdString(), &error)) {
        ShowMessage(QStringLiteral("Save Events"), Text(error), QMessageBox::Warning);
        return;
    }
    m_runStatus->ShowMessage(QStringLiteral("Reports saved to %1.").arg(*path));
}

void CSondrelDlg::OnSaveClip() {
    if (!RunPendingValidation()) return;
    const int selected = m_replayPanel->SelectedEvent();
    // Nothing happens without a selected event or when the run kept no audio for clips.
    if (selected < 0 || !m_runEvents->ClipsPossible()) return;
    // A live run's source is a device: the folder dialog opens where it last was.
    const std::optional<QString> folder = ChooseClipFolder(
        m_runEvents->Source().live ? QString()
                                   : QFileInfo(Text(m_runEvents->Source().name)).absolutePath());
    if (!folder) return;
    std::string error;
    // The clip's reference length is the current run's, from ClipReferenceSeconds.
    if (!m_runEvents->SaveClip(static_cast<std::size_t>(selected), folder->toStdString(),
                               ClipReferenceSeconds(), &error)) {
        ShowMessage(QStringLiteral("Save Clip"), Text(error), QMessageBox::Warning);
        return;
    }
    m_runStatus->ShowMessage(QStringLiteral("Clip saved in %1.").arg(*folder));
}

void CSondrelDlg::OnListen() {
    if (!RunPendingValidation()) return;
    const int selected = m_replayPanel->SelectedEvent();
    // As in Save Clip, nothing happens without a selected event or without clip audio.
    if (selected < 0 || !m_runEvents->ClipsPossible()) return;
    if (m_runEvents->Source().live && m_runEvents->Open()) {
        // Played while capturing, the clip would reach the input and be detected again.
        ShowMessage(QStringLiteral("Listen"),
                    QStringLiteral("Stop the run first: a clip played while it captures would "
                                   "be heard by its input."),
                    QMessageBox::Information);
        return;
    }
    std::string error;
    if (!m_listener->Listen(*m_runEvents, static_cast<std::size_t>(selected),
                            ClipReferenceSeconds(), &error)) {
        ShowMessage(QStringLiteral("Listen"), Text(error), QMessageBox::Warning);
        return;
    }
    // The status line names the selected event by its time text.
    m_runStatus->ShowMessage(QStringLiteral("Playing the clip of the event at %1.")
                                 .arg(Text(m_runEvents->TimeText(selected))));
}

void CSondrelDlg::SetPlayback(std::shared_ptr<IAudioPlayback> playback) {
    m_listener->SetPlayback(std::move(playback));
}

bool CSondrelDlg::Listening() const {
    return m_listener->Playing();
}

// The filter lists common sound file extensions; "All files" lets any other file be chosen.
std::optional<QString> CSondrelDlg::ChooseRecordingFile(const QString& folder) {
    QFileDialog dialog(this, QStringLiteral("Choose Recording"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Sound files (*.wav *.w64 *.rf64 *.aif *.aiff *.caf *.flac *.ogg *.oga "
                        "*.opus *.mp3 *.au *.snd)"),
         QStringLiteral("All files (*)")});
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> CSondrelDlg::ChooseEventsFile(const QString& proposedName) {
    QFileDialog dialog(this, QStringLiteral("Save Events"));
    // With the default suffix, a name typed without an extension is saved as .csv. The proposed
    // name is preselected.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV Files (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> CSondrelDlg::ChooseClipFolder(const QString& folder) {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Save Clip In"), folder);
    // getExistingDirectory returns an empty string on cancel, which becomes nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}
