#include "tuning/tuning_report.h"

#include <cinttypes>
#include <cstdio>

#include "outputs/scan_output.h"

namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A measure for people: three decimals, or "-" when undefined.
std::string Brief(const std::optional<double>& value, const char* format = "%.3f") {
    return value ? Printf(format, *value) : "-";
}

// A measure for JSON: as in the CSV, or null.
std::string JsonMeasure(const std::optional<double>& value) {
    return value ? FormatMeasure(value) : "null";
}

std::string JsonThreshold(const std::optional<int>& t) {
    return t ? std::to_string(*t) : "null";
}

std::string TableRow(const TuningScores& s, const std::string& name) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "  %6" PRIu64 " %6" PRIu64 " %6" PRIu64 " %10s %7s %7s %15s %9.4f  ",
                  s.truePositives, s.falsePositives, s.falseNegatives, Brief(Precision(s)).c_str(),
                  Brief(Recall(s)).c_str(), Brief(F1(s)).c_str(),
                  Brief(FalseAlarmsPerHour(s), "%.2f").c_str(), s.hours);
    return text + name + "\n";
}

std::string JsonScores(const TuningScores& s) {
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  "\"true_positives\":%" PRIu64 ",\"false_positives\":%" PRIu64
                  ",\"false_negatives\":%" PRIu64 ",",
                  s.truePositives, s.falsePositives, s.falseNegatives);
    return counts + std::string("\"precision\":") + JsonMeasure(Precision(s)) +
           ",\"recall\":" + JsonMeasure(Recall(s)) + ",\"f1\":" + JsonMeasure(F1(s)) +
           ",\"false_alarms_per_hour\":" + JsonMeasure(FalseAlarmsPerHour(s)) +
           ",\"hours\":" + Printf("%.6f", s.hours);
}

std::string PointText(const MarginPoint& p) {
    std::string text =
        Printf("%.4f", p.similarity) + " (" + p.recording + " " + FormatPosition(p.positionSeconds);
    if (!p.label.empty()) text += ", \"" + p.label + "\"";
    return text + ")";
}

std::string PointJson(const std::optional<MarginPoint>& p) {
    if (!p) return "null";
    return "{\"similarity\":" + Printf("%.6f", p->similarity) +
           ",\"file\":" + JsonQuote(p->recording) +
           ",\"position_seconds\":" + Printf("%.3f", p->positionSeconds) +
           ",\"label\":" + JsonQuote(p->label) + "}";
}

std::string RecommendationText(const TuningRecommendation& r) {
    auto line = [](const char* what, const std::optional<int>& t, const std::string& rest = "") {
        return std::string("  ") + what + (t ? std::to_string(*t) + rest : "none") + "\n";
    };
    std::string text = "Recommended thresholds (sweep of 1 to 100):\n";
    text += line("highest F1:                        ", r.bestF1);
    text += line("lowest with no false positive:     ", r.lowestWithoutFalsePositives);
    text += line("highest finding every annotation:  ", r.highestFindingAll);
    text += "  safety margin:\n";
    text += "    weakest true hit at the highest F1:  " +
            (r.weakestTrueHit ? PointText(*r.weakestTrueHit) : std::string("none")) + "\n";
    text += "    strongest report outside annotations: " +
            (r.strongestOutside ? PointText(*r.strongestOutside) : std::string("none")) + "\n";
    if (r.weakestTrueHit) {
        if (r.strongestOutside) {
            text += "    margin " +
                    Printf("%+.4f", r.weakestTrueHit->similarity - r.strongestOutside->similarity);
        } else {
            text += "    nothing outside the annotations";
        }
        text += r.clearFrom <= r.clearTo
                    ? ": thresholds " + std::to_string(r.clearFrom) + " to " +
                          std::to_string(r.clearTo) + " keep that hit and miss that report\n"
                    : ": no threshold keeps that hit and misses that report\n";
    }
    return text;
}

}  // namespace

std::string FormatMeasure(const std::optional<double>& value) {
    return value ? Printf("%.6f", *value) : std::string();
}

std::string FormatSweepCsv(const std::vector<SweepRow>& rows) {
    std::string csv =
        "threshold,true_positives,false_positives,false_negatives,precision,recall,f1,"
        "false_alarms_per_hour\n";
    for (const SweepRow& row : rows) {
        const TuningScores& s = row.total;
        char counts[96];
        std::snprintf(counts, sizeof counts, "%d,%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",",
                      row.threshold, s.truePositives, s.falsePositives, s.falseNegatives);
        csv += counts + FormatMeasure(Precision(s)) + "," + FormatMeasure(Recall(s)) + "," +
               FormatMeasure(F1(s)) + "," + FormatMeasure(FalseAlarmsPerHour(s)) + "\n";
    }
    return csv;
}

std::string FormatTuningText(const TuningSummary& s) {
    std::string text = "Scores against the annotations at threshold " +
                       std::to_string(s.threshold) + " (tolerance " + Printf("%.2f", s.tolerance) +
                       " s):\n";
    text +=
        "      TP     FP     FN  precision  recall      F1  false alarms/h     hours  "
        "recording\n";
    for (const auto& [name, scores] : s.recordings) text += TableRow(scores, name);
    if (s.recordings.size() != 1) text += TableRow(s.total, "total");
    if (s.leftOut > 0) {
        text += "  (" + std::to_string(s.leftOut) +
                " annotations name no recording of this scan, e.g. \"" + s.firstLeftOut + "\")\n";
    }
    text += RecommendationText(s.recommendation);
    if (!s.sweepPath.empty()) text += "Sweep written to " + s.sweepPath + "\n";
    if (!s.plotPath.empty()) text += "Plot written to " + s.plotPath + "\n";
    if (s.appliedThreshold) {
        text += "Applied: Threshold " + std::to_string(*s.appliedThreshold) + " written to " +
                s.registryFile + "\n";
    }
    return text;
}

std::string FormatTuningJson(const TuningSummary& s) {
    std::string json = "{\"tuning\":{\"threshold\":" + std::to_string(s.threshold) +
                       ",\"tolerance_seconds\":" + Printf("%.6f", s.tolerance) +
                       ",\"recordings\":[";
    for (std::size_t i = 0; i < s.recordings.size(); ++i) {
        if (i > 0) json += ",";
        json += "{\"file\":" + JsonQuote(s.recordings[i].first) + "," +
                JsonScores(s.recordings[i].second) + "}";
    }
    const TuningRecommendation& r = s.recommendation;
    json += "],\"total\":{" + JsonScores(s.total) + "}";
    json += ",\"annotations_left_out\":" + std::to_string(s.leftOut);
    json += ",\"recommendation\":{\"best_f1\":" + JsonThreshold(r.bestF1) +
            ",\"lowest_without_false_positives\":" + JsonThreshold(r.lowestWithoutFalsePositives) +
            ",\"highest_finding_every_annotation\":" + JsonThreshold(r.highestFindingAll) +
            ",\"weakest_true_hit\":" + PointJson(r.weakestTrueHit) +
            ",\"strongest_outside\":" + PointJson(r.strongestOutside) + ",\"clear_thresholds\":" +
            (r.clearFrom <= r.clearTo
                 ? "[" + std::to_string(r.clearFrom) + "," + std::to_string(r.clearTo) + "]"
                 : std::string("null")) +
            "}";
    if (!s.sweepPath.empty()) json += ",\"sweep\":" + JsonQuote(s.sweepPath);
    if (!s.plotPath.empty()) json += ",\"plot\":" + JsonQuote(s.plotPath);
    if (s.appliedThreshold) {
        json += ",\"applied\":{\"threshold\":" + std::to_string(*s.appliedThreshold) +
                ",\"registry\":" + JsonQuote(s.registryFile) + "}";
    }
    return json + "}}";
}
