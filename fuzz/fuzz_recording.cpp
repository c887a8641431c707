// Any bytes as a recording: read through libsndfile in whatever format the bytes
// claim, brought to the capture format (16-bit mono at the detection rate, through the
// rate converter when the rates differ) and analysed by the detector at a small
// interval against a fixed reference. The input's first byte picks the detection rate
// and the channel, so conversions both ways are reached. Any crash, leak, hang or read
// outside what the input holds is a finding; results are not judged.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "detector/signal_detector.h"
#include "recording/recording_stream.h"
#include "samples/sample_loader.h"
#include "workflow/detection_run.h"

namespace {

constexpr std::uint32_t kDigit = 8;  // intervals of 256 samples: many per input

std::string TempFile() {
    static std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/fuzz_recording_XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd >= 0) ::close(fd);
        return p;
    }();
    return path;
}

// A detector at `rate` with a reference made of a short chirp, prepared once per rate.
CSignalDetector& DetectorAt(std::uint32_t rate) {
    static std::uint32_t preparedRate = 0;
    static std::unique_ptr<CSignalDetector> detector;
    if (!detector || preparedRate != rate) {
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
        preparedRate = rate;
    }
    return *detector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr std::uint32_t kRates[] = {8000, 4000, 16000, 44100};
    const std::uint32_t rate = kRates[data[0] % 4];
    ChannelChoice channel;
    channel.mix = (data[0] & 4) != 0;
    channel.index = static_cast<std::uint32_t>((data[0] >> 3) % 3);
    const std::string path = TempFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    CSignalDetector& detector = DetectorAt(rate);
    detector.BeginRecordingRun();
    CRecordingStream stream;
    std::string error;
    if (!stream.Open(path, rate, 31, channel, &error)) return 0;
    std::vector<std::uint8_t> period(4096);
    std::size_t got = 0;
    // A recording claiming hours is cut off: one run stays short.
    for (int blocks = 0;
         blocks < 2000 && stream.Read(period.data(), period.size(), &got, &error) && got != 0;
         ++blocks) {
        detector.ProcessBlock(period.data(), static_cast<std::int32_t>(got));
    }
    return 0;
}
