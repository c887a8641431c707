#pragma once
// A bench for listening to an event's clip: a registry naming a sweep as the
// reference, a recording of low noise with the sweep at kSweepAt s in every channel,
// and the dialog with a simulated capture system, driven from the keyboard alone up to
// an event selected in the events list.
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/audio_playback.h"
#include "dialog_test_support.h"
#include "ui/replay_panel.h"

namespace listen_test {

// Where the sweep begins in the recording, s; the recording's length, s.
constexpr double kSweepAt = 1.2;
constexpr double kRecordingSeconds = 3.0;

// A sound output that keeps what it is asked to play.
class CKeptPlayback final : public IAudioPlayback {
public:
    bool Play(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint16_t channels,
              std::string*) override {
        m_samples.assign(samples.begin(), samples.end());
        m_rate = rate;
        m_channels = channels;
        ++m_plays;
        m_playing = true;
        return true;
    }
    void Stop() override { m_playing = false; }
    bool Playing() const override { return m_playing; }

    std::vector<std::int16_t> m_samples;
    std::uint32_t m_rate = 0;
    std::uint16_t m_channels = 0;
    int m_plays = 0;
    bool m_playing = false;
};

// The sweep the reference holds, at rate.
std::vector<std::int16_t> Sweep(unsigned rate);

class CListenBench {
public:
    CListenBench();
    ~CListenBench();
    CListenBench(const CListenBench&) = delete;
    CListenBench& operator=(const CListenBench&) = delete;

    ui_test::CTestDialog& Dialog() const { return *m_dlg; }
    // The simulated capture system the dialog captures from (one device, "Sim Mic").
    CSimulatedCaptureSystem& System() const { return *m_system; }
    CReplayPanel& Panel() const { return m_dlg->ReplayPanel(); }
    std::string File(const std::string& name) const { return m_dir.File(name); }

    // Writes the recording (16-bit WAV at rate with `channels` channels) and, with keys
    // only: Read Settings, Choose Recording, As fast as possible, Start, the end of the
    // replay awaited, the events list, its first event. Fails the test when a step does.
    void ReplayToTheFirstEvent(unsigned rate, unsigned channels);
    // A key to the focused widget, as a keyboard sends it.
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

private:
    ui_test::CTempFolder m_dir;
    std::unique_ptr<ui_test::CScopedEnvironment> m_env;
    std::shared_ptr<CSimulatedCaptureSystem> m_system;
    std::unique_ptr<ui_test::CTestDialog> m_dlg;
};

// The 16-bit samples of the data chunk of a canonical WAV file's bytes (empty when
// there is none).
std::vector<std::int16_t> DataSamples(const std::string& wav);

// Where `needle` fits `haystack` best: the first lag (samples) of the highest normalised
// cross-correlation over every stretch of `haystack` of its length, and that correlation
// (1.0: a scaled copy; 0 where a stretch or the needle is silent). Lag 0 and score 0 when
// the needle is empty or longer than the haystack.
struct BestFit {
    std::size_t lag = 0;
    double score = 0.0;
};
BestFit BestFitOf(const std::vector<std::int16_t>& haystack,
                  const std::vector<std::int16_t>& needle);

// BestFitOf's correlation, at least 0.
double BestNormalisedCorrelation(const std::vector<std::int16_t>& haystack,
                                 const std::vector<std::int16_t>& needle);

}  // namespace listen_test
