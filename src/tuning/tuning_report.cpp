/*
 * Turns a TuningSummary into the text table or one-line JSON object that --truth prints, and a
 * sweep into CSV. The text path builds a fixed-width score row per recording with TableRow, then
 * appends the recommendation block, the held-out block and notes on the files written. The JSON
 * path writes the same facts through a CJsonText builder whose Begin and End calls must pair, with
 * helpers that write null for absent values. FormatMeasure is shared by the CSV and the JSON, so a
 * measure has six decimals in both and is empty in a CSV cell or null in JSON when undefined.
 */
#include "tuning/tuning_report.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "base/json_text.h"
#include "outputs/scan_output.h"
#include "tuning/number_text.h"

namespace {

// A measure in JSON: as in the CSV, or null when undefined.
void JsonMeasure(CJsonText& json, std::string_view key, const std::optional<double>& value) {
    json.Key(key);
    if (value) {
        // FormatMeasure is reached only with a value here, so it never yields the empty text that
        // stands for undefined in the CSV.
        json.Number(FormatMeasure(value));
    } else {
        json.Null();
    }
}

// A threshold percent in JSON, or null when there is none.
void JsonThreshold(CJsonText& json, std::string_view key, const std::optional<int>& t) {
    json.Key(key);
    if (t) {
        json.Number(*t);
    } else {
        json.Null();
    }
}

// A similarity or a difference of similarities in JSON, or null when there is none.
void JsonSimilarity(CJsonText& json, std::string_view key, const std::optional<double>& v) {
    json.Key(key);
    if (v) {
        // Six decimals, like the measures; a difference may be negative, e.g. -0.0123 is written
        // as -0.012300.
        json.Number(Printf("%.6f", *v));
    } else {
        json.Null();
    }
}

std::string TableRow(const TuningScores& s, const std::string& name) {
    // 160 bytes holds the padded columns; snprintf truncates rather than overruns if a field comes
    // out wider.
    char text[160];
    std::snprintf(text, sizeof text,
                  "  %6" PRIu64 " %6" PRIu64 " %6" PRIu64 " %10s %7s %7s %15s %9.4f  ",
                  s.truePositives, s.falsePositives, s.falseNegatives, Brief(Precision(s)).c_str(),
                  Brief(Recall(s)).c_str(), Brief(F1(s)).c_str(),
                  Brief(FalseAlarmsPerHour(s), "%.2f").c_str(), s.hours);
    // The name goes last, after the padded columns, so a long name never shifts the columns of its
    // row.
    return text + name + "\n";
}

// The members of a scores object, inside an object the caller opened.
void JsonScores(CJsonText& json, const TuningScores& s) {
    // Counts first, then the derived measures, each null when undefined, then the hours with six
    // decimals.
    json.Key("true_positives").Number(s.truePositives);
    json.Key("false_positives").Number(s.falsePositives);
    json.Key("false_negatives").Number(s.falseNegatives);
    JsonMeasure(json, "precision", Precision(s));
    JsonMeasure(json, "recall", Recall(s));
    JsonMeasure(json, "f1", F1(s));
    JsonMeasure(json, "false_alarms_per_hour", FalseAlarmsPerHour(s));
    json.Key("hours").Number(Printf("%.6f", s.hours));
}

std::string PointText(const MarginPoint& p) {
    // The similarity to four decimals, then the recording and its position in parentheses, with
    // the label quoted only when there is one.
    std::string text =
        Printf("%.4f", p.similarity) + " (" + p.recording + " " + FormatPosition(p.positionSeconds);
    if (!p.label.empty()) text += ", \"" + p.label + "\"";
    return text + ")";
}

void JsonPoint(CJsonText& json, std::string_view key, const std::optional<MarginPoint>& p) {
    json.Key(key);
    if (!p) {
        json.Null();
        return;
    }
    // Unlike the text, the label key is written even when the label is empty, and the position has
    // three decimals.
    json.BeginObject();
    json.Key("similarity").Number(Printf("%.6f", p->similarity));
    json.Key("file").String(p->recording);
    json.Key("position_seconds").Number(Printf("%.3f", p->positionSeconds));
    json.Key("label").String(p->label);
    json.EndObject();
}

std::string RecommendationText(const TuningRecommendation& r) {
    auto line = [](const char* what, const std::optional<int>& t, const std::string& rest = "") {
        // The extra text is appended only when there is a threshold, so an absent one reads just
        // "none".
        return std::string("  ") + what + (t ? std::to_string(*t) + rest : "none") + "\n";
    };
    auto margin = [](const std::optional<double>& m) {
        return m ? Printf("%+.4f", *m) : std::string("none");
    };
    std::string text = "Recommended thresholds (sweep of 1 to 100):\n";
    text += line("highest F1:                        ", r.bestF1,
                 ", the middle of " + std::to_string(r.bestF1From) + " to " +
                     std::to_string(r.bestF1To) + ", every one at the highest F1");
    // Both margins belong to the highest-F1 threshold, so they are printed only when there is one.
    if (r.bestF1) {
        text +=
            "    margin down to the strongest report outside annotations: " + margin(r.marginDown) +
            "\n";
        text +=
            "    margin up to the weakest true hit:                        " + margin(r.marginUp) +
            "\n";
    }
    // Both are edges by their definitions, unless they sit at an end of the sweep.
    const bool lowestIsEdge = r.lowestWithoutFalsePositives.value_or(0) > kLowestThreshold;
    const bool highestIsEdge = r.highestFindingAll.value_or(kHighestThreshold) < kHighestThreshold;
    text += line("lowest with no false positive:     ", r.lowestWithoutFalsePositives,
                 lowestIsEdge ? " (an edge: one lower lets a false positive in)" : "");
    text += line("highest finding every annotation:  ", r.highestFindingAll,
                 highestIsEdge ? " (an edge: one higher misses an annotation)" : "");
    text += "  safety margin:\n";
    text += "    weakest true hit at the highest F1:  " +
            (r.weakestTrueHit ? PointText(*r.weakestTrueHit) : std::string("none")) + "\n";
    text += "    strongest report outside annotations: " +
            (r.strongestOutside ? PointText(*r.strongestOutside) : std::string("none")) + "\n";
    // The margin is the weakest hit's similarity minus the strongest outside report's, signed:
    // e.g. 0.8100 - 0.7500 prints +0.0600.
    if (r.weakestTrueHit) {
        if (r.strongestOutside) {
            text += "    margin " +
                    Printf("%+.4f", r.weakestTrueHit->similarity - r.strongestOutside->similarity);
        } else {
            text += "    nothing outside the annotations";
        }
        // clearFrom greater than clearTo marks an empty range of thresholds.
        text += r.clearFrom <= r.clearTo
                    ? ": thresholds " + std::to_string(r.clearFrom) + " to " +
                          std::to_string(r.clearTo) + " keep that hit and miss that report\n"
                    : ": no threshold keeps that hit and misses that report\n";
    }
    return text;
}

std::string HeldOutText(const HeldOutScores& h) {
    // Nothing at all without held-out recordings, so the text gets no empty section.
    if (h.recordings.empty()) return "";
    std::string text =
        "Held out, one recording at a time (threshold recommended on the others, scored on "
        "it):\n  threshold      TP     FP     FN      F1  recording\n";
    for (const HeldOutRecording& r : h.recordings) {
        char row[96];
        std::snprintf(row, sizeof row, "  %9s  %6" PRIu64 " %6" PRIu64 " %6" PRIu64 " %7s  ",
                      r.threshold ? std::to_string(*r.threshold).c_str() : "none",
                      r.scores.truePositives, r.scores.falsePositives, r.scores.falseNegatives,
                      Brief(r.threshold ? F1(r.scores) : std::nullopt).c_str());
        text += row + r.recording + "\n";
    }
    text += "  held-out F1: min " + Brief(h.minF1) + ", median " + Brief(h.medianF1) + ", max " +
            Brief(h.maxF1) + " (mean " + Brief(h.meanF1) + "; in-sample " + Brief(h.inSampleF1) +
            ")\n";
    // fallsShort arrives set in the HeldOutScores; here kHeldOutShortfall is only printed, with
    // one decimal.
    if (h.fallsShort) {
        text += "  warning: the mean held-out F1 is more than " +
                Printf("%.1f", kHeldOutShortfall) +
                " below the in-sample F1: the threshold may not carry over to other recordings\n";
    }
    return text;
}

void JsonHeldOut(CJsonText& json, const HeldOutScores& h) {
    json.Key("held_out").BeginObject();
    json.Key("recordings").BeginArray();
    for (const HeldOutRecording& r : h.recordings) {
        json.BeginObject().Key("file").String(r.recording);
        JsonThreshold(json, "threshold", r.threshold);
        JsonScores(json, r.scores);
        json.EndObject();
    }
    json.EndArray();
    JsonMeasure(json, "f1_min", h.minF1);
    JsonMeasure(json, "f1_median", h.medianF1);
    JsonMeasure(json, "f1_max", h.maxF1);
    JsonMeasure(json, "f1_mean", h.meanF1);
    JsonMeasure(json, "in_sample_f1", h.inSampleF1);
    // The raw text true or false goes through Number, so it lands unquoted as a JSON literal.
    json.Key("falls_short").Number(h.fallsShort ? "true" : "false");
    json.EndObject();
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
        // The threshold is an int and the counts 64-bit unsigned; 96 bytes holds the four fields
        // and their commas.
        std::snprintf(counts, sizeof counts, "%d,%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",",
                      row.threshold, s.truePositives, s.falsePositives, s.falseNegatives);
        // An undefined measure leaves its cell empty, so each row keeps eight columns.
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
    // With exactly one recording the total would repeat its row; with none the total row still
    // shows, with zeros.
    if (s.recordings.size() != 1) text += TableRow(s.total, "total");
    // Only the count and the first name are shown, e.g. "(3 annotations name no recording of this
    // scan, e.g. ...)".
    if (s.leftOut > 0) {
        text += "  (" + std::to_string(s.leftOut) +
                " annotations name no recording of this scan, e.g. \"" + s.firstLeftOut + "\")\n";
    }
    for (const UnscoredReference& u : s.unscored) {
        text += "  (" + u.reference + ": " + std::to_string(u.events) +
                " events not scored: no annotation is labelled \"" + u.label + "\")\n";
    }
    text += RecommendationText(s.recommendation);
    text += HeldOutText(s.heldOut);
    if (!s.sweepPath.empty()) text += "Sweep written to " + s.sweepPath + "\n";
    if (!s.plotPath.empty()) text += "Plot written to " + s.plotPath + "\n";
    if (s.appliedThreshold) {
        text += "Applied: Threshold " + std::to_string(*s.appliedThreshold) + " written to " +
                s.registryFile + "\n";
    }
    return text;
}

std::string FormatTuningJson(const TuningSummary& s) {
    CJsonText json;
    // Two objects open here; the two EndObject calls before Text close them.
    json.BeginObject().Key("tuning").BeginObject();
    json.Key("threshold").Number(s.threshold);
    json.Key("tolerance_seconds").Number(Printf("%.6f", s.tolerance));
    json.Key("recordings").BeginArray();
    for (const auto& [name, scores] : s.recordings) {
        json.BeginObject().Key("file").String(name);
        JsonScores(json, scores);
        json.EndObject();
    }
    json.EndArray();
    json.Key("total").BeginObject();
    JsonScores(json, s.total);
    json.EndObject();
    json.Key("annotations_left_out").Number(s.leftOut);
    // The key is left out, not written empty, when every reference had annotations of its label.
    if (!s.unscored.empty()) {
        json.Key("unscored_references").BeginArray();
        for (const UnscoredReference& u : s.unscored) {
            json.BeginObject().Key("reference").String(u.reference);
            json.Key("label").String(u.label);
            json.Key("events").Number(u.events);
            json.EndObject();
        }
        json.EndArray();
    }

    const TuningRecommendation& r = s.recommendation;
    json.Key("recommendation").BeginObject();
    JsonThreshold(json, "best_f1", r.bestF1);
    json.Key("best_f1_edges");
    // The plateau of equal best F1 as a two-element array, present only with a best F1.
    if (r.bestF1) {
        json.BeginArray().Number(r.bestF1From).Number(r.bestF1To).EndArray();
    } else {
        json.Null();
    }
    JsonSimilarity(json, "margin_down", r.marginDown);
    JsonSimilarity(json, "margin_up", r.marginUp);
    JsonThreshold(json, "lowest_without_false_positives", r.lowestWithoutFalsePositives);
    JsonThreshold(json, "highest_finding_every_annotation", r.highestFindingAll);
    JsonPoint(json, "weakest_true_hit", r.weakestTrueHit);
    JsonPoint(json, "strongest_outside", r.strongestOutside);
    json.Key("clear_thresholds");
    if (r.clearFrom <= r.clearTo) {
        json.BeginArray().Number(r.clearFrom).Number(r.clearTo).EndArray();
    } else {
        json.Null();
    }
    json.EndObject();
    // The held_out object appears under the same condition as the held-out text.
    if (!s.heldOut.recordings.empty()) JsonHeldOut(json, s.heldOut);

    if (!s.sweepPath.empty()) json.Key("sweep").String(s.sweepPath);
    if (!s.plotPath.empty()) json.Key("plot").String(s.plotPath);
    if (s.appliedThreshold) {
        json.Key("applied").BeginObject();
        json.Key("threshold").Number(*s.appliedThreshold);
        json.Key("registry").String(s.registryFile);
        json.EndObject();
    }
    return json.EndObject().EndObject().Text();
}
