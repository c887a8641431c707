#pragma once
// A live scan of the simulated capture, as the live tests set it up: a smoothed-noise
// reference written to a temporary folder, a simulated system whose one device is
// "Sim Mic", the reference prepared and loaded into a detector for that device, and a
// session handing everything to the test's sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "scan/recording_end.h"
#include "scan/scan_live.h"
#include "scan/scan_references.h"
#include "scan/scan_session.h"
#include "support/lcg_noise.h"
#include "support/wav_builder.h"

namespace live_test {

constexpr int kRate = 8000;

// 2400 values of noise, a little smoothed (as sounds are), from `noise`.
inline std::vector<std::int16_t> SmoothedReference(CLcgNoise& noise) {
    std::vector<std::int16_t> reference(2400);
    int previous = 0;
    for (auto& s : reference) {
        previous = (previous + noise.Next16()) / 2;
        s = static_cast<std::int16_t>(previous);
    }
    return reference;
}

// `seconds` of quiet noise from `noise` with half the reference added at `atSeconds`.
inline std::vector<std::int16_t> QuietNoiseWith(CLcgNoise& noise, int seconds,
                                                const std::vector<std::int16_t>& reference,
                                                double atSeconds) {
    std::vector<std::int16_t> audio(static_cast<std::size_t>(seconds) * kRate);
    for (auto& s : audio) s = static_cast<std::int16_t>(noise.Next16() / 64);
    const auto at = static_cast<std::size_t>(atSeconds * kRate);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        audio[at + i] = static_cast<std::int16_t>(audio[at + i] + reference[i] / 2);
    }
    return audio;
}

class CSimulatedLiveRun {
public:
    CSimulatedLiveRun(const std::vector<std::int16_t>& reference, IScanSink* sink)
        : m_system(std::make_shared<CSimulatedCaptureSystem>(
              std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}})),
          m_detector(m_system),
          m_session({sink}) {
        m_parameters.deviceName = "Sim Mic";
        m_parameters.samplePath = m_dir.Write("ref.wav", wavtest::Pcm16Wav(kRate, 1, reference));
        m_parameters.analysisDigit = 12;
    }

    // Prepares and loads the reference; call under ASSERT_TRUE.
    ::testing::AssertionResult SetUp() {
        std::string error;
        if (!m_references.Prepare({m_parameters.samplePath}, &error) ||
            !m_references.Load(m_detector, m_parameters, RunInput::CaptureDevice, &error)) {
            return ::testing::AssertionFailure() << error;
        }
        return ::testing::AssertionSuccess();
    }

    CSimulatedCaptureSystem& System() { return *m_system; }

    // The live scan settings for this run: its parameters, never asked to stop.
    LiveScan Scan(double durationSeconds) const {
        LiveScan scan;
        scan.parameters = m_parameters;
        scan.durationSeconds = durationSeconds;
        scan.stopRequested = [] { return false; };
        return scan;
    }

    // Runs the scan; failures it tells are test failures when failuresExpected is false.
    int Run(const LiveScan& scan, CaptureLoss* loss, bool failuresExpected = false) {
        return ScanLive(
            scan, m_references, m_detector, m_session,
            [failuresExpected](const std::string& message) {
                if (!failuresExpected) ADD_FAILURE() << message;
            },
            loss);
    }

private:
    wavtest::TempDir m_dir{"brimlock-live-"};
    std::shared_ptr<CSimulatedCaptureSystem> m_system;
    DetectorParameters m_parameters;
    CScanReferences m_references;
    CSignalDetector m_detector;
    CScanSession m_session;
};

}  // namespace live_test
