// Listen, driven from the keyboard alone: the selected event's clip goes to the sound
// output exactly as Save Clip writes it (the recording's rate, channels and samples),
// and the "none" backend's refusal to play is reported.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "listen_test_support.h"
#include "ui/replay_panel.h"
#include "ui/run_status.h"

namespace {

using listen_test::CKeptPlayback;
using listen_test::CListenBench;

struct ListenCase {
    const char* name;
    unsigned rate;
    unsigned channels;
};

class ListenTest : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenTest, PlaysTheStretchSaveClipWrites) {
    const ListenCase& c = GetParam();
    CListenBench bench;
    auto playback = std::make_shared<CKeptPlayback>();
    bench.Dialog().SetPlayback(playback);
    bench.ReplayToTheFirstEvent(c.rate, c.channels);
    if (HasFatalFailure()) return;

    const std::string clips = bench.File("clips");
    bench.Dialog().m_nextClipFolder = QString::fromStdString(clips);
    CListenBench::Press(Qt::Key_L, Qt::AltModifier);  // Save Clip...
    CListenBench::Press(Qt::Key_T, Qt::AltModifier);  // Listen
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->m_plays == 1; }, 2000));
    EXPECT_TRUE(bench.Dialog().m_messages.empty());
    EXPECT_EQ(playback->m_rate, c.rate);
    EXPECT_EQ(playback->m_channels, c.channels);

    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(clips))
        saved.push_back(entry.path().string());
    ASSERT_EQ(saved.size(), 1u);
    const std::vector<std::int16_t> clip =
        listen_test::DataSamples(ui_test::ReadFileBytes(saved[0]));
    ASSERT_FALSE(clip.empty());
    EXPECT_EQ(playback->m_samples, clip);
    // The reference sounds in the first channel of what is played.
    std::vector<std::int16_t> first;
    for (std::size_t i = 0; i < playback->m_samples.size(); i += c.channels)
        first.push_back(playback->m_samples[i]);
    EXPECT_GT(listen_test::BestNormalisedCorrelation(first, listen_test::Sweep(c.rate)), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ListenTest,
                         ::testing::Values(ListenCase{"Mono8000", 8000, 1},
                                           ListenCase{"Stereo16000", 16000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The "none" backend has no sound output: Listen makes its playback, which refuses.
TEST(ListenRefusal, SaysWhyNothingIsPlayed) {
    ui_test::CScopedEnvironment backend("BRIMLOCK_CAPTURE", "none");
    CListenBench bench;
    bench.ReplayToTheFirstEvent(8000, 1);
    if (::testing::Test::HasFatalFailure()) return;
    CListenBench::Press(Qt::Key_T, Qt::AltModifier);  // Listen
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bench.Dialog().m_messages.empty(); }, 2000));
    EXPECT_EQ(bench.Dialog().m_messages[0].caption, QStringLiteral("Listen"));
    EXPECT_TRUE(bench.Dialog().m_messages[0].text.contains(QStringLiteral("no sound output")))
        << bench.Dialog().m_messages[0].text.toStdString();
    EXPECT_EQ(bench.Dialog().m_messages[0].icon, QMessageBox::Warning);
}

}  // namespace
