// The run sequence both front ends use: each failing step gives its own result and
// message, stops there, and the steps before it stand.
#include "workflow/detection_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "capture/sim/simulated_capture_system.h"
#include "support/detector_test_access.h"
#include "support/wav_builder.h"
#include "workflow/app_strings.h"

namespace {

// Fixture: a simulated capture system with one device described as "Sim Mic", a detector bound to
// it, and a reference WAV of 4096 samples of a 440 Hz sine at 8000 Hz mono, written in SetUp.
class DetectionRunTest : public testing::Test {
protected:
    void SetUp() override {
        m_parameters.deviceName = "Sim Mic";
        m_parameters.samplePath = m_dir.Write(
            "ref.wav", wavtest::Pcm16Wav(8000, 1, wavtest::Sine(4096, 440.0, 8000, 0.5)));
    }

    std::shared_ptr<CSimulatedCaptureSystem> m_system =
        std::make_shared<CSimulatedCaptureSystem>(std::vector<SimulatedDevice>{{"", "Sim Mic"}});
    // Declared after m_system, so the shared system already exists when the detector is built from
    // it.
    CSignalDetector m_detector{m_system};
    wavtest::TempDir m_dir{"brimlock-run-"};
    DetectorParameters m_parameters;
};

TEST_F(DetectionRunTest, TheRecordReachesTheDetectorInOneCall) {
    // Applying parameters needs no capture system, so a detector without one is enough here.
    CSignalDetector detector(nullptr);
    DetectorParameters p;
    p.sampleRate = 16000;
    p.analysisDigit = 11;
    p.threshold = 42;
    p.lowFrequency = 120;
    p.lowPassFilterSize = 31;
    p.powerRecalcRate = 7;
    ASSERT_TRUE(ApplyDetectorParameters(detector, p));
    CSignalDetectorTestAccess access(detector);
    EXPECT_EQ(access.m_analysisDigit, 11u);
    // The threshold percentage is stored as a fraction: 42 becomes 0.42.
    EXPECT_DOUBLE_EQ(access.m_thresholdFraction, 0.42);
    EXPECT_EQ(access.m_lowFrequency, 120u);
    EXPECT_EQ(access.m_lowPassFilterSize, 31u);
    EXPECT_EQ(access.m_powerRecalcRate, 7u);

    // What the detector refuses, and a negative number it would take as 0, are refused.
    p.threshold = 0;
    EXPECT_FALSE(ApplyDetectorParameters(detector, p));
    p.threshold = 42;
    p.powerRecalcRate = -1;
    EXPECT_FALSE(ApplyDetectorParameters(detector, p));
}

TEST_F(DetectionRunTest, EachFailingStepHasItsOwnMessage) {
    const struct {
        const char* name;
        void (*change)(DetectorParameters&);
        RunSetup expected;
        int message;
    } cases[] = {
        {"unknown device", [](DetectorParameters& p) { p.deviceName = "sim mic"; },
         RunSetup::DeviceNotFound, kIdsDeviceNotFound},
        {"threshold 0", [](DetectorParameters& p) { p.threshold = 0; }, RunSetup::InvalidParameters,
         kIdsInvalidParameters},
        {"negative recalc rate", [](DetectorParameters& p) { p.powerRecalcRate = -1; },
         RunSetup::InvalidParameters, kIdsInvalidParameters},
        {"missing reference", [](DetectorParameters& p) { p.samplePath += ".gone"; },
         RunSetup::SampleNotLoaded, kIdsSampleNotLoaded},
    };
    // Each case starts from the fixture's valid parameters and breaks one thing; a different case
    // alone ("sim mic") is enough for DeviceNotFound. The detector must still hold no sample
    // afterwards, so a failed preparation leaves nothing behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorParameters p = m_parameters;
        c.change(p);
        std::int32_t id = -1;
        EXPECT_EQ(PrepareDetectionRun(m_detector, p, RunInput::CaptureDevice, &id), c.expected);
        EXPECT_EQ(RunSetupMessageId(c.expected), c.message);
        EXPECT_EQ(m_detector.SampleCount(), 0u);
    }
    EXPECT_EQ(RunSetupMessageId(RunSetup::StartFailed), kIdsStartFailed);
    // Ready has no message, which RunSetupMessageId reports as id 0.
    EXPECT_EQ(RunSetupMessageId(RunSetup::Ready), 0);
}

TEST_F(DetectionRunTest, ReadyRunReplacesTheSampleEnablesItAndStarts) {
    // Ids count up across preparations, 1 then 2, but the second preparation replaces the first
    // sample instead of adding one, so exactly one sample remains and it carries id 2.
    std::int32_t id = -1;
    ASSERT_EQ(PrepareDetectionRun(m_detector, m_parameters, RunInput::CaptureDevice, &id),
              RunSetup::Ready);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(PrepareDetectionRun(m_detector, m_parameters, RunInput::CaptureDevice, &id),
              RunSetup::Ready);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(m_detector.SampleCount(), 1u);
    EXPECT_EQ(m_detector.Sample(0).m_active, 1);
    EXPECT_EQ(m_detector.Sample(0).m_id, 2);

    EXPECT_EQ(StartDetectionRun(m_detector, RunInput::CaptureDevice), RunSetup::Ready);
    m_detector.StopCapture();
    // After the first run is stopped, the simulated system is told to fail its next start, which
    // StartDetectionRun reports as StartFailed.
    m_system->SetStartFails(true);
    EXPECT_EQ(StartDetectionRun(m_detector, RunInput::CaptureDevice), RunSetup::StartFailed);
    m_detector.StopCapture();
}

TEST_F(DetectionRunTest, ARecordingNeedsNoCaptureDevice) {
    // With Recording input, the device name is never looked up, so a detector without a capture
    // system and a name that matches nothing still give Ready.
    CSignalDetector detector(nullptr);
    DetectorParameters p = m_parameters;
    p.deviceName = "no such device";
    std::int32_t id = -1;
    ASSERT_EQ(PrepareDetectionRun(detector, p, RunInput::Recording, &id), RunSetup::Ready);
    EXPECT_EQ(StartDetectionRun(detector, RunInput::Recording), RunSetup::Ready);
    // The run takes audio: one interval of silence is decoded and analysed.
    const std::vector<std::uint8_t> silence(2 * 8192, 0);
    EXPECT_TRUE(detector.ProcessBlock(silence.data(), static_cast<std::int32_t>(silence.size())));
    // The same parameters with CaptureDevice input do look up the name and fail at that step.
    EXPECT_EQ(PrepareDetectionRun(detector, p, RunInput::CaptureDevice, &id),
              RunSetup::DeviceNotFound);
}

}  // namespace
