#pragma once
// How well events agree with annotations: counts, and the measures made of them.
// A measure whose denominator is zero is undefined (nothing).
#include <cstdint>
#include <optional>

struct TuningScores {
    std::uint64_t truePositives = 0;   // events matched to an annotation
    std::uint64_t falsePositives = 0;  // events matched to none
    std::uint64_t falseNegatives = 0;  // annotations matched by no event
    double hours = 0.0;                // length of the audio scored, h

    TuningScores& operator+=(const TuningScores& other);
    bool operator==(const TuningScores&) const = default;
};

// TP / (TP + FP): undefined without events.
std::optional<double> Precision(const TuningScores& s);
// TP / (TP + FN): undefined without annotations.
std::optional<double> Recall(const TuningScores& s);
// 2 TP / (2 TP + FP + FN), the harmonic mean of precision and recall: undefined
// without events and annotations.
std::optional<double> F1(const TuningScores& s);
// FP per hour of audio: undefined for no audio.
std::optional<double> FalseAlarmsPerHour(const TuningScores& s);
