// CSondrelDlg: the labels of the replayed recording (beside it, or a file the operator
// opens) on the strip under the graph, the last run scored against them in the events
// list and the status line, and the recommended threshold put into the Threshold field.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>

#include "annotations/annotation_formats.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "ui/label_scores.h"
#include "ui/label_strip.h"
#include "ui/replay_panel.h"
#include "ui/run_events.h"
#include "ui/run_status.h"
#include "ui/sondrel_dlg.h"

namespace {

// The strip's place under the graph and its height, in dialog units.
constexpr int kStripGapDu = 2;
constexpr int kStripHeightDu = 9;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A measure as brimlock-scan's summary prints it: "-" when undefined.
QString Measure(const std::optional<double>& value, const char* format) {
    // The optional is tested first, so an undefined measure prints as "-" whatever the format. A
    // defined one is formatted with format into 64 bytes; for example 0.8 with "%.3f" gives
    // "0.800".
    if (!value) return QStringLiteral("-");
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return QString::fromLatin1(text);
}

// Whether a file of a label format lies beside the recording (X.txt, ...).
bool LabelsBeside(const std::string& recording) {
    // The recording's extension is dropped and each format's beside suffix is appended, so for
    // "/rec/a.wav" and a suffix ".txt" the candidate is "/rec/a.txt". Formats without a suffix are
    // skipped. The error_code overload makes an unreadable path count as absent instead of
    // throwing.
    std::filesystem::path stem(recording);
    stem.replace_extension();
    std::error_code ignored;
    for (const AnnotationFormat& format : AnnotationFormats()) {
        if (format.besideSuffix == nullptr) continue;
        if (std::filesystem::exists(stem.string() + format.besideSuffix, ignored)) return true;
    }
    return false;
}

}  // namespace

// m_replayPanel and m_preview must already exist: the strip is placed against the preview, and the
// panel's label buttons are hooked here. The scores object is made before the strip, and the
// strip's gap and height are converted from dialog units.
void CSondrelDlg::BuildLabelStrip() {
    m_labelScores = std::make_unique<CLabelScores>();
    m_labelStrip = new CLabelStrip(this, m_preview, m_units.ToPixelsY(kStripGapDu),
                                   m_units.ToPixelsY(kStripHeightDu));
    m_replayPanel->onChooseLabels = [this] { OnChooseLabels(); };
    m_replayPanel->onUseRecommended = [this] { OnUseRecommended(); };
}

// Gap and height are added in dialog units before the one conversion, so 2 + 9 = 11 units give the
// pixels the strip takes below the graph.
int CSondrelDlg::LabelStripHeight() const {
    return m_units.ToPixelsY(kStripGapDu + kStripHeightDu);
}

void CSondrelDlg::LoadLabelsBeside(const std::string& recording, double seconds) {
    // Labels the operator opened for this recording stay; any other recording's go.
    if (m_labelScores->Recording() != recording) {
        m_labelScores->Clear();
        std::string error;
        // Labels are looked for only when a label file lies beside the recording. A failed read is
        // told in the status line and leaves the scores cleared; without such a file the recording
        // simply has no labels.
        if (LabelsBeside(recording) && !m_labelScores->Load("auto", recording, &error))
            m_runStatus->ShowMessage(QStringLiteral("Labels not read: %1").arg(Text(error)));
    }
    // The strip is refreshed even when the labels were kept, so its time axis matches this
    // recording's expected length.
    m_labelStrip->SetAnnotations(m_labelScores->Annotations(), seconds);
}

void CSondrelDlg::ForgetLabelScores() {
    m_labelScores->Score(*m_runEvents);  // an open or unlabelled run is not scored
    // The last run's hit and false alarm marks leave the strip, and the recommendation button is
    // disabled until a run is scored again.
    m_labelStrip->SetEvents({}, {});
    m_replayPanel->SetRecommendationPossible(false);
}

// Nothing changes when Score refuses the run. Otherwise EventHits has one entry per event, in the
// order of Events(), so each event's position and its hit or false alarm mark go to the strip and
// to the panel row with the same index. The strip's length becomes the run's measured seconds.
void CSondrelDlg::ScoreLabelledRun() {
    if (!m_labelScores->Score(*m_runEvents)) return;
    const std::vector<bool>& hits = m_labelScores->EventHits();
    std::vector<double> positions;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        positions.push_back(m_runEvents->Events()[i].positionSeconds);
        m_replayPanel->SetEventMatch(
            static_cast<int>(i), hits[i] ? QStringLiteral("hit") : QStringLiteral("false alarm"));
    }
    m_labelStrip->SetAnnotations(m_labelScores->Annotations(), m_runEvents->Seconds());
    m_labelStrip->SetEvents(std::move(positions), hits);
    // Use Recommended is offered only when some threshold has a best F1.
    m_replayPanel->SetRecommendationPossible(m_labelScores->Recommendation().bestF1.has_value());
}

// The counts are taken at the Threshold field's current value, not at the threshold the run used.
// Undefined precision, recall or rate show as "-", and the margins print with their sign to four
// places.
QString CSondrelDlg::LabelScoresText() const {
    const int threshold = m_fields.threshold;
    const TuningScores s = m_labelScores->ScoresAt(threshold);
    QString text = QStringLiteral(
                       "At %1 %: TP %2, FP %3, FN %4, precision %5, recall %6, %7 false alarms "
                       "per hour.")
                       .arg(threshold)
                       .arg(s.truePositives)
                       .arg(s.falsePositives)
                       .arg(s.falseNegatives)
                       .arg(Measure(Precision(s), "%.3f"), Measure(Recall(s), "%.3f"),
                            Measure(FalseAlarmsPerHour(s), "%.2f"));
    const TuningRecommendation& r = m_labelScores->Recommendation();
    // Without a best F1 the text says no label was found at any threshold, and no range or margins
    // are given.
    if (!r.bestF1) return text + QStringLiteral(" No threshold finds a label: none recommended.");
    return text + QStringLiteral(
                      " Recommended %1 % (the middle of %2 to %3, the best F1); margin "
                      "%4 down, %5 up.")
                      .arg(*r.bestF1)
                      .arg(r.bestF1From)
                      .arg(r.bestF1To)
                      .arg(Measure(r.marginDown, "%+.4f"), Measure(r.marginUp, "%+.4f"));
}

// Labels need a chosen recording, and the file dialog opens in that recording's folder. When
// loading fails a warning is shown and the strip is left as it was. On success the strip shows the
// labels with no length yet (0.0) and without event marks.
void CSondrelDlg::OnChooseLabels() {
    if (!RunPendingValidation()) return;
    const QString recording = m_replayPanel->Recording();
    if (recording.isEmpty()) {
        ShowMessage(QStringLiteral("Labels"),
                    QStringLiteral("Choose the recording the labels are for first."),
                    QMessageBox::NoIcon);
        return;
    }
    const std::optional<QString> chosen = ChooseLabelsFile(QFileInfo(recording).absolutePath());
    if (!chosen) return;
    std::string error;
    if (!m_labelScores->Load(chosen->toStdString(), recording.toStdString(), &error)) {
        ShowMessage(QStringLiteral("Labels"), Text(error), QMessageBox::Warning);
        return;
    }
    m_labelStrip->SetAnnotations(m_labelScores->Annotations(), 0.0);
    m_labelStrip->SetEvents({}, {});
    m_replayPanel->SetRecommendationPossible(false);
    // An open run is not scored here; EndRunEvents scores it when the run ends. A closed run is
    // scored at once against the new labels.
    if (!m_runEvents->Open()) ScoreLabelledRun();
    if (m_labelScores->Scored()) {
        m_runStatus->ShowMessage(LabelScoresText());
        return;
    }
    // When nothing could be scored (no run yet, or one still open), the status line counts the
    // labels read and names the recording whose next replay uses them.
    m_runStatus->ShowMessage(
        QStringLiteral("%1 labels read from %2; the next replay of %3 is scored against them.")
            .arg(m_labelScores->Annotations().size())
            .arg(*chosen, QFileInfo(recording).fileName()));
}

void CSondrelDlg::OnUseRecommended() {
    if (!RunPendingValidation()) return;
    const std::optional<int> recommended = m_labelScores->Recommendation().bestF1;
    if (!m_labelScores->Scored() || !recommended) return;
    // Only the threshold changes, and only in the window: Write Settings stores it.
    m_fields.threshold = *recommended;
    // The edit is set as well as the field, so the next ControlsToFields reads back the same
    // value.
    qobject_cast<QLineEdit*>(Control(dialog_ids::kThreshold))
        ->setText(QString::number(*recommended));
    ApplyThresholdToTrackbar();
    ShowThresholdWhatIf();
}

// Both a cancel and an empty selection give nullopt. An empty folder leaves the dialog in its
// default directory.
std::optional<QString> CSondrelDlg::ChooseLabelsFile(const QString& folder) {
    QFileDialog dialog(this, QStringLiteral("Open Labels"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Label files (*.txt *.csv)"), QStringLiteral("All files (*)")});
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}
