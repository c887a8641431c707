// Any bytes as a recording: read from memory through libsndfile in whatever format the
// bytes claim, brought to the capture format (16-bit mono at the detection rate, through the
// rate converter when the rates differ) and analysed by the detector at a small
// interval against a fixed reference. The input's first byte picks the detection rate
// and the channel, so conversions both ways are reached. Any crash, leak, hang or read
// outside what the input holds is a finding; results are not judged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "detector/signal_detector.h"
#include "recording/recording_stream.h"
#include "samples/sample_loader.h"
#include "workflow/detection_run.h"

namespace {

constexpr std::uint32_t kDigit = 8;  // intervals of 256 samples: many per input

// Periods of 2048 samples analysed per input: 128 intervals, far past every start-up
// state, while a recording that claims hours, or a rate of a few hertz brought up to
// 44100, is cut off before its conversion and analysis take seconds.
constexpr int kMostPeriods = 16;

// A detector at `rate` with a reference made of a short chirp, prepared once per rate
// and kept.
CSignalDetector& DetectorAt(std::size_t which, std::uint32_t rate) {
    static std::unique_ptr<CSignalDetector> detectors[4];
    std::unique_ptr<CSignalDetector>& detector = detectors[which];
    if (!detector) {
        detector = std::make_unique<CSignalDetector>(nullptr);
        detector->SelectRecordingInput();
        DetectorParameters parameters;  // threshold 65, low frequency 75
        parameters.sampleRate = static_cast<std::int32_t>(rate);
        parameters.analysisDigit = static_cast<std::int32_t>(kDigit);
        parameters.lowPassFilterSize = 31;
        parameters.powerRecalcRate = 3;
        ApplyDetectorParameters(*detector, parameters);
        std::vector<double> chirp(1u << kDigit);
        for (std::size_t i = 0; i < chirp.size(); ++i) {
            chirp[i] = 0.5 * std::sin(0.002 * static_cast<double>(i * i));
        }
        auto sample = std::make_unique<CSoundSample>();
        PrepareSpectrum(sample.get(), chirp.data(), static_cast<std::uint32_t>(chirp.size()),
                        kDigit);
        detector->AddPreparedSample(std::move(sample));
    }
    return *detector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr std::uint32_t kRates[] = {8000, 4000, 16000, 44100};
    const std::size_t which = data[0] % 4;
    const std::uint32_t rate = kRates[which];
    ChannelChoice channel;
    channel.mix = (data[0] & 4) != 0;
    channel.index = static_cast<std::uint32_t>((data[0] >> 3) % 3);
    CSignalDetector& detector = DetectorAt(which, rate);
    detector.BeginRecordingRun();
    CRecordingStream stream;
    std::string error;
    if (!stream.OpenMemory(std::span(data + 1, size - 1), rate, 31, channel, &error)) return 0;
    std::vector<std::uint8_t> period(4096);
    std::size_t got = 0;
    for (int blocks = 0; blocks < kMostPeriods &&
                         stream.Read(period.data(), period.size(), &got, &error) && got != 0;
         ++blocks) {
        detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
    }
    return 0;
}
