#pragma once
// Where a detection lies in its source: a peak lag of the analysis brought back to the
// recording's own samples and seconds.
#include <cstdint>

// How a peak lag becomes a place in the recording: the detection rate the lag counts in
// (Hz, at least 1), the recording's own rate (Hz; 0 means the detection rate), where
// the delivered audio's first value lies in the recording (CRecordingStream::
// SourceOrigin, recording samples) and where the reference's first value lies in its
// prepared values (CSoundSample::m_startLag, detection-rate samples).
struct OnsetRates {
    std::int32_t detection = 8000;
    std::uint32_t source = 0;
    double origin = 0.0;
    double startLag = 0.0;
};

// Where the reference's first value lies when it matches at `lag`: on the recording's
// own clock as the nearest sample index at its rate, in seconds (that index over the
// rate), with the decimals that tell one of its samples apart (the smallest d with
// 10^d >= its rate: 4 at 8000 Hz, 5 at 44100 Hz); and at the detection rate, in samples
// from the start (for times of live input).
struct Onset {
    double seconds = 0.0;
    std::int64_t sourceSample = 0;
    int decimals = 0;
    double detectionSamples = 0.0;
};
Onset OnsetOf(std::int64_t lag, const OnsetRates& rates);
