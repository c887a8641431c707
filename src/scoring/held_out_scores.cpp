/*
 * Tests whether a recommended threshold carries over to unseen recordings. Each entry is swept
 * once over every threshold, and SumSweeps adds chosen entries row by row, so the in-sample and
 * every leave-one-out sweep reuse those rows without scoring again. Each held-out name is scored
 * at the threshold WidestBestF1Run picks from the other names, and the defined F1s are summarised.
 */
#include "scoring/held_out_scores.h"

#include <algorithm>
#include <cstddef>

#include "scoring/tuning_recommendation.h"

namespace {

// The sum of the members' sweeps, row by row (every sweep has the same rows).
std::vector<SweepRow> SumSweeps(const std::vector<std::vector<SweepRow>>& sweeps,
                                const std::vector<std::size_t>& members) {
    std::vector<SweepRow> total;
    // Rows are made for every threshold in order, so a row's index is its threshold minus
    // kLowestThreshold, which the held-out lookup relies on; with no members every count stays
    // zero.
    for (int t = kLowestThreshold; t <= kHighestThreshold; ++t) total.push_back(SweepRow{t, {}});
    for (const std::size_t m : members) {
        for (std::size_t row = 0; row < total.size(); ++row)
            total[row].total += sweeps[m][row].total;
    }
    return total;
}

std::optional<double> F1At(const std::vector<SweepRow>& sweep, int threshold) {
    for (const SweepRow& row : sweep) {
        if (row.threshold == threshold) return F1(row.total);
    }
    return std::nullopt;
}

}  // namespace

HeldOutScores LeaveOneRecordingOut(const std::vector<TuningRecording>& recordings,
                                   double tolerance) {
    HeldOutScores held;
    // Entries by recording, in order of first appearance.
    std::vector<std::string> names;
    std::vector<std::vector<std::size_t>> entries;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const auto at = std::find(names.begin(), names.end(), recordings[i].name);
        if (at == names.end()) {
            names.push_back(recordings[i].name);
            entries.push_back({i});
        } else {
            entries[static_cast<std::size_t>(at - names.begin())].push_back(i);
        }
    }
    // With a single name there is nothing to recommend from, so held stays empty.
    if (names.size() < 2) return held;

    const std::vector<std::vector<SweepRow>> sweeps = SweepEachRecording(recordings, tolerance);
    std::vector<std::size_t> all(recordings.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::vector<SweepRow> whole = SumSweeps(sweeps, all);
    if (const std::optional<BestF1Run> run = WidestBestF1Run(whole)) {
        held.inSampleF1 = F1At(whole, run->threshold);
    }

    std::vector<double> f1s;
    for (std::size_t g = 0; g < names.size(); ++g) {
        std::vector<std::size_t> others;
        for (std::size_t h = 0; h < names.size(); ++h) {
            if (h != g) others.insert(others.end(), entries[h].begin(), entries[h].end());
        }
        HeldOutRecording out;
        out.recording = names[g];
        if (const std::optional<BestF1Run> run = WidestBestF1Run(SumSweeps(sweeps, others))) {
            out.threshold = run->threshold;
            const std::vector<SweepRow> own = SumSweeps(sweeps, entries[g]);
            out.scores = own[static_cast<std::size_t>(run->threshold - kLowestThreshold)].total;
            // The recording's audio once, however many references scored it.
            out.scores.hours = recordings[entries[g].front()].hours;
            // A recording whose F1 is undefined keeps its entry and scores in recordings but adds
            // nothing to the statistics.
            if (const std::optional<double> f1 = F1(out.scores)) f1s.push_back(*f1);
        }
        held.recordings.push_back(out);
    }
    if (f1s.empty()) return held;
    std::sort(f1s.begin(), f1s.end());
    held.minF1 = f1s.front();
    held.maxF1 = f1s.back();
    const std::size_t n = f1s.size();
    // An even count averages the two middle values: F1s 0.6, 0.7, 0.8, 0.9 give 0.75.
    held.medianF1 = n % 2 == 1 ? f1s[n / 2] : (f1s[n / 2 - 1] + f1s[n / 2]) / 2.0;
    double sum = 0.0;
    for (const double f : f1s) sum += f;
    held.meanF1 = sum / static_cast<double>(n);
    // meanF1 is present here, since f1s is not empty. Example: in-sample 0.9 and mean 0.75 falls
    // short, as 0.75 < 0.9 - 0.1.
    held.fallsShort = held.inSampleF1 && *held.meanF1 < *held.inSampleF1 - kHeldOutShortfall;
    return held;
}
