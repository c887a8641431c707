// Start, Stop, Read and Write Settings, Browse and the detection log, driven through
// the dialog's buttons with a simulated capture system and a registry file in a
// temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dialog_test_support.h"
#include "registry/registry_path.h"
#include "support/detector_test_access.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "workflow/settings_store.h"

namespace {

using ui_test::CTempFolder;
using ui_test::CTestDialog;
using ui_test::ReadFileBytes;
namespace ids = dialog_ids;

// Captions and texts are compared verbatim with what the dialog shows, so these strings must match
// it character for character.
const QString kStartError = QStringLiteral("Start Error");
const QString kNoDevice = QStringLiteral("Can not find specified device.");
const QString kBadParameters = QStringLiteral("Some parameters are not valid.");
const QString kNoSample = QStringLiteral(
    "Can not load sample file or selected inetrval is not suitable for detection.\nIf file exist:\n"
    " 1. Try to change sample rate and analysis digit.\n 2. Use another sample file.");
const QString kStartFailed = QStringLiteral("Failed to start detection.");

// The ids whose controls a run disables (Stop does the opposite).
const int kRunDisabled[] = {ids::kStart,           ids::kReadSettings, ids::kWriteSettings,
                            ids::kSamplesPerPixel, ids::kTrackbar,     ids::kSampleRate,
                            ids::kAnalysisDigit,   ids::kLowFrequency, ids::kLowPassFilterSize,
                            ids::kPowerRecalcRate, ids::kThreshold,    ids::kBrowse,
                            ids::kWriteLogFile};

// Fixture for run tests. A temporary folder holds the registry file, a reference WAV and the log,
// and a fixed clock makes every log time stamp the same.
class DialogRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_registry = m_dir.File("registry.reg");
        // The registry location travels through this environment variable, so the settings code
        // finds the file in the temporary folder.
        m_env = std::make_unique<ui_test::CScopedEnvironment>("BRIMLOCK_REGISTRY", m_registry);
        SetRegistryFilePath({});  // the environment decides
        m_reference = m_dir.File("reference.wav");
        m_sweep = ui_test::MakeSweep(8000, 0.75, 400.0, 2400.0);
        // The sweep is stored as a one-channel 16-bit PCM file at 8000 Hz; setup stops if it
        // cannot be written.
        ASSERT_TRUE(wavtest::WriteFile(m_reference, wavtest::Pcm16Wav(8000, 1, m_sweep)));
        m_system = ui_test::MakeSimulatedSystem();
        m_dlg = std::make_unique<CTestDialog>(m_system);
        // Detections go to a log in the temporary folder instead of next to the executable.
        m_dlg->m_logFilePath = m_dir.File("detections.log");
        // With a fixed clock every detection line carries the same time, so whole log texts can be
        // compared.
        m_dlg->m_clock = [] { return LocalTimestamp{1, 2, 2026, 9, 7, 2, 45}; };
        // Pushes the fields into the edits, so buttons that read the controls start from the same
        // values.
        m_dlg->FieldsToControls();
    }

    void Click(int id) { qobject_cast<QPushButton*>(m_dlg->Control(id))->click(); }
    bool Enabled(int id) const { return m_dlg->Control(id)->isEnabled(); }
    void WriteRegistry(const std::string& device, const std::string& sample,
                       const std::string& extra = "") {
        ui_test::WriteFileBytes(m_registry, ui_test::WaveRegistryText(device, sample, extra));
    }
    // Read Settings against a registry naming the simulated device and the reference.
    void MakeReady() {
        WriteRegistry("Sim Mic", m_reference);
        Click(ids::kReadSettings);
        ASSERT_TRUE(Enabled(ids::kStart));
    }
    // Read back as raw bytes, so line endings stay exactly as written.
    std::string Log() const { return ReadFileBytes(m_dlg->m_logFilePath); }

    CTempFolder m_dir;
    std::string m_registry;
    std::string m_reference;
    std::vector<std::int16_t> m_sweep;
    std::unique_ptr<ui_test::CScopedEnvironment> m_env;
    std::shared_ptr<CSimulatedCaptureSystem> m_system;
    std::unique_ptr<CTestDialog> m_dlg;
};

// All six numbers, the device and the sample come from the registry file, while samples per pixel
// keeps the value set before the click.
TEST_F(DialogRunTest, ReadSettingsFillsTheFieldsAndEnablesStart) {
    WriteRegistry(
        "Sim Mic", m_reference,
        "\"AnalysisDigit\"=\"13\"\r\n\"SampleRate\"=\"16000\"\r\n\"LowFrequency\"=\"120\"\r\n"
        "\"LowPassFilterSize\"=\"31\"\r\n\"PowerRecalcRate\"=\"9\"\r\n\"Threshold\"=\"80\"\r\n");
    m_dlg->m_fields.samplesPerPixel = 3000;
    m_dlg->FieldsToControls();
    Click(ids::kReadSettings);
    EXPECT_TRUE(Enabled(ids::kStart));
    EXPECT_EQ(m_dlg->m_fields.analysisDigit, 13);
    EXPECT_EQ(m_dlg->m_fields.sampleRate, 16000);
    EXPECT_EQ(m_dlg->m_fields.lowFrequency, 120);
    EXPECT_EQ(m_dlg->m_fields.lowPassFilterSize, 31);
    EXPECT_EQ(m_dlg->m_fields.powerRecalcRate, 9);
    EXPECT_EQ(m_dlg->m_fields.threshold, 80);
    EXPECT_EQ(m_dlg->m_fields.deviceName, "Sim Mic");
    EXPECT_EQ(m_dlg->m_fields.samplePath, m_reference);
    EXPECT_EQ(m_dlg->Edit(ids::kSample)->text().toStdString(), m_reference);
    EXPECT_EQ(m_dlg->Edit(ids::kThreshold)->text(), "80");
    EXPECT_EQ(qobject_cast<QSlider*>(m_dlg->Control(ids::kTrackbar))->value(), 80);
    EXPECT_EQ(m_dlg->Preview()->Threshold(), 80u);
    // 8192 samples over 3000 per pixel: 2.73 columns, rounded up to 3.
    EXPECT_EQ(m_dlg->Preview()->PostIntervalColumns(), 3);
    EXPECT_EQ(m_dlg->m_fields.samplesPerPixel, 3000);  // never stored, never read
}

// The first-run seeding script writes a file that Read Settings accepts.
TEST_F(DialogRunTest, SeededRegistryIsReadBySettings) {
    // The script runs through the shell from the source tree. Its error output is discarded and
    // only its exit status is checked.
    const std::string command = std::string("'") + BRIMLOCK_SOURCE_DIR +
                                "/scripts/seed-registry' --sample '" + m_reference + "' '" +
                                m_registry + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = ReadFileBytes(m_registry);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEW\0", 4));  // UTF-16LE with BOM
    // Lines end in CR LF encoded as UTF-16.
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);
    Click(ids::kReadSettings);
    EXPECT_TRUE(Enabled(ids::kStart));
    // These are the values the seed script writes when given only a sample.
    EXPECT_EQ(m_dlg->m_fields.deviceName, "Default Input");
    EXPECT_EQ(m_dlg->m_fields.samplePath, m_reference);
    EXPECT_EQ(m_dlg->m_fields.analysisDigit, 12);
    EXPECT_EQ(m_dlg->m_fields.threshold, 65);
    // A file that exists is left alone.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(m_registry), bytes);
}

TEST_F(DialogRunTest, FailedReadSettingsChangesNothingAndKeepsStartDisabled) {
    MakeReady();
    WriteRegistry("Other", "/x.wav", "\"Threshold\"=\"101\"\r\n");  // out of range: the load fails
    Click(ids::kReadSettings);
    // After a failed read Start goes back to disabled, even though it was enabled before, and the
    // fields loaded earlier remain.
    EXPECT_FALSE(Enabled(ids::kStart));
    EXPECT_EQ(m_dlg->m_fields.deviceName, "Sim Mic");
    EXPECT_EQ(m_dlg->m_fields.samplePath, m_reference);
    std::filesystem::remove(m_registry);  // no file at all
    Click(ids::kReadSettings);
    EXPECT_FALSE(Enabled(ids::kStart));
}

// Only the edit texts change here, so the stored numbers show that Write Settings reads the
// controls before storing. The device and sample are kept, and Start is disabled afterwards.
TEST_F(DialogRunTest, WriteSettingsStoresTheSixNumbersAndDisablesStart) {
    MakeReady();
    m_dlg->Edit(ids::kAnalysisDigit)->setText("11");
    m_dlg->Edit(ids::kSampleRate)->setText("11025");
    m_dlg->Edit(ids::kLowFrequency)->setText("90");
    m_dlg->Edit(ids::kLowPassFilterSize)->setText("15");
    m_dlg->Edit(ids::kPowerRecalcRate)->setText("50");
    m_dlg->Edit(ids::kThreshold)->setText("70");
    Click(ids::kWriteSettings);
    EXPECT_FALSE(Enabled(ids::kStart));
    // Reads the registry file back through the settings store.
    const std::optional<WaveSettings> loaded = LoadSettings();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->analysisDigit, 11);
    EXPECT_EQ(loaded->sampleRate, 11025);
    EXPECT_EQ(loaded->lowFrequency, 90);
    EXPECT_EQ(loaded->lowPassFilterSize, 15);
    EXPECT_EQ(loaded->powerRecalcRate, 50);
    EXPECT_EQ(loaded->threshold, 70);
    EXPECT_EQ(loaded->deviceName, "Sim Mic");  // kept as it was
    EXPECT_EQ(loaded->samplePath, m_reference);
}

// One way Start can be refused. It gives the device named in the registry, whether the sample file
// exists, the threshold field, whether opening capture fails, the expected message, and whether
// the log header was written.
struct RefusalCase {
    const char* name;
    const char* device;
    bool sampleExists;
    int threshold;
    bool openFails;
    QString message;
    bool headerWritten;  // the run got as far as the log header
};

class StartRefused : public DialogRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartRefused, ShowsItsMessageAndKeepsTheReadyState) {
    const RefusalCase& c = GetParam();
    WriteRegistry(c.device, c.sampleExists ? m_reference : m_dir.File("missing.wav"));
    Click(ids::kReadSettings);
    ASSERT_TRUE(Enabled(ids::kStart));
    // The threshold is set on the field only, after Read Settings has filled the controls.
    m_dlg->m_fields.threshold = c.threshold;
    m_system->SetOpenFails(c.openFails);
    Click(ids::kStart);
    ASSERT_EQ(m_dlg->m_messages.size(), 1u);
    EXPECT_EQ(m_dlg->m_messages[0].caption, kStartError);
    EXPECT_EQ(m_dlg->m_messages[0].text, c.message);
    EXPECT_EQ(m_dlg->m_messages[0].icon, QMessageBox::NoIcon);
    // A refusal leaves every run control enabled and Stop disabled, the same state as before the
    // click.
    for (int id : kRunDisabled) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(ids::kStop));
    EXPECT_EQ(m_dlg->m_logHeaderWritten, c.headerWritten);
    // rfind at position 0 tests whether the log starts with the header's first line.
    EXPECT_EQ(Log().rfind("Start detection\r\n", 0) == 0, c.headerWritten);
}

// Device names are matched with case. Only the capture failure comes after the header is written,
// so it alone leaves "Start detection" in the log.
INSTANTIATE_TEST_SUITE_P(
    Ways, StartRefused,
    ::testing::Values(
        RefusalCase{"NoDevice", "Merrow Output 1 B1", true, 65, false, kNoDevice, false},
        RefusalCase{"DeviceNameCase", "sim mic", true, 65, false, kNoDevice, false},
        RefusalCase{"ThresholdZero", "Sim Mic", true, 0, false, kBadParameters, false},
        RefusalCase{"NoSample", "Sim Mic", false, 65, false, kNoSample, false},
        RefusalCase{"CaptureFails", "Sim Mic", true, 65, true, kStartFailed, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Plays silence, the reference, and silence through the simulated device and waits
// (bounded) until the dialog has logged a detection.
TEST_F(DialogRunTest, RunDetectsTheReferenceDrawsColumnsAndLogsIt) {
    MakeReady();
    // One second of silence at 8000 Hz, then the sweep, then two seconds of silence.
    std::vector<std::int16_t> recording(8000, 0);
    recording.insert(recording.end(), m_sweep.begin(), m_sweep.end());
    recording.insert(recording.end(), 16000, 0);
    m_system->SetSource(wavtest::Pcm16(recording), 4.0);
    // The existing content checks that a run appends after a blank line instead of replacing the
    // file.
    ui_test::WriteFileBytes(m_dlg->m_logFilePath, "earlier run");

    Click(ids::kStart);
    // If a message appeared, its text is printed to explain the failure.
    ASSERT_TRUE(m_dlg->m_messages.empty()) << m_dlg->m_messages[0].text.toStdString();
    for (int id : kRunDisabled) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(ids::kStop));
    // The threshold line is hidden while a run is drawing columns.
    EXPECT_FALSE(m_dlg->Preview()->ThresholdLineShown());
    EXPECT_EQ(Inside(m_dlg->Detector()).m_lagsPerReport, 1024);

    // Polls every 20 ms for up to 30 s so a slow machine still sees the detection, then waits a
    // little longer before stopping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Log().find("Sample was detected:") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(20);
    }
    QTest::qWait(100);
    Click(ids::kStop);

    const std::string log = Log();
    const std::string header =
        "earlier run\r\n\r\nStart detection\r\nSamples per pixel: 1024\r\nDevice name: Sim "
        "Mic\r\nSample: \"" +
        m_reference +
        "\"\r\nSample rate: 8000 Hz\r\nAnalysis digit: 12; Analysis interval: 2^12 samples => "
        "512.00 ms\r\n"
        "Low frequency: 75 Hz\r\nLow pass filter size: 63 samples\r\n"
        "Power recalc rate: on every 100 analysis interval\r\nThreshold: 65 %\r\n";
    // The header follows the earlier content and one empty line. It lists every parameter, with
    // the interval worked out as 2^12 samples at 8000 Hz = 512.00 ms.
    ASSERT_EQ(log.substr(0, header.size()), header);
    const std::string entry = log.substr(header.size());
    EXPECT_EQ(entry.rfind("Sample was detected:\r\nSimilarity level: ", 0), 0u) << entry;
    // The similarity percentage depends on the run, so only the fixed clock's time tail is
    // matched.
    EXPECT_NE(entry.find("%; Time: 1.02.2026 9:07:02.45 \r\n"), std::string::npos) << entry;
    // The preview has drawn columns, and a run always shows green somewhere.
    EXPECT_GT(m_dlg->Preview()->Column(), 0);

    // Stop re-enables the run controls, disables itself and shows the threshold line again.
    for (int id : kRunDisabled) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(ids::kStop));
    EXPECT_TRUE(m_dlg->Preview()->ThresholdLineShown());
    EXPECT_EQ(m_dlg->m_sampleId, 1);
    EXPECT_EQ(Inside(m_dlg->Detector()).m_samples.size(),
              1u);  // the sample stays until the next Start
    // Capture is stopped by the time Stop returns.
    EXPECT_FALSE(m_system->LastRing()->Started());
}

enum class EndBy { Escape, CloseBox, Destruction };

class EndingARun : public DialogRunTest, public ::testing::WithParamInterface<EndBy> {};

// The dialog is shown so that Escape and close act on a real window; every way of ending must stop
// capture.
TEST_P(EndingARun, StopsCaptureAndUnloadsTheSample) {
    MakeReady();
    m_system->SetSource(wavtest::Pcm16(std::vector<std::int16_t>(80000, 0)), 1.0);
    m_dlg->show();
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    ASSERT_TRUE(m_system->LastRing()->Started());
    switch (GetParam()) {
        case EndBy::Escape:
            QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
            break;
        case EndBy::CloseBox:
            m_dlg->close();
            break;
        case EndBy::Destruction:
            m_dlg.reset();
            break;
    }
    EXPECT_FALSE(m_system->LastRing()->Started());
    if (m_dlg) {
        EXPECT_FALSE(m_dlg->isVisible());
        EXPECT_TRUE(Inside(m_dlg->Detector()).m_samples.empty());
    } else {
        // After destruction only the system object is left to ask, and the ring must also have
        // been released.
        EXPECT_TRUE(m_system->LastRing()->Released());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingARun,
                         ::testing::Values(EndBy::Escape, EndBy::CloseBox, EndBy::Destruction));

// Three reports are posted from a second thread. sendPostedEvents with the report event type then
// delivers them on this thread in the order they were posted.
TEST_F(DialogRunTest, ReportsPostedFromAnotherThreadArriveInOrder) {
    m_dlg->m_logHeaderWritten = true;  // as after a Start that wrote it
    std::thread poster([this] {
        for (const double similarity : {0.7, 0.8, 0.95}) {
            auto report = std::make_unique<DetectionReport>();
            report->minSimilarity = 0.1;
            report->maxSimilarity = similarity;
            report->detected = 1;
            m_dlg->PostReport(0, std::move(report));
        }
        m_dlg->PostReport(0, nullptr);  // an absent record does nothing
    });
    poster.join();
    QCoreApplication::sendPostedEvents(m_dlg.get(), CSondrelDlg::kDetectionReportEvent);
    const std::string entry =
        "Sample was detected:\r\nSimilarity level: %d%%; Time: 1.02.2026 9:07:02.45 \r\n";
    std::string expected;
    for (const int percent : {70, 80, 95})
        expected += QString::asprintf(entry.c_str(), percent).toStdString();
    EXPECT_EQ(Log(), expected);
    // Three columns, one per report; the absent report drew none.
    EXPECT_EQ(m_dlg->Preview()->Column(), 3);
}

// One report case: the logging flag, whether the header was already written, the detected count,
// and the file before and after.
struct ReportCase {
    const char* name;
    bool writeLogFile;
    bool headerWritten;
    int detected;
    const char* before;    // file content before
    const char* expected;  // file content after ("<none>" = no file)
};

class ReportHandling : public DialogRunTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportHandling, WritesOnlyDetectionsAndTheMissingHeader) {
    const ReportCase& c = GetParam();
    m_dlg->m_fields.deviceName = "Sim Mic";
    m_dlg->m_fields.samplePath = "/r.wav";
    // The check box state is held as an integer flag.
    m_dlg->m_writeLogFile = c.writeLogFile ? 1 : 0;
    m_dlg->m_logHeaderWritten = c.headerWritten;
    if (c.before != nullptr) ui_test::WriteFileBytes(m_dlg->m_logFilePath, c.before);
    auto report = std::make_unique<DetectionReport>();
    report->minSimilarity = 0.2;
    // 0.659 is logged as 65%, so the percentage is cut off, not rounded.
    report->maxSimilarity = 0.659;
    report->detected = c.detected;
    m_dlg->OnDetectionReport(0, std::move(report));
    const bool exists = std::filesystem::exists(m_dlg->m_logFilePath);
    EXPECT_EQ(exists ? Log() : std::string("<none>"), c.expected);
    EXPECT_EQ(m_dlg->Preview()->Column(), 1);  // the column is drawn in every case
}

// The header written when missing. It is built from the fields: the test sets the device and
// sample, and the rest are the initial values.
#define HEADER                                                                                     \
    "Start detection\r\nSamples per pixel: 1024\r\nDevice name: Sim Mic\r\nSample: \"/r.wav\"\r\n" \
    "Sample rate: 8000 Hz\r\nAnalysis digit: 12; Analysis interval: 2^12 samples => 512.00 ms\r\n" \
    "Low frequency: 75 Hz\r\nLow pass filter size: 63 samples\r\n"                                 \
    "Power recalc rate: on every 100 analysis interval\r\nThreshold: 65 %\r\n"
#define ENTRY "Sample was detected:\r\nSimilarity level: 65%; Time: 1.02.2026 9:07:02.45 \r\n"

// A missing header goes in front of the entry, after a blank line when the file already has
// content. No detection, or logging turned off, leaves no file at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportHandling,
    ::testing::Values(ReportCase{"EntryAfterHeader", true, true, 1, "H", "H" ENTRY},
                      ReportCase{"HeaderMissingNewFile", true, false, 1, nullptr, HEADER ENTRY},
                      ReportCase{"HeaderMissingFileWithContent", true, false, 1, "old",
                                 "old\r\n\r\n" HEADER ENTRY},
                      ReportCase{"NotDetected", true, false, 0, nullptr, "<none>"},
                      ReportCase{"LoggingOff", false, false, 1, nullptr, "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRunTest, HeaderIsWrittenAtTheFirstDetectionWhenStartCouldNotOpenTheLog) {
    MakeReady();
    // A folder where the log file should be: it cannot be opened at Start.
    std::filesystem::create_directory(m_dlg->m_logFilePath);
    // An empty source gives the run nothing to detect.
    m_system->SetSource({}, 1.0);
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    EXPECT_FALSE(m_dlg->m_logHeaderWritten);
    Click(ids::kStop);
    // Removing the folder lets the report create the log file itself.
    std::filesystem::remove(m_dlg->m_logFilePath);
    auto report = std::make_unique<DetectionReport>();
    report->maxSimilarity = 1.0;
    report->detected = 1;
    m_dlg->OnDetectionReport(0, std::move(report));
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Start detection\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Threshold: 65 %\r\nSample was detected:\r\nSimilarity level: 100%; "),
              std::string::npos);
    EXPECT_TRUE(m_dlg->m_logHeaderWritten);
}

TEST_F(DialogRunTest, ClearedCheckBoxWritesNoHeaderAtStart) {
    MakeReady();
    m_system->SetSource({}, 1.0);
    auto* box = qobject_cast<QCheckBox*>(m_dlg->Control(ids::kWriteLogFile));
    box->click();  // clears it and reads the fields back
    EXPECT_EQ(m_dlg->m_writeLogFile, 0);
    Click(ids::kStart);
    ASSERT_TRUE(m_dlg->m_messages.empty());
    Click(ids::kStop);
    // With logging off, Start writes no header and the run leaves no file.
    EXPECT_FALSE(std::filesystem::exists(m_dlg->m_logFilePath));
}

TEST_F(DialogRunTest, BrowseProposesTheCurrentNameAndFolder) {
    // Sets the name the file dialog will return; resetting it below stands for Cancel.
    m_dlg->m_nextLogFile = QString::fromStdString(m_dir.File("chosen.log"));
    Click(ids::kBrowse);
    // The proposal splits the current path into its file name and its folder.
    EXPECT_EQ(m_dlg->m_proposedName, "detections.log");
    EXPECT_EQ(m_dlg->m_proposedFolder.toStdString(), m_dir.Path());
    EXPECT_EQ(m_dlg->m_logFilePath, m_dir.File("chosen.log"));
    EXPECT_EQ(m_dlg->Edit(ids::kLogFile)->text().toStdString(), m_dir.File("chosen.log"));

    m_dlg->m_logFilePath.clear();
    m_dlg->m_nextLogFile.reset();  // cancel
    Click(ids::kBrowse);
    // With an empty path the proposed name falls back to ".log" alone with no folder, and Cancel
    // keeps the path empty.
    EXPECT_EQ(m_dlg->m_proposedName, ".log");
    EXPECT_EQ(m_dlg->m_proposedFolder, "");
    EXPECT_EQ(m_dlg->m_logFilePath, "");
    // Each click opened the file dialog once.
    EXPECT_EQ(m_dlg->m_fileDialogs, 2);
}

}  // namespace
