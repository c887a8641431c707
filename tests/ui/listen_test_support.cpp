/*
 * Builds and drives a listening bench, and checks audio by correlation. The constructor makes a
 * temporary folder, points the registry variable at a registry file there naming an 8000 Hz sweep
 * as the reference, and creates the test dialog over a simulated capture system.
 * ReplayToTheFirstEvent then writes a noisy recording holding the same sweep and uses keystrokes
 * alone to replay it and select event 0. DataSamples pulls the samples out of saved WAV bytes, and
 * BestFitOf slides the sweep along them to find where and how well it matches.
 */
#include "listen_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstring>

#include "registry/registry_path.h"
#include "support/lcg_noise.h"
#include "ui/dialog_template.h"
#include "ui/run_events.h"

namespace listen_test {

// 0.75 s from 400 to 2400 Hz; the reference, the recordings and the tests' expectations all come
// from here, so they agree on one shape per rate.
std::vector<std::int16_t> Sweep(unsigned rate) {
    return ui_test::MakeSweep(rate, 0.75, 400.0, 2400.0);
}

CListenBench::CListenBench() {
    const std::string registry = m_dir.File("registry.reg");
    // The variable is set before the registry file is written or the dialog is made, and restored
    // when the bench is destroyed.
    m_env = std::make_unique<ui_test::CScopedEnvironment>("BRIMLOCK_REGISTRY", registry);
    SetRegistryFilePath({});
    const std::string reference = m_dir.File("reference.wav");
    // The reference stays 8000 Hz mono whatever rate the later recording uses.
    EXPECT_TRUE(wavtest::WriteFile(reference, wavtest::Pcm16Wav(8000, 1, Sweep(8000))));
    ui_test::WriteFileBytes(registry, ui_test::WaveRegistryText("Sim Mic", reference));
    m_system = ui_test::MakeSimulatedSystem();
    m_dlg = std::make_unique<ui_test::CTestDialog>(m_system);
    m_dlg->m_logFilePath = m_dir.File("detections.log");
    m_dlg->FieldsToControls();
}

CListenBench::~CListenBench() = default;

void CListenBench::Press(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    // A fatal assertion here returns only from Press; callers see it through HasFatalFailure.
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void CListenBench::ReplayToTheFirstEvent(unsigned rate, unsigned channels) {
    const std::vector<std::int16_t> sweep = Sweep(rate);
    // At 8000 Hz this is 24000 samples per channel, and the sweep's 6000 samples run from 9600 to
    // 15600, inside the recording.
    const auto count = static_cast<std::size_t>(kRecordingSeconds * rate);
    std::vector<std::vector<std::int16_t>> tracks(channels, std::vector<std::int16_t>(count));
    // One generator runs through all channels in turn, so each channel gets different noise but
    // the same sweep.
    CLcgNoise noise(11);
    for (std::vector<std::int16_t>& track : tracks) {
        for (std::int16_t& v : track) v = static_cast<std::int16_t>(noise.NextUnit() * 300.0);
        const auto first = static_cast<std::size_t>(kSweepAt * rate);
        for (std::size_t i = 0; i < sweep.size(); ++i)
            track[first + i] = static_cast<std::int16_t>(track[first + i] + sweep[i]);
    }
    std::vector<std::int16_t> frames(count * channels);
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned c = 0; c < channels; ++c) frames[i * channels + c] = tracks[c][i];
    const std::string recording = m_dir.File("field.wav");
    ASSERT_TRUE(wavtest::WriteFile(
        recording, wavtest::Pcm16Wav(rate, static_cast<std::uint16_t>(channels), frames)));

    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    auto* start = qobject_cast<QPushButton*>(m_dlg->Control(dialog_ids::kStart));
    // The keystrokes below depend on focus starting on Read Settings.
    ASSERT_EQ(QApplication::focusWidget(), m_dlg->Control(dialog_ids::kReadSettings));
    Press(Qt::Key_Space);  // Read Settings
    ASSERT_TRUE(start->isEnabled());
    // Set before the shortcut, since the chooser answers from this member.
    m_dlg->m_nextRecording = QString::fromStdString(recording);
    Press(Qt::Key_H, Qt::AltModifier);  // Choose Recording...
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Panel().Recording().isEmpty(); }, 2000));
    Press(Qt::Key_F, Qt::AltModifier);  // As fast as possible
    ASSERT_TRUE(QTest::qWaitFor([&] { return Panel().AsFastAsPossible(); }, 2000));
    // Walks focus backwards at most 40 times until Start has it; the next assertion fails if it
    // never does.
    for (int i = 0; i < 40 && QApplication::focusWidget() != start; ++i)
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), start);
    Press(Qt::Key_Space);  // Start
    ASSERT_TRUE(m_dlg->m_messages.empty()) << m_dlg->m_messages[0].text.toStdString();
    // Replaying as fast as possible, the run ends on its own; up to 60 s is allowed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dlg->Replaying(); }, 60000));
    ASSERT_GE(m_dlg->RunEvents().Events().size(), 1u);
    Press(Qt::Key_V, Qt::AltModifier);  // Events
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Panel().EventList()));
    Press(Qt::Key_Home);
    Press(Qt::Key_Space);  // selects the current row, which Home may not move
    ASSERT_EQ(Panel().SelectedEvent(), 0);
    ASSERT_TRUE(Panel().ListenButton()->isEnabled());
}

std::vector<std::int16_t> DataSamples(const std::string& wav) {
    // Chunks after the 12-byte RIFF header, each an id, a size and a padded body.
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        std::uint32_t size = 0;
        // Reads the chunk size as little-endian, starting from byte 3 so the shifts build it from
        // the top.
        for (int b = 3; b >= 0; --b)
            size = (size << 8) | static_cast<std::uint8_t>(wav[at + 4 + b]);
        if (wav.compare(at, 4, "data") == 0) {
            // Clamps to the bytes present, so a truncated file yields the samples it has; the
            // count is of 16-bit samples, not bytes.
            const std::size_t bytes = std::min<std::size_t>(size, wav.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                const auto lo = static_cast<std::uint8_t>(wav[at + 8 + 2 * i]);
                const auto hi = static_cast<std::uint8_t>(wav[at + 9 + 2 * i]);
                // Joins the little-endian pair and reinterprets it as signed.
                samples[i] = static_cast<std::int16_t>(lo | (hi << 8));
            }
            return samples;
        }
        // Skips header, body and the pad byte of an odd size: after a 16-byte fmt chunk at 12, the
        // next chunk starts at 36.
        at += 8 + size + (size & 1);
    }
    return {};
}

BestFit BestFitOf(const std::vector<std::int16_t>& haystack,
                  const std::vector<std::int16_t>& needle) {
    // -2 lies below any correlation, so lag 0 is always taken first; the strict comparison below
    // keeps the earliest of equal scores.
    BestFit best{0, -2.0};
    if (needle.empty() || haystack.size() < needle.size()) return {};
    double needleEnergy = 0.0;
    // The needle's energy is fixed and computed once; each lag recomputes only the stretch's
    // energy.
    for (const std::int16_t v : needle) needleEnergy += static_cast<double>(v) * v;
    for (std::size_t lag = 0; lag + needle.size() <= haystack.size(); ++lag) {
        double dot = 0.0;
        double energy = 0.0;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            const double h = haystack[lag + i];
            dot += h * needle[i];
            energy += h * h;
        }
        const double score =
            energy > 0.0 && needleEnergy > 0.0 ? dot / std::sqrt(energy * needleEnergy) : 0.0;
        if (score > best.score) best = {lag, score};
    }
    return best;
}

double BestNormalisedCorrelation(const std::vector<std::int16_t>& haystack,
                                 const std::vector<std::int16_t>& needle) {
    // Negative scores, such as an inverted match, become 0.
    return std::max(0.0, BestFitOf(haystack, needle).score);
}

}  // namespace listen_test
