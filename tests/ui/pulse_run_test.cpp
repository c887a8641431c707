// One full run of the main dialog against the private PulseAudio daemon: Read
// Settings from a registry file naming the daemon's remap source and the shipped
// example reference, Start, the reference played into the null sink, and the
// detection in the log.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <chrono>
#include <string>

#include "capture/pulse/pulse_capture_system.h"
#include "dialog_test_support.h"
#include "pulse/pulse_test_support.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"

namespace {

namespace ids = dialog_ids;

TEST(PulseRun, DialogDetectsTheReferencePlayedIntoTheSink) {
    ui_test::CTempFolder dir;
    const std::string registry = dir.File("registry.reg");
    const std::string reference =
        std::string(BRIMLOCK_SOURCE_DIR) + "/resources/example-reference.wav";
    ui_test::CScopedEnvironment env("BRIMLOCK_REGISTRY", registry);
    ui_test::WriteFileBytes(registry, ui_test::WaveRegistryText("Brimlock Mic", reference));

    ui_test::CTestDialog dlg(std::make_shared<CPulseCaptureSystem>());
    dlg.m_logFilePath = dir.File("detections.log");
    dlg.FieldsToControls();
    qobject_cast<QPushButton*>(dlg.Control(ids::kReadSettings))->click();
    ASSERT_EQ(dlg.m_fields.deviceName, "Brimlock Mic");
    ASSERT_TRUE(dlg.Control(ids::kStart)->isEnabled());
    qobject_cast<QPushButton*>(dlg.Control(ids::kStart))->click();
    ASSERT_TRUE(dlg.m_messages.empty()) << dlg.m_messages[0].text.toStdString();
    ASSERT_TRUE(dlg.Control(ids::kStop)->isEnabled());

    // Play the reference (again, while nothing is logged yet) until a detection is
    // logged or a generous deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool detected = false;
    while (!detected && std::chrono::steady_clock::now() < deadline) {
        pulse_test::CPlayer player;
        ASSERT_TRUE(player.Start(reference, "brimlock_sink"));
        for (int i = 0; i < 100 && !detected; ++i) {
            QTest::qWait(30);
            detected = ui_test::ReadFileBytes(dlg.m_logFilePath).find("Sample was detected:") !=
                       std::string::npos;
        }
    }
    qobject_cast<QPushButton*>(dlg.Control(ids::kStop))->click();

    const std::string log = ui_test::ReadFileBytes(dlg.m_logFilePath);
    ASSERT_TRUE(detected) << log;
    EXPECT_EQ(log.rfind("Start detection\r\nSamples per pixel: 1024\r\nDevice name: Brimlock "
                        "Mic\r\nSample: \"" +
                            reference + "\"\r\n",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("Sample was detected:\r\nSimilarity level: "), std::string::npos);
    EXPECT_GT(dlg.Preview()->Column(), 0);
    EXPECT_TRUE(dlg.Control(ids::kStart)->isEnabled());
}

}  // namespace
