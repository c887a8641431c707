/*
 * Counts of matched and unmatched events are summed with += across recordings or sweep rows. Each
 * measure divides two of those counts through Ratio, so a zero denominator yields no value rather
 * than a division by zero.
 */
#include "scoring/tuning_scores.h"

namespace {

std::optional<double> Ratio(std::uint64_t numerator, std::uint64_t denominator) {
    if (denominator == 0) return std::nullopt;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace

TuningScores& TuningScores::operator+=(const TuningScores& other) {
    truePositives += other.truePositives;
    falsePositives += other.falsePositives;
    falseNegatives += other.falseNegatives;
    hours += other.hours;
    return *this;
}

std::optional<double> Precision(const TuningScores& s) {
    return Ratio(s.truePositives, s.truePositives + s.falsePositives);
}

std::optional<double> Recall(const TuningScores& s) {
    return Ratio(s.truePositives, s.truePositives + s.falseNegatives);
}

std::optional<double> F1(const TuningScores& s) {
    // Doubling TP in both terms keeps this a ratio of whole counts: TP 3, FP 1, FN 2 gives 6 / 9,
    // about 0.667.
    return Ratio(2 * s.truePositives, 2 * s.truePositives + s.falsePositives + s.falseNegatives);
}

std::optional<double> FalseAlarmsPerHour(const TuningScores& s) {
    if (!(s.hours > 0.0)) return std::nullopt;
    return static_cast<double>(s.falsePositives) / s.hours;
}
