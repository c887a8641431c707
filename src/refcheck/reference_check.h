#pragma once
// brimlock-scan --check-reference: how good a template each reference is at the given
// parameters, before anyone relies on it in the field. For each reference: its length
// and how much of it the analysis uses (the first 2^AnalysisDigit values at SampleRate),
// its level against the power floor below which a reference is refused and a lag is
// weak, the share of its energy below LowFrequency (which the high-pass throws away),
// and its autocorrelation's highest side peak outside the main lobe (a periodic sound
// matches itself there, so its detections are ambiguous in time); for each pair, the
// highest similarity of one against the other at any lag; then the reference mixed
// into white noise (or a background recording) at signal-to-noise ratios from +20 dB
// down to -10 dB, analysed by the engine as a recording, with the similarity each
// ratio reaches and the lowest ratio at which the threshold still detects.
#include <optional>
#include <string>
#include <vector>

#include "detector/detector_parameters.h"
#include "recording/channel_choice.h"

struct ReferenceCheck {
    std::string path;
    double seconds = 0.0;      // its length at its own rate
    double usedSeconds = 0.0;  // what the analysis uses of it
    std::uint32_t usedValues = 0;
    double levelDb = 0.0;     // mean square of the used, high-passed values over the interval, dB
                              // against the power floor (below 0 the reference is refused)
    double lowShare = 0.0;    // share of the used values' energy below LowFrequency, 0 .. 1
    double sidePeak = 0.0;    // highest normalised autocorrelation outside the main lobe, 0 .. 1
    double sidePeakMs = 0.0;  // its lag
    // Signal-to-noise ratio (dB) and the highest similarity the engine reached, -1 when
    // no lag could be evaluated; from +20 dB down.
    std::vector<std::pair<int, double>> noise;
    std::optional<int> lowestDetecting;  // lowest ratio of an unbroken run of detections
    std::vector<std::string> problems;   // what makes it a poor template, in words
};

struct ReferencePair {
    std::size_t first = 0, second = 0;  // indexes into the references
    double similarity = 0.0;            // highest at any lag, 0 .. 1
    std::string problem;                // when they would be confused, in words
};

struct ReferenceCheckResult {
    std::vector<ReferenceCheck> references;
    std::vector<ReferencePair> pairs;
    std::size_t problems = 0;  // over all references and pairs
    std::string background;    // the mixing test's background recording; empty: white noise
};

// Checks every reference in `paths` at `parameters` (the threshold decides what counts
// as detecting and as confusable). background: a recording whose first stretch is the
// noise of the mixing test instead of white noise (empty: white noise). False with
// *error naming the file that cannot be read or prepared.
bool CheckReferences(const std::vector<std::string>& paths, const DetectorParameters& parameters,
                     const std::string& background, ReferenceCheckResult* result,
                     std::string* error);

// The result as text (a block per reference, a line per pair) or as one JSON object.
std::string FormatReferenceCheck(const ReferenceCheckResult& result, bool json);
