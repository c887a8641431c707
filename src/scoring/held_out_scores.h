#pragma once
// Whether a recommended threshold carries over to recordings it was not chosen on:
// leave-one-recording-out. For each recording, the threshold is recommended by the
// usual rule (the middle of the widest best-F1 run, WidestBestF1Run) from the other
// recordings alone, then the held-out recording is scored at it. Entries of one
// recording (the same name, one per reference) are held out together.
#include <optional>
#include <string>
#include <vector>

#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recording.h"
#include "scoring/tuning_scores.h"

// How far (in F1, 0 .. 1) the mean held-out F1 may fall below the in-sample F1 before
// the threshold is said not to carry over: 0.1, about one hit in ten lost or gained
// as a false alarm on recordings the threshold has not seen.
inline constexpr double kHeldOutShortfall = 0.1;

struct HeldOutRecording {
    std::string recording;         // its name
    std::optional<int> threshold;  // recommended by the others; none when they find nothing
    TuningScores scores;           // of the held-out recording at that threshold (zero: none)
};

struct HeldOutScores {
    std::vector<HeldOutRecording> recordings;  // in order of first appearance; empty below two
    // F1 of every recording together at the threshold recommended on all of them.
    std::optional<double> inSampleF1;
    // Over the held-out F1s that are defined (a threshold, and events or annotations).
    std::optional<double> minF1, medianF1, maxF1, meanF1;
    // meanF1 lies more than kHeldOutShortfall below inSampleF1.
    bool fallsShort = false;
};

// Nothing (no recordings held out) when there are fewer than two distinct recordings.
HeldOutScores LeaveOneRecordingOut(const std::vector<TuningRecording>& recordings,
                                   double tolerance);
