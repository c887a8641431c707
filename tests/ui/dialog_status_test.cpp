// The status line of the real dialog over the simulated capture system: the figures
// of a run, a capture failure, the log file and the settings file named with their
// trouble, the threshold what-if against a rerun, and the device and sample pickers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "dialog_test_support.h"
#include "registry/registry_path.h"
#include "support/detector_test_access.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "ui/input_pickers.h"
#include "ui/run_status.h"
#include "ui/status_line.h"
#include "workflow/settings_store.h"

namespace {

using ui_test::CTestDialog;
namespace ids = dialog_ids;

constexpr std::uint32_t kPeriodBytes = 4096;

// Silence, the reference sweep, silence, then a full-scale 1 kHz sine up to 9 x 4096
// samples, so the last two analysis intervals hear only the sine.
std::vector<std::int16_t> Recording(const std::vector<std::int16_t>& sweep) {
    std::vector<std::int16_t> samples(8000, 0);
    samples.insert(samples.end(), sweep.begin(), sweep.end());
    samples.insert(samples.end(), 8000, 0);
    for (std::size_t i = 0; samples.size() < 9 * 4096; ++i) {
        const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 8000.0;
        samples.push_back(static_cast<std::int16_t>(std::lround(32767.0 * std::sin(phase))));
    }
    return samples;
}

// Silence, the reference sweep, silence, and the sweep again at 0.3 of its level in
// noise: one clear detection and a weaker likeness that only a lower threshold takes.
std::vector<std::int16_t> RecordingWithNoise(const std::vector<std::int16_t>& sweep) {
    std::vector<std::int16_t> samples(8000, 0);
    samples.insert(samples.end(), sweep.begin(), sweep.end());
    samples.insert(samples.end(), 8000, 0);
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> uniform(-6000.0, 6000.0);
    for (const std::int16_t s : sweep)
        samples.push_back(static_cast<std::int16_t>(std::lround(0.3 * s + uniform(noise))));
    samples.insert(samples.end(), 8000, 0);
    return samples;
}

class DialogStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_registry = m_dir.File("registry.reg");
        m_env = std::make_unique<ui_test::CScopedEnvironment>("BRIMLOCK_REGISTRY", m_registry);
        SetRegistryFilePath({});
        m_reference = m_dir.File("reference.wav");
        m_sweep = ui_test::MakeSweep(8000, 0.75, 400.0, 2400.0);
        ASSERT_TRUE(wavtest::WriteFile(m_reference, wavtest::Pcm16Wav(8000, 1, m_sweep)));
        m_system = std::make_shared<CSimulatedCaptureSystem>(
            std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}, {"usb", "USB & Line"}});
        m_dlg = std::make_unique<CTestDialog>(m_system);
        m_dlg->m_logFilePath = m_dir.File("detections.log");
        m_dlg->m_clock = [] { return LocalTimestamp{1, 2, 2026, 9, 7, 2, 45}; };
        m_dlg->FieldsToControls();
    }

    void Click(int id) { qobject_cast<QPushButton*>(m_dlg->Control(id))->click(); }
    bool Enabled(int id) const { return m_dlg->Control(id)->isEnabled(); }
    std::string Figures() const { return m_dlg->StatusLine()->Figures().toStdString(); }
    std::string Message() const { return m_dlg->StatusLine()->Message().toStdString(); }
    void MakeReady(const std::string& extra = "") {
        ui_test::WriteFileBytes(m_registry,
                                ui_test::WaveRegistryText("Sim Mic", m_reference, extra));
        Click(ids::kReadSettings);
        ASSERT_TRUE(Enabled(ids::kStart)) << Message();
    }
    // Waits (bounded) until `done` holds, handling the dialog's events meanwhile.
    template <typename Done>
    bool Await(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QTest::qWait(10);
        }
        return true;
    }
    // Starts a run that plays `samples` and stops it once every whole period of them
    // was analysed and the reports were handled.
    void RunRecording(const std::vector<std::int16_t>& samples) {
        m_system->SetSource(wavtest::Pcm16(samples), 4.0);
        Click(ids::kStart);
        ASSERT_TRUE(m_dlg->m_messages.empty()) << m_dlg->m_messages[0].text.toStdString();
        const std::uint64_t whole = samples.size() * 2 / kPeriodBytes * kPeriodBytes;
        ASSERT_TRUE(Await([&] { return m_dlg->Detector().BytesHanded() >= whole; }));
        QCoreApplication::sendPostedEvents(m_dlg.get(), CSondrelDlg::kDetectionReportEvent);
        Click(ids::kStop);
        ASSERT_EQ(m_dlg->Detector().LostPeriods(), 0u);
    }
    // The figures' "N of M reports detected": N (detected) and M (reports); -1 without.
    long Counted(bool detected) const {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(\\d+) of (\\d+) reports detected"))
                .match(m_dlg->StatusLine()->Figures());
        return match.hasMatch() ? match.captured(detected ? 1 : 2).toLong() : -1;
    }
    long LogEntries() const {
        const std::string log = ui_test::ReadFileBytes(m_dlg->m_logFilePath);
        long count = 0;
        for (std::size_t at = log.find("Sample was detected:"); at != std::string::npos;
             at = log.find("Sample was detected:", at + 1))
            ++count;
        return count;
    }

    ui_test::CTempFolder m_dir;
    std::string m_registry;
    std::string m_reference;
    std::vector<std::int16_t> m_sweep;
    std::unique_ptr<ui_test::CScopedEnvironment> m_env;
    std::shared_ptr<CSimulatedCaptureSystem> m_system;
    std::unique_ptr<CTestDialog> m_dlg;
};

TEST_F(DialogStatusTest, FiguresOfAKnownRecording) {
    EXPECT_EQ(Figures(), "Stopped");
    MakeReady();
    RunRecording(Recording(m_sweep));
    const std::string figures = Figures();
    EXPECT_EQ(figures.rfind("Stopped after ", 0), 0u) << figures;
    EXPECT_NE(figures.find(" on Sim Mic \u00B7 "), std::string::npos) << figures;
    // The sine at full scale ends the recording: the last reports are at the limit.
    EXPECT_NE(figures.find("input 0.0 dBFS CLIP"), std::string::npos) << figures;
    // 9 x 4096 samples: 8 intervals of 4096 lags, 4 reports of 1024 lags each.
    EXPECT_EQ(Counted(false), 32) << figures;
    EXPECT_GE(Counted(true), 1);
    EXPECT_EQ(Counted(true), LogEntries());
    EXPECT_NE(figures.find("0 periods lost"), std::string::npos);
    EXPECT_NE(figures.find("detected, last at 9:07:02"), std::string::npos);
    const std::size_t best = figures.find(", best ");
    ASSERT_NE(best, std::string::npos);
    EXPECT_GT(std::stod(figures.substr(best + 7)), 0.65) << figures;  // what was detected
}

TEST_F(DialogStatusTest, RingLappedOnPurposeShowsTheLostPeriods) {
    MakeReady();
    m_system->SetSource({}, 1.0);
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    EXPECT_EQ(Figures().rfind("Detecting for ", 0), 0u) << Figures();
    const auto bytes = wavtest::Pcm16(std::vector<std::int16_t>(13 * kPeriodBytes / 4, 0));
    {
        // The reader waits while the device writes a ring and a half ahead of it.
        std::lock_guard<std::mutex> hold(Inside(m_dlg->Detector()).m_captureLock);
        m_system->LastRing()->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    ASSERT_TRUE(Await([&] { return m_dlg->Detector().BytesHanded() >= 6 * kPeriodBytes; }));
    Click(ids::kStop);
    EXPECT_NE(Figures().find("5 periods lost"), std::string::npos) << Figures();
}

TEST_F(DialogStatusTest, CaptureFailureStopsTheRunAndSaysWhy) {
    MakeReady();
    m_system->SetSource(wavtest::Pcm16(std::vector<std::int16_t>(80000, 0)), 1.0);
    m_dlg->show();
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    ASSERT_TRUE(Await([&] { return m_dlg->Detector().BytesHanded() > 0; }));
    EXPECT_FALSE(m_dlg->Pickers().DeviceButton()->isEnabled());  // as the parameters
    m_system->SetServerGone(true);
    ASSERT_TRUE(Await([&] { return !Enabled(ids::kStop); }));

    // The controls are back in the stopped state, as after Stop.
    for (int id :
         {ids::kStart, ids::kReadSettings, ids::kWriteSettings, ids::kSamplesPerPixel,
          ids::kTrackbar, ids::kSampleRate, ids::kThreshold, ids::kBrowse, ids::kWriteLogFile})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(m_dlg->Pickers().DeviceButton()->isEnabled());
    EXPECT_TRUE(m_dlg->Preview()->ThresholdLineShown());
    EXPECT_TRUE(m_system->LastRing()->Released());
    EXPECT_TRUE(m_dlg->m_messages.empty());  // no message box
    EXPECT_EQ(Message(),
              "Detection stopped: capture failed (error 0x80004005): the sound server or the "
              "capture device is gone.");
    EXPECT_EQ(Figures().rfind("Stopped after ", 0), 0u) << Figures();

    // With the server back, the next run starts and ends as usual.
    m_system->SetServerGone(false);
    Click(ids::kStart);
    ASSERT_TRUE(Enabled(ids::kStop));
    EXPECT_EQ(Message(), "");
    Click(ids::kStop);
}

enum class LogBreaks { AtStart, AtFirstEntry };

class UnwritableLog : public DialogStatusTest, public ::testing::WithParamInterface<LogBreaks> {};

// The log file is named with the reason once per run, however many entries fail.
TEST_P(UnwritableLog, IsNamedOncePerRun) {
    MakeReady();
    m_system->SetSource({}, 1.0);
    if (GetParam() == LogBreaks::AtStart) {
        // A file where the log's folder should be.
        ui_test::WriteFileBytes(m_dir.File("not-a-folder"), "x");
        m_dlg->m_logFilePath = m_dir.File("not-a-folder") + "/detections.log";
    }
    const std::string why = GetParam() == LogBreaks::AtStart ? "Not a directory" : "Is a directory";
    const auto detection = [this] {
        auto report = std::make_unique<DetectionReport>();
        report->maxSimilarity = 0.9;
        report->detected = 1;
        m_dlg->PostReport(0, std::move(report));
        QCoreApplication::sendPostedEvents(m_dlg.get(), CSondrelDlg::kDetectionReportEvent);
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Click(ids::kStart);
        ASSERT_TRUE(Enabled(ids::kStop));
        if (GetParam() == LogBreaks::AtFirstEntry) {
            // Written at Start; then a folder takes the file's place.
            ASSERT_TRUE(m_dlg->m_logHeaderWritten);
            std::filesystem::remove(m_dlg->m_logFilePath);
            std::filesystem::create_directory(m_dlg->m_logFilePath);
            EXPECT_EQ(Message(), "");
        }
        detection();
        EXPECT_EQ(Message(), "Cannot write the log file " + m_dlg->m_logFilePath + ": " + why +
                                 ". Detections go unlogged while it cannot.");
        m_dlg->RunStatus().ShowMessage(QString());
        detection();
        detection();
        EXPECT_EQ(Message(), "");  // told once in this run
        m_dlg->RunStatus().Refresh();
        EXPECT_NE(Figures().find("3 of 3 reports detected"), std::string::npos) << Figures();
        Click(ids::kStop);
        if (GetParam() == LogBreaks::AtFirstEntry) std::filesystem::remove(m_dlg->m_logFilePath);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableLog,
                         ::testing::Values(LogBreaks::AtStart, LogBreaks::AtFirstEntry));

// A log that opened at Start but could not take the header (a full device) does not
// get a second header with the first entry once it takes writes again, and the
// message about it leaves the status line when an entry is logged.
TEST_F(DialogStatusTest, LogThatRecoversGetsNoSecondHeaderAndLosesItsMessage) {
    MakeReady();
    m_system->SetSource({}, 1.0);
    m_dlg->m_logFilePath = "/dev/full";
    Click(ids::kStart);
    ASSERT_TRUE(Enabled(ids::kStop));
    EXPECT_TRUE(m_dlg->m_logHeaderWritten);
    EXPECT_EQ(Message(),
              "Cannot write the log file /dev/full: No space left on device. Detections go "
              "unlogged while it cannot.");

    // The log becomes writable: the next entry is logged without a header.
    m_dlg->m_logFilePath = m_dir.File("recovered.log");
    auto report = std::make_unique<DetectionReport>();
    report->maxSimilarity = 0.9;
    report->detected = 1;
    m_dlg->PostReport(0, std::move(report));
    QCoreApplication::sendPostedEvents(m_dlg.get(), CSondrelDlg::kDetectionReportEvent);
    EXPECT_EQ(ui_test::ReadFileBytes(m_dlg->m_logFilePath),
              "Sample was detected:\r\nSimilarity level: 90%; Time: 1.02.2026 9:07:02.45 \r\n");
    EXPECT_EQ(Message(), "");
    Click(ids::kStop);
}

struct SettingsCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    const char* cause;     // after "Read Settings failed: <file>: "
};

class ReadSettingsFailure : public DialogStatusTest,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReadSettingsFailure, NamesTheFileAndTheCause) {
    const SettingsCase& c = GetParam();
    MakeReady();
    if (c.fileText != nullptr) {
        ui_test::WriteFileBytes(m_registry, c.fileText);
    } else {
        std::filesystem::remove(m_registry);
    }
    Click(ids::kReadSettings);
    EXPECT_FALSE(Enabled(ids::kStart));
    EXPECT_EQ(Message(), "Read Settings failed: " + m_registry + ": " + c.cause + ".");
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ReadSettingsFailure,
    ::testing::Values(SettingsCase{"Malformed",
                                   "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
                                   "\"TriggersCount\"=\"1\"\r\n\"SampleRate\"=dword:zz\r\n",
                                   "line 5: bad dword value (1 to 8 hex digits expected)"},
                      SettingsCase{"ValueMissing",
                                   "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n\r\n",
                                   "TriggersCount is missing or below 1"},
                      SettingsCase{"NoFile", nullptr, "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogStatusTest, WriteSettingsSaysWhereOrWhyNot) {
    MakeReady();
    EXPECT_EQ(Message(), "Settings read from " + m_registry +
                             ". Device and sample come from the settings file unless picked "
                             "with the buttons left of them.");
    Click(ids::kWriteSettings);
    EXPECT_EQ(Message(), "Write Settings stored the six numbers in " + m_registry +
                             ". Device and sample come from the settings file unless picked "
                             "with the buttons left of them.");
    // A file where the registry's folder should be: nothing can be written.
    ui_test::WriteFileBytes(m_dir.File("not-a-folder"), "x");
    const std::string blocked = m_dir.File("not-a-folder") + "/registry.reg";
    ui_test::CScopedEnvironment env("BRIMLOCK_REGISTRY", blocked);
    Click(ids::kWriteSettings);
    EXPECT_EQ(Message().rfind("Write Settings failed: " + blocked + ": ", 0), 0u) << Message();
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

// What the what-if says of a threshold is what a rerun at that threshold detects.
TEST_F(DialogStatusTest, WhatIfCountMatchesARerunAtThatThreshold) {
    MakeReady();
    const auto recording = RecordingWithNoise(m_sweep);
    RunRecording(recording);
    const long detectedAt65 = Counted(true);
    const long reports = Counted(false);

    auto* trackbar = qobject_cast<QSlider*>(m_dlg->Control(ids::kTrackbar));
    trackbar->setSliderDown(true);
    trackbar->setSliderPosition(30);  // moves the threshold as a drag does
    trackbar->setSliderDown(false);
    ASSERT_EQ(m_dlg->m_fields.threshold, 30);
    const QRegularExpression whatIf(
        QStringLiteral("^At (\\d+) %: (\\d+) of the (\\d+) reports of the last run would have "
                       "detected \\((\\d+) at its (\\d+) %\\)\\.$"));
    QRegularExpressionMatch match = whatIf.match(m_dlg->StatusLine()->Message());
    ASSERT_TRUE(match.hasMatch()) << Message();
    EXPECT_EQ(match.captured(1).toInt(), 30);
    const long wouldAt30 = match.captured(2).toLong();
    EXPECT_EQ(match.captured(3).toLong(), reports);
    EXPECT_EQ(match.captured(4).toLong(), detectedAt65);
    EXPECT_EQ(match.captured(5).toInt(), 65);
    EXPECT_GT(wouldAt30, detectedAt65);  // a lower threshold lets more through

    RunRecording(recording);
    EXPECT_EQ(Counted(true), wouldAt30) << Figures();
    EXPECT_EQ(Counted(false), reports);

    // Editing the field says it too.
    m_dlg->Edit(ids::kThreshold)->setText("65");
    m_dlg->OnEditKillFocus(ids::kThreshold);
    match = whatIf.match(m_dlg->StatusLine()->Message());
    ASSERT_TRUE(match.hasMatch()) << Message();
    EXPECT_EQ(match.captured(2).toLong(), detectedAt65);
    EXPECT_EQ(match.captured(4).toLong(), wouldAt30);  // the rerun's own count at its 30 %
}

TEST_F(DialogStatusTest, DevicePickedFromTheListStaysUntilReadSettings) {
    MakeReady();
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    // Keyboard: Tab from the last control of the template reaches the list's button.
    m_dlg->Control(ids::kWriteSettings)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_dlg->Pickers().DeviceButton());
    QStringList listed;
    QTimer::singleShot(0, [&] {  // the list is modal: choose from inside its loop
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions()) listed << a->text() + (a->isChecked() ? "*" : "");
        menu->setActiveAction(menu->actions().back());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(m_dlg->Pickers().DeviceButton(), Qt::Key_Space);
    EXPECT_EQ(listed, QStringList({"Sim Mic*", "USB && Line"}));
    EXPECT_EQ(m_dlg->m_fields.deviceName, "USB & Line");
    EXPECT_EQ(m_dlg->Edit(ids::kDeviceName)->text(), "USB & Line");
    EXPECT_NE(Message().find("Device \"USB & Line\" picked."), std::string::npos) << Message();

    // Start uses it; Write Settings does not store it; Read Settings takes the file's.
    m_system->SetSource({}, 1.0);
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    EXPECT_EQ(m_system->LastOpenedIdentifier(), "usb");
    Click(ids::kStop);
    Click(ids::kWriteSettings);
    const std::optional<WaveSettings> stored = LoadSettings();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deviceName, "Sim Mic");
    EXPECT_EQ(m_dlg->m_fields.deviceName, "USB & Line");
    Click(ids::kReadSettings);
    EXPECT_EQ(m_dlg->m_fields.deviceName, "Sim Mic");
}

TEST_F(DialogStatusTest, SampleBrowsedForIsUsedAndOfferedFromItsFolder) {
    MakeReady();
    const std::string other = m_dir.File("other.wav");
    ASSERT_TRUE(wavtest::WriteFile(other, wavtest::Pcm16Wav(8000, 1, m_sweep)));
    QToolButton* browse = m_dlg->Pickers().SampleButton();
    EXPECT_EQ(m_dlg->Pickers().DeviceButton()->nextInFocusChain(), browse);  // Tab order
    m_dlg->m_nextSampleFile = QString::fromStdString(other);
    browse->click();
    EXPECT_EQ(m_dlg->m_sampleFolder.toStdString(), m_dir.Path());
    EXPECT_EQ(m_dlg->m_fields.samplePath, other);
    EXPECT_EQ(m_dlg->Edit(ids::kSample)->text().toStdString(), other);
    m_dlg->m_nextSampleFile.reset();  // cancel: nothing changes
    browse->click();
    EXPECT_EQ(m_dlg->m_fields.samplePath, other);
    EXPECT_EQ(m_dlg->m_sampleDialogs, 2);
    m_system->SetSource({}, 1.0);
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    EXPECT_EQ(Inside(m_dlg->Detector()).m_samples[0]->m_path, other);
    Click(ids::kStop);
}

TEST_F(DialogStatusTest, StatusLineSitsBelowTheGraphAndGrowsWithTheDialog) {
    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    const QRect line = m_dlg->StatusLine()->geometry();
    EXPECT_GT(line.top(), m_dlg->Preview()->geometry().bottom());
    EXPECT_LE(line.bottom(), m_dlg->height());
    for (const DialogItem& item : MainDialogItems()) {
        if (item.id == -1) continue;
        EXPECT_FALSE(line.intersects(m_dlg->Control(item.id)->geometry())) << item.id;
    }
    for (QWidget* picker : {static_cast<QWidget*>(m_dlg->Pickers().DeviceButton()),
                            static_cast<QWidget*>(m_dlg->Pickers().SampleButton())}) {
        for (QWidget* other : m_dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == picker || !other->isVisible()) continue;
            EXPECT_FALSE(picker->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
        }
    }
    m_dlg->resize(m_dlg->size() + QSize(100, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dlg->StatusLine()->geometry(), line.translated(0, 50).adjusted(0, 0, 100, 0));
}

}  // namespace
