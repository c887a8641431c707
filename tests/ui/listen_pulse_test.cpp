// Listen through the private PulseAudio daemon, from the keyboard alone: the selected
// event's clip is played into the null sink (the daemon's default) and captured from
// the remap source over its monitor by the project's own capture backend; the reference
// is found in what was captured.
#include <gtest/gtest.h>

#include <QTest>

#include "capture/pulse/pulse_capture_system.h"
#include "listen_test_support.h"
#include "pulse/pulse_test_support.h"

namespace {

using listen_test::CListenBench;

constexpr unsigned kRate = 8000;  // the sink's rate: audio comes back sample for sample
constexpr std::uint32_t kPeriod = 4096;
constexpr std::uint32_t kPeriods = 8;

TEST(ListenPulse, PlaysTheClipThroughTheDefaultOutput) {
    // The backend the dialog's Listen makes is the default one, PulseAudio.
    ui_test::CScopedEnvironment backend("BRIMLOCK_CAPTURE", "");
    CListenBench bench;
    bench.ReplayToTheFirstEvent(kRate, 1);
    if (HasFatalFailure()) return;

    // Capture first, so the whole clip is caught.
    CPulseCaptureSystem system;
    std::unique_ptr<ICaptureDevice> device;
    ASSERT_EQ(system.OpenDevice("brimlock_mic", &device), S_OK);
    const WAVEFORMATEX format = pulse_test::MonoFormat(kRate);
    CaptureBufferDesc desc;
    desc.bufferBytes = kPeriods * kPeriod;
    desc.format = &format;
    std::unique_ptr<ICaptureBuffer> buffer;
    ASSERT_EQ(device->CreateCaptureBuffer(desc, &buffer), S_OK);
    CEvent notify(false, false);
    std::vector<PositionNotify> positions;
    for (std::uint32_t i = 0; i < kPeriods; ++i)
        positions.push_back({(i + 1) * kPeriod - 1, &notify});
    ASSERT_EQ(buffer->SetNotificationPositions(kPeriods, positions.data()), S_OK);
    ASSERT_EQ(buffer->Start(true), S_OK);

    CListenBench::Press(Qt::Key_T, Qt::AltModifier);  // Listen
    // The shortcut clicks the button once its press has shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bench.Dialog().Listening(); }, 5000));
    ASSERT_TRUE(bench.Dialog().m_messages.empty())
        << bench.Dialog().m_messages[0].text.toStdString();

    // The clip (under 2 s) and the server's latency, with room to spare.
    const std::size_t wanted = 5 * kRate;
    const pulse_test::ReadResult read =
        pulse_test::ReadPeriods(*buffer, notify, kPeriod, desc.bufferBytes, 1, wanted, 30000);
    buffer->Stop();
    ASSERT_EQ(read.firstError, S_OK);
    ASSERT_GE(read.samples.size(), wanted);
    EXPECT_GT(listen_test::BestNormalisedCorrelation(read.samples, listen_test::Sweep(kRate)), 0.9);
    // Played out by now, so the output lets go of the sink.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bench.Dialog().Listening(); }, 5000));
}

}  // namespace
