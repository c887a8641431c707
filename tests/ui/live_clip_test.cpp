// Save Clip and Listen for a live run: the clip is cut from the last seconds of audio the
// window keeps as it is captured, named after the device and the onset's time of day,
// and it holds the reference where the onset says; audio no longer kept is said so.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "listen_test_support.h"
#include "support/lcg_noise.h"
#include "ui/replay_panel.h"
#include "ui/run_events.h"

namespace {

using listen_test::CKeptPlayback;
using listen_test::CListenBench;

constexpr unsigned kRate = 8000;  // the reference's rate, and the run's

// `seconds` of low noise at kRate with the sweep at listen_test::kSweepAt s, as PCM bytes.
std::vector<std::uint8_t> LiveInput(double seconds) {
    std::vector<std::int16_t> values(static_cast<std::size_t>(seconds * kRate));
    CLcgNoise noise(23);
    for (std::int16_t& v : values) v = static_cast<std::int16_t>(noise.NextUnit() * 300.0);
    const std::vector<std::int16_t> sweep = listen_test::Sweep(kRate);
    const auto first = static_cast<std::size_t>(listen_test::kSweepAt * kRate);
    for (std::size_t i = 0; i < sweep.size(); ++i)
        values[first + i] = static_cast<std::int16_t>(values[first + i] + sweep[i]);
    return wavtest::Pcm16(values);
}

// Seconds of the run the window's reports cover so far.
double ReportedSeconds(const ui_test::CTestDialog& dlg) {
    const DetectorParameters& p = dlg.RunEvents().Source().parameters;
    return static_cast<double>(dlg.RunEvents().ReportCount()) * p.samplesPerPixel /
           std::max(p.sampleRate, 1);
}

// Starts a live run on the simulated device playing `input` at `speed` times real time,
// waits until its reports cover `seconds` of audio and selects the first event.
void RunLiveAndSelect(CListenBench& bench, std::vector<std::uint8_t> input, double speed,
                      double seconds) {
    ui_test::CTestDialog& dlg = bench.Dialog();
    bench.System().SetSource(std::move(input), speed);
    dlg.OnReadSettings();
    dlg.OnStart();
    ASSERT_TRUE(dlg.m_messages.empty()) << dlg.m_messages[0].text.toStdString();
    ASSERT_TRUE(dlg.RunEvents().Source().live);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dlg.RunEvents().Events().empty() && ReportedSeconds(dlg) >= seconds; },
        60000));
    bench.Panel().EventList()->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(bench.Panel().SelectedEvent(), 0);
    ASSERT_TRUE(bench.Panel().SaveClipButton()->isEnabled());
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    return files;
}

TEST(LiveClip, SaveClipAndListenCutTheKeptAudio) {
    CListenBench bench;
    auto playback = std::make_shared<CKeptPlayback>();
    bench.Dialog().SetPlayback(playback);
    const std::vector<std::int16_t> sweep = listen_test::Sweep(kRate);
    const double sweepEnd = listen_test::kSweepAt + static_cast<double>(sweep.size()) / kRate;
    // Reported past the clip's end, so every value of it has been captured.
    RunLiveAndSelect(bench, LiveInput(sweepEnd + 2.5), 2.0,
                     sweepEnd + CRunEvents::kClipMarginSeconds + 0.3);
    if (HasFatalFailure()) return;
    ui_test::CTestDialog& dlg = bench.Dialog();
    ASSERT_TRUE(dlg.RunEvents().Open());  // still capturing

    const std::string clips = bench.File("clips");
    dlg.m_nextClipFolder = QString::fromStdString(clips);
    bench.Panel().SaveClipButton()->click();
    ASSERT_TRUE(dlg.m_messages.empty()) << dlg.m_messages[0].text.toStdString();
    const std::vector<std::string> saved = FilesIn(clips);
    ASSERT_EQ(saved.size(), 1u);
    // <device>_<local time of day>_<peak percent>.wav
    const std::string percent = dlg.RunEvents().PeakText(0);
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QString::fromStdString("Sim Mic_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{3}_" +
                               percent.substr(0, percent.size() - 1) + "\\.wav")));
    EXPECT_TRUE(name.match(QString::fromStdString(saved[0])).hasMatch()) << saved[0];
    const std::string wav = ui_test::ReadFileBytes(clips + "/" + saved[0]);
    ASSERT_GE(wav.size(), 36u);
    EXPECT_EQ(wav.compare(12, 4, "fmt "), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(wav[22]), 1u);  // mono
    const auto rate = static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[24]) |
                                                 static_cast<std::uint8_t>(wav[25]) << 8 |
                                                 static_cast<std::uint8_t>(wav[26]) << 16);
    EXPECT_EQ(rate, kRate);
    EXPECT_EQ(static_cast<std::uint8_t>(wav[34]), 16u);  // bits per sample
    const std::vector<std::int16_t> clip = listen_test::DataSamples(wav);
    const listen_test::BestFit fit = listen_test::BestFitOf(clip, sweep);
    EXPECT_GT(fit.score, 0.9);
    // The onset is an input position: the sweep starts one margin into the clip.
    const double margin = CRunEvents::kClipMarginSeconds * kRate;
    EXPECT_NEAR(static_cast<double>(fit.lag), margin, 0.002 * kRate);

    // While the run captures, a clip played would reach its input.
    bench.Panel().ListenButton()->click();
    ASSERT_EQ(dlg.m_messages.size(), 1u);
    EXPECT_EQ(dlg.m_messages[0].caption, QStringLiteral("Listen"));
    EXPECT_EQ(playback->m_plays, 0);

    dlg.OnStop();
    ASSERT_TRUE(bench.Panel().ListenButton()->isEnabled());
    bench.Panel().ListenButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->m_plays == 1; }, 2000));
    EXPECT_EQ(dlg.m_messages.size(), 1u);
    EXPECT_EQ(playback->m_rate, kRate);
    EXPECT_EQ(playback->m_channels, 1u);
    EXPECT_EQ(playback->m_samples, clip);
}

TEST(LiveClip, AudioNoLongerKeptIsSaid) {
    CListenBench bench;
    auto playback = std::make_shared<CKeptPlayback>();
    bench.Dialog().SetPlayback(playback);
    // Long enough after the event for its audio to be overwritten.
    const double beyond = CRunEvents::kLiveSlackSeconds + 4.0;
    RunLiveAndSelect(bench, LiveInput(listen_test::kSweepAt + beyond + 2.0), 12.0,
                     listen_test::kSweepAt + beyond);
    if (HasFatalFailure()) return;
    ui_test::CTestDialog& dlg = bench.Dialog();
    dlg.OnStop();
    EXPECT_GE(ReportedSeconds(dlg), listen_test::kSweepAt + dlg.RunEvents().LiveSecondsKept());

    const std::string clips = bench.File("clips");
    dlg.m_nextClipFolder = QString::fromStdString(clips);
    bench.Panel().SaveClipButton()->click();
    bench.Panel().ListenButton()->click();
    ASSERT_EQ(dlg.m_messages.size(), 2u);
    EXPECT_EQ(dlg.m_messages[0].caption, QStringLiteral("Save Clip"));
    EXPECT_EQ(dlg.m_messages[1].caption, QStringLiteral("Listen"));
    for (const ui_test::ShownMessage& m : dlg.m_messages)
        EXPECT_TRUE(m.text.contains(QStringLiteral("no longer held"))) << m.text.toStdString();
    EXPECT_TRUE(FilesIn(clips).empty());
    EXPECT_EQ(playback->m_plays, 0);
}

}  // namespace
