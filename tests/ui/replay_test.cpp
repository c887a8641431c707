// Replay of a recording in the window: the run's events and reports, saved as CSV and
// as a clip, are those brimlock-scan gives for the same file with the same parameters,
// fast or at the pace of live capture; and the whole of it driven from the keyboard.
// With labels beside the recording or opened from a file, the run is scored as
// brimlock-scan --truth scores it, at any threshold, with its recommended threshold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "dialog_test_support.h"
#include "registry/registry_path.h"
#include "run_program.h"
#include "scan/onset.h"
#include "support/lcg_noise.h"
#include "ui/dialog_template.h"
#include "ui/input_pickers.h"
#include "ui/label_scores.h"
#include "ui/label_strip.h"
#include "ui/replay_panel.h"
#include "ui/run_events.h"
#include "ui/status_line.h"
#include "workflow/parameter_table.h"

namespace {

using ui_test::CTempFolder;
using ui_test::CTestDialog;
using ui_test::ReadFileBytes;
namespace ids = dialog_ids;
namespace fs = std::filesystem;

constexpr double kRecordingSeconds = 4.0;
// Where the reference sounds in the recording, s.
constexpr double kPlaces[] = {0.9, 2.6};

// The recording: low noise with the sweep (made at the recording's rate) at kPlaces, in
// every channel.
std::vector<std::int16_t> MakeRecording(unsigned rate, unsigned channels) {
    const std::vector<std::int16_t> sweep = ui_test::MakeSweep(rate, 0.75, 400.0, 2400.0);
    const auto count = static_cast<std::size_t>(kRecordingSeconds * rate);
    std::vector<std::int16_t> mono(count);
    CLcgNoise noise(7);
    for (std::int16_t& v : mono) v = static_cast<std::int16_t>(noise.NextUnit() * 600.0);
    for (const double place : kPlaces) {
        const auto first = static_cast<std::size_t>(place * rate);
        for (std::size_t i = 0; i < sweep.size() && first + i < count; ++i)
            mono[first + i] = static_cast<std::int16_t>(mono[first + i] / 2 + sweep[i]);
    }
    if (channels == 1) return mono;
    std::vector<std::int16_t> other(count);
    for (std::int16_t& v : other) v = static_cast<std::int16_t>(noise.NextUnit() * 9000.0);
    return wavtest::Interleave(mono, other);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_registry = m_dir.File("registry.reg");
        m_env = std::make_unique<ui_test::CScopedEnvironment>("BRIMLOCK_REGISTRY", m_registry);
        SetRegistryFilePath({});
        m_reference = m_dir.File("reference.wav");
        ASSERT_TRUE(wavtest::WriteFile(
            m_reference,
            wavtest::Pcm16Wav(8000, 1, ui_test::MakeSweep(8000, 0.75, 400.0, 2400.0))));
        ui_test::WriteFileBytes(m_registry, ui_test::WaveRegistryText("Sim Mic", m_reference));
        m_dlg = std::make_unique<CTestDialog>(ui_test::MakeSimulatedSystem());
        m_dlg->m_logFilePath = m_dir.File("detections.log");
        m_dlg->FieldsToControls();
    }

    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(m_dlg->Control(id)); }
    CReplayPanel& Panel() const { return m_dlg->ReplayPanel(); }

    // Writes the recording as a 16-bit WAV file named `name`.
    std::string WriteRecording(const std::string& name, unsigned rate, unsigned channels) {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(
            wavtest::WriteFile(path, wavtest::Pcm16Wav(rate, static_cast<std::uint16_t>(channels),
                                                       MakeRecording(rate, channels))));
        return path;
    }

    // Waits for the replay to reach the end of its recording.
    void WaitForTheEnd() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_dlg->Replaying(); }, 60000));
    }

    // brimlock-scan on the recording with the window's parameters: its CSV, its JSON event
    // lines and its clips (in folders of their own).
    ProgramResult Scan(const std::string& recording, const std::string& csv,
                       const std::string& clips) {
        std::vector<std::string> argv = {BRIMLOCK_SCAN_PATH, "--reference", m_reference};
        for (const ParameterDescriptor& row : ParameterTable()) {
            if (row.option == nullptr || row.number == nullptr) continue;
            argv.push_back(row.option);
            argv.push_back(std::to_string(m_dlg->m_fields.*row.number));
        }
        for (const char* option : {"--json", "--csv"}) argv.push_back(option);
        argv.push_back(csv);
        argv.push_back("--clips");
        argv.push_back(clips);
        argv.push_back(recording);
        return RunProgram(argv);
    }

    // The window's events against brimlock-scan's: the same count and, one by one, the
    // same onset (sample on the recording's clock).
    void ExpectTheScansEvents(const std::string& json) {
        const CRunEvents& events = m_dlg->RunEvents();
        std::vector<std::int64_t> scanned;
        const QRegularExpression onset(QStringLiteral("\"onset_sample\":(-?[0-9]+)"));
        for (auto it = onset.globalMatch(QString::fromStdString(json)); it.hasNext();) {
            scanned.push_back(it.next().captured(1).toLongLong());
        }
        ASSERT_EQ(events.Events().size(), scanned.size()) << json;
        for (std::size_t i = 0; i < scanned.size(); ++i) {
            const DetectionEvent& e = events.Events()[i];
            EXPECT_EQ(OnsetOf(e.onsetLag, events.Source().Rates(e.reference)).sourceSample,
                      scanned[i])
                << i;
        }
        EXPECT_EQ(Panel().EventList()->topLevelItemCount(),
                  static_cast<int>(events.Events().size()));
    }

    CTempFolder m_dir;
    std::string m_registry;
    std::string m_reference;
    std::unique_ptr<ui_test::CScopedEnvironment> m_env;
    std::unique_ptr<CTestDialog> m_dlg;
};

struct ReplayCase {
    const char* name;
    unsigned rate;      // the recording's own rate, Hz
    unsigned channels;  // the first is analysed
    bool fast;          // as fast as possible, else at the pace of capture
};

class ReplayTest : public ReplayFixture, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayTest, GivesTheEventsCsvAndClipsOfBrimlockScan) {
    const ReplayCase& c = GetParam();
    const std::string recording = WriteRecording("field.wav", c.rate, c.channels);
    Button(ids::kReadSettings)->click();
    m_dlg->m_nextRecording = QString::fromStdString(recording);
    Panel().ChooseButton()->click();
    ASSERT_TRUE(Panel().RecordingInput());
    Panel().FastCheck()->setChecked(c.fast);

    const auto started = std::chrono::steady_clock::now();
    Button(ids::kStart)->click();
    ASSERT_TRUE(m_dlg->m_messages.empty()) << m_dlg->m_messages.front().text.toStdString();
    EXPECT_TRUE(m_dlg->Replaying());
    EXPECT_FALSE(Button(ids::kStart)->isEnabled());
    EXPECT_TRUE(Button(ids::kStop)->isEnabled());
    WaitForTheEnd();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // At the pace of capture the last period is analysed once its audio would have
    // been captured.
    if (!c.fast) {
        EXPECT_GE(took, kRecordingSeconds - 0.3);
    }
    EXPECT_TRUE(Button(ids::kStart)->isEnabled());
    EXPECT_FALSE(Button(ids::kStop)->isEnabled());

    const std::string scanCsv = m_dir.File("scan.csv");
    const std::string scanClips = m_dir.File("scan-clips");
    const ProgramResult scan = Scan(recording, scanCsv, scanClips);
    ASSERT_EQ(scan.exitStatus, 0) << scan.err;
    ExpectTheScansEvents(scan.out);
    EXPECT_GE(m_dlg->RunEvents().Events().size(), std::size(kPlaces));

    // Save Events: the reports' CSV, byte for byte.
    const std::string uiCsv = m_dir.File("window.csv");
    m_dlg->m_nextEventsFile = QString::fromStdString(uiCsv);
    Panel().SaveEventsButton()->click();
    EXPECT_EQ(ReadFileBytes(uiCsv), ReadFileBytes(scanCsv));
    EXPECT_FALSE(ReadFileBytes(uiCsv).empty());

    // Save Clip: the selected event's clip, as brimlock-scan cut it.
    const std::string uiClips = m_dir.File("window-clips");
    Panel().EventList()->setCurrentItem(Panel().EventList()->topLevelItem(1));
    ASSERT_EQ(Panel().SelectedEvent(), 1);
    ASSERT_TRUE(Panel().SaveClipButton()->isEnabled());
    m_dlg->m_nextClipFolder = QString::fromStdString(uiClips);
    Panel().SaveClipButton()->click();
    const std::vector<std::string> saved = FilesIn(uiClips);
    const std::vector<std::string> all = FilesIn(scanClips);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(all.size(), m_dlg->RunEvents().Events().size());
    EXPECT_EQ(saved[0], all[1]);
    EXPECT_EQ(ReadFileBytes(uiClips + "/" + saved[0]), ReadFileBytes(scanClips + "/" + all[1]));
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReplayTest,
                         ::testing::Values(ReplayCase{"Mono8000Fast", 8000, 1, true},
                                           ReplayCase{"Stereo16000Fast", 16000, 2, true},
                                           ReplayCase{"Mono8000Paced", 8000, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys the focused widget gets, as a keyboard would send them.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

TEST_F(ReplayFixture, RunsFromTheKeyboardAlone) {
    const std::string recording = WriteRecording("keys.wav", 8000, 1);
    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    // The dialog opens with the focus on Read Settings.
    ASSERT_EQ(QApplication::focusWidget(), Button(ids::kReadSettings));
    Press(Qt::Key_Space);
    ASSERT_TRUE(Button(ids::kStart)->isEnabled());

    m_dlg->m_nextRecording = QString::fromStdString(recording);
    // A button's shortcut presses it as a click would look: the press shows briefly.
    Press(Qt::Key_H, Qt::AltModifier);  // Choose Recording...
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Panel().Recording().isEmpty(); }, 2000));
    EXPECT_EQ(Panel().Recording(), QString::fromStdString(recording));
    EXPECT_TRUE(Panel().RecordingInput());
    Press(Qt::Key_F, Qt::AltModifier);  // As fast as possible
    EXPECT_TRUE(QTest::qWaitFor([&] { return Panel().AsFastAsPossible(); }, 2000));

    // Back through the tab order to Start.
    for (int i = 0; i < 40 && QApplication::focusWidget() != Button(ids::kStart); ++i)
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), Button(ids::kStart));
    Press(Qt::Key_Space);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    WaitForTheEnd();
    ASSERT_GE(m_dlg->RunEvents().Events().size(), 1u);

    Press(Qt::Key_V, Qt::AltModifier);  // Events
    ASSERT_EQ(QApplication::focusWidget(), Panel().EventList());
    Press(Qt::Key_End);
    const int last = Panel().EventList()->topLevelItemCount() - 1;
    EXPECT_EQ(Panel().SelectedEvent(), last);
    Press(Qt::Key_Home);
    EXPECT_EQ(Panel().SelectedEvent(), 0);

    const std::string clips = m_dir.File("clips");
    m_dlg->m_nextClipFolder = QString::fromStdString(clips);
    Press(Qt::Key_L, Qt::AltModifier);  // Save Clip...
    EXPECT_TRUE(QTest::qWaitFor([&] { return FilesIn(clips).size() == 1; }, 2000));
    const std::string csv = m_dir.File("keys.csv");
    m_dlg->m_nextEventsFile = QString::fromStdString(csv);
    Press(Qt::Key_S, Qt::AltModifier);  // Save Events...
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ReadFileBytes(csv).empty(); }, 2000));
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

// The new controls come after the template's in the tab order, starting after the
// pickers, and each has a shortcut of its own.
TEST_F(ReplayFixture, FollowsTheTemplateInTheTabOrder) {
    QWidget* w = m_dlg->Pickers().SampleButton();
    const std::vector<QWidget*> expected = {
        Panel().InputChoice(),    Panel().ChooseButton(), Panel().RecordingEdit(),
        Panel().FastCheck(),      Panel().EventList(),    Panel().SaveEventsButton(),
        Panel().SaveClipButton(), Panel().LabelsButton(), Panel().UseRecommendedButton(),
        Panel().ListenButton()};
    for (QWidget* next : expected) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
        EXPECT_EQ(w, next) << next->objectName().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(next)) {
            EXPECT_TRUE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
        }
    }
}

// Starting with the recording as the input but none chosen says so and starts nothing;
// Read Settings keeps the chosen recording.
TEST_F(ReplayFixture, KeepsTheRecordingAndRefusesNone) {
    Button(ids::kReadSettings)->click();
    Panel().InputChoice()->setCurrentIndex(CReplayPanel::kRecording);
    Button(ids::kStart)->click();
    ASSERT_EQ(m_dlg->m_messages.size(), 1u);
    EXPECT_EQ(m_dlg->m_messages[0].caption, QStringLiteral("Start Error"));
    EXPECT_FALSE(m_dlg->Replaying());
    EXPECT_TRUE(Button(ids::kStart)->isEnabled());

    m_dlg->SetRecordingInput(QStringLiteral("/data/field.flac"));
    Button(ids::kReadSettings)->click();
    EXPECT_EQ(Panel().Recording(), QStringLiteral("/data/field.flac"));
    EXPECT_TRUE(Panel().RecordingInput());
}

// brimlock-scan --truth TRUTH on the recording with the window's parameters at
// thresholdPercent: its printed summary.
ProgramResult ScanWithLabels(const CTestDialog& dlg, const std::string& reference,
                             const std::string& recording, int thresholdPercent,
                             const std::string& truth = "auto") {
    DetectorParameters p = dlg.m_fields;
    p.threshold = thresholdPercent;
    std::vector<std::string> argv = {BRIMLOCK_SCAN_PATH, "--reference", reference};
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (row.option == nullptr || row.number == nullptr) continue;
        argv.push_back(row.option);
        argv.push_back(std::to_string(p.*row.number));
    }
    for (const std::string& option : {std::string("--truth"), truth}) argv.push_back(option);
    argv.push_back(recording);
    return RunProgram(argv);
}

// The scores row of brimlock-scan's summary: TP, FP, FN, precision, recall, F1, false
// alarms per hour, hours, as printed.
std::vector<std::string> ScoresRow(const std::string& summary) {
    const std::size_t header = summary.find("recording\n");
    if (header == std::string::npos) return {};
    std::istringstream row(summary.substr(header + 10, summary.find('\n', header + 10)));
    std::vector<std::string> fields;
    for (std::string field; fields.size() < 8 && row >> field;) fields.push_back(field);
    return fields;
}

// A recording with labels beside it (Audacity's X.txt): one over the first sound, one
// where nothing sounds, none over the second sound, so each of TP, FP and FN occurs.
class LabelsTest : public ReplayFixture {
protected:
    void ReplayLabelled() {
        m_recording = WriteRecording("field.wav", 8000, 1);
        ui_test::WriteFileBytes(m_dir.File("field.txt"),
                                "0.900000\t1.650000\tsweep\n3.300000\t3.600000\tsweep\n");
        Button(ids::kReadSettings)->click();
        m_dlg->SetRecordingInput(QString::fromStdString(m_recording));
        Panel().FastCheck()->setChecked(true);
        Button(ids::kStart)->click();
        ASSERT_TRUE(m_dlg->m_messages.empty()) << m_dlg->m_messages.front().text.toStdString();
        WaitForTheEnd();
    }

    // Puts `percent` into the threshold field and leaves it, as the operator does.
    void EditThreshold(int percent) {
        m_dlg->Edit(ids::kThreshold)->setText(QString::number(percent));
        ASSERT_TRUE(m_dlg->OnEditKillFocus(ids::kThreshold));
    }

    std::string m_recording;
};

TEST_F(LabelsTest, ShowsTheLabelsAndScoresAsBrimlockScanDoes) {
    ReplayLabelled();
    CLabelStrip* strip = m_dlg->LabelStrip();
    ASSERT_EQ(strip->Annotations().size(), 2u);
    // Each label is a mark on the strip where its span lies in the recording.
    const QImage drawn = strip->grab().toImage();
    for (std::size_t i = 0; i < strip->Annotations().size(); ++i) {
        const QRect mark = strip->MarkRect(i);
        EXPECT_EQ(mark.left(), strip->XOf(strip->Annotations()[i].start)) << i;
        EXPECT_EQ(mark.right(), strip->XOf(strip->Annotations()[i].end)) << i;
        EXPECT_EQ(drawn.pixel(mark.center()) | 0xff000000u, CLabelStrip::kMarkColor) << i;
    }
    // The strip sits under the graph, which keeps its place.
    EXPECT_GT(strip->geometry().top(), m_dlg->Control(ids::kPreview)->geometry().bottom());

    const int runThreshold = m_dlg->m_fields.threshold;
    for (const int threshold : {runThreshold, 30, 80, 99}) {
        SCOPED_TRACE(threshold);
        const ProgramResult scan = ScanWithLabels(*m_dlg, m_reference, m_recording, threshold);
        // 1: nothing detected at that threshold, which is scored all the same.
        ASSERT_LE(scan.exitStatus, 1) << scan.err;
        const std::vector<std::string> row = ScoresRow(scan.out);
        ASSERT_EQ(row.size(), 8u) << scan.out;
        if (threshold == runThreshold) {
            // The events list marks every event: as many hits as brimlock-scan's TP.
            int hits = 0;
            int falseAlarms = 0;
            for (int i = 0; i < Panel().EventList()->topLevelItemCount(); ++i) {
                const QString match =
                    Panel().EventList()->topLevelItem(i)->text(CReplayPanel::kMatchColumn);
                hits += match == QStringLiteral("hit");
                falseAlarms += match == QStringLiteral("false alarm");
            }
            EXPECT_EQ(std::to_string(hits), row[0]);
            EXPECT_EQ(std::to_string(falseAlarms), row[1]);
        } else {
            EditThreshold(threshold);
        }
        const std::string expected = "At " + std::to_string(threshold) + " %: TP " + row[0] +
                                     ", FP " + row[1] + ", FN " + row[2] + ", precision " + row[3] +
                                     ", recall " + row[4] + ", " + row[6] +
                                     " false alarms per hour.";
        EXPECT_NE(m_dlg->StatusLine()->Message().toStdString().find(expected), std::string::npos)
            << m_dlg->StatusLine()->Message().toStdString() << "\n"
            << expected;
    }
    // This recording is scored with each of TP, FP and FN at the run's threshold.
    const TuningScores own = m_dlg->LabelScores().ScoresAt(runThreshold);
    EXPECT_GT(own.truePositives, 0u);
    EXPECT_GT(own.falsePositives, 0u);
    EXPECT_GT(own.falseNegatives, 0u);
}

TEST_F(LabelsTest, UseRecommendedSetsTheThresholdFieldAndNothingElse) {
    ReplayLabelled();
    const ProgramResult scan =
        ScanWithLabels(*m_dlg, m_reference, m_recording, m_dlg->m_fields.threshold);
    ASSERT_EQ(scan.exitStatus, 0) << scan.err;
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("highest F1: +([0-9]+), the middle of ([0-9]+) to "
                                          "([0-9]+)"))
            .match(QString::fromStdString(scan.out));
    ASSERT_TRUE(found.hasMatch()) << scan.out;
    const int recommended = found.captured(1).toInt();
    // The status line tells the same recommendation.
    const std::string told = "Recommended " + found.captured(1).toStdString() +
                             " % (the middle of " + found.captured(2).toStdString() + " to " +
                             found.captured(3).toStdString();
    EXPECT_NE(m_dlg->StatusLine()->Message().toStdString().find(told), std::string::npos)
        << m_dlg->StatusLine()->Message().toStdString();

    // Start from a threshold away from it, so the button has something to do.
    const int away = recommended > 50 ? 20 : 90;
    EditThreshold(away);
    const DetectorParameters before = m_dlg->m_fields;
    const std::string registry = ReadFileBytes(m_registry);
    const std::string log = ReadFileBytes(m_dlg->m_logFilePath);
    std::vector<QString> texts;
    for (const DialogItem& item : MainDialogItems()) {
        if (auto* edit = qobject_cast<QLineEdit*>(m_dlg->Control(item.id)))
            texts.push_back(edit->text());
    }
    ASSERT_TRUE(Panel().UseRecommendedButton()->isEnabled());
    Panel().UseRecommendedButton()->click();

    DetectorParameters expected = before;
    expected.threshold = recommended;
    EXPECT_TRUE(m_dlg->m_fields == expected);
    EXPECT_EQ(m_dlg->Edit(ids::kThreshold)->text(), QString::number(recommended));
    EXPECT_EQ(qobject_cast<QSlider*>(m_dlg->Control(ids::kTrackbar))->value(), recommended);
    std::size_t i = 0;
    for (const DialogItem& item : MainDialogItems()) {
        auto* edit = qobject_cast<QLineEdit*>(m_dlg->Control(item.id));
        if (edit == nullptr) continue;
        if (item.id != ids::kThreshold) {
            EXPECT_EQ(edit->text(), texts[i]) << item.id;
        }
        ++i;
    }
    // Storing it stays the operator's act; the log gets nothing.
    EXPECT_EQ(ReadFileBytes(m_registry), registry);
    EXPECT_EQ(ReadFileBytes(m_dlg->m_logFilePath), log);
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

// Labels opened from a file score the last run at once; a file that cannot be read
// says why and keeps what was there.
TEST_F(LabelsTest, OpensALabelFileForTheLastRun) {
    ReplayLabelled();
    const std::string other = m_dir.File("other-labels.txt");
    ui_test::WriteFileBytes(other, "2.500000\t3.300000\tsweep\n");
    m_dlg->m_nextLabelsFile = QString::fromStdString(other);
    Panel().LabelsButton()->click();
    ASSERT_TRUE(m_dlg->m_messages.empty());
    ASSERT_EQ(m_dlg->LabelStrip()->Annotations().size(), 1u);
    EXPECT_EQ(m_dlg->LabelScores().LabelsFile(), other);
    const ProgramResult scan =
        ScanWithLabels(*m_dlg, m_reference, m_recording, m_dlg->m_fields.threshold, other);
    ASSERT_EQ(scan.exitStatus, 0) << scan.err;
    const std::vector<std::string> row = ScoresRow(scan.out);
    ASSERT_EQ(row.size(), 8u) << scan.out;
    EXPECT_NE(m_dlg->StatusLine()->Message().toStdString().find("TP " + row[0] + ", FP " + row[1] +
                                                                ", FN " + row[2]),
              std::string::npos)
        << m_dlg->StatusLine()->Message().toStdString();

    const std::string broken = m_dir.File("broken.txt");
    ui_test::WriteFileBytes(broken, "not a label line\n");
    m_dlg->m_nextLabelsFile = QString::fromStdString(broken);
    Panel().LabelsButton()->click();
    ASSERT_EQ(m_dlg->m_messages.size(), 1u);
    EXPECT_EQ(m_dlg->m_messages[0].caption, QStringLiteral("Labels"));
    EXPECT_EQ(m_dlg->LabelScores().LabelsFile(), other);
}

}  // namespace
