/*
 * Defines the line-oriented text that carries the chart data to the drawing program, and two
 * layout helpers. SerializePlotData writes a magic first line, one keyword line per field or
 * point, the two histograms, an optional grid section and a closing end line. ParsePlotData reads
 * that back. It rejects any unknown keyword, any extra word and any out-of-range value, and it
 * names the offending line.
 */
#include "tuning/tuning_plot_data.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "scoring/threshold_sweep.h"

namespace {

constexpr char kMagic[] = "brimlock-tuning-plot 1";

// %.17g gives enough digits for a double to read back unchanged; a missing value is written as a
// dash.
std::string Value(const std::optional<double>& v) {
    if (!v) return "-";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", *v);
    return text;
}

bool ReadValue(std::istringstream& in, std::optional<double>* v) {
    std::string word;
    if (!(in >> word)) return false;
    if (word == "-") {
        v->reset();
        return true;
    }
    std::istringstream number(word);
    double d = 0.0;
    // The whole word must be a number: the eof test after extraction rejects trailing characters,
    // as in "1.5x".
    if (!(number >> d) || !number.eof()) return false;
    *v = d;
    return true;
}

template <std::size_t N>
bool ReadCounts(std::istringstream& in, std::array<std::uint64_t, N>* counts) {
    // Exactly N counts are read; fewer fail here, and more are caught by the caller's check for
    // trailing words.
    for (std::uint64_t& c : *counts) {
        if (!(in >> c)) return false;
    }
    return true;
}

}  // namespace

int GridPanelHeight(std::size_t points) {
    // 24 pixels a row, up to 4000 pixels in all (the rows narrow beyond).
    constexpr std::size_t kRoom = 130, kRow = 24, kMost = 4000;
    // At least four rows are allowed for. For example, 10 points give 130 + 240 = 370 pixels, and
    // 200 points would give 4930, capped at 4000.
    return static_cast<int>(std::min(kRoom + kRow * std::max<std::size_t>(points, 4), kMost));
}

int PeakBin(double peakSimilarity) {
    // The level divided by 5 picks the bin; a result of 20 or more is clamped into the last bin,
    // 19.
    const int bin = DetectionLevel(peakSimilarity) / 5;
    return bin < TuningPlotData::kBins ? bin : TuningPlotData::kBins - 1;
}

std::string SerializePlotData(const TuningPlotData& d) {
    std::ostringstream out;
    out << kMagic << "\n";
    out << "format " << (d.format == TuningPlotData::Format::Svg ? "svg" : "png") << "\n";
    out << "size " << d.width << " " << d.height << "\n";
    out << "recommended " << d.recommended << "\n";
    out << "event-threshold " << d.eventThreshold << "\n";
    for (const TuningPlotData::Point& p : d.points) {
        out << "point " << p.threshold << " " << Value(p.precision) << " " << Value(p.recall) << " "
            << Value(p.f1) << " " << Value(p.falseAlarmsPerHour) << "\n";
    }
    out << "true-hits";
    for (const std::uint64_t c : d.trueHits) out << " " << c;
    out << "\nfalse-hits";
    for (const std::uint64_t c : d.falseHits) out << " " << c;
    out << "\n";
    // The grid section appears only with a grid, and axes precede points because the parser learns
    // from them how many values each point carries.
    if (d.grid) {
        out << "grid " << d.grid->height << "\n";
        for (const std::string& axis : d.grid->axes) out << "grid-axis " << axis << "\n";
        for (const TuningPlotData::Grid::Point& p : d.grid->points) {
            out << "grid-point " << p.threshold << " " << Value(p.f1);
            for (const std::int32_t v : p.values) out << " " << v;
            out << "\n";
        }
        if (d.grid->recommended) out << "grid-recommended " << *d.grid->recommended << "\n";
    }
    out << "end\n";
    return out.str();
}

bool ParsePlotData(const std::string& text, TuningPlotData* d, std::string* error) {
    *d = TuningPlotData{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool ended = false;
    while (!ended && std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        in >> word;
        bool ok = true;
        // The first line must equal the magic text exactly, and it is exempt from the
        // trailing-word check below.
        if (number == 1) {
            ok = line == kMagic;
        } else if (word == "format") {
            ok = static_cast<bool>(in >> word) && (word == "png" || word == "svg");
            d->format = word == "svg" ? TuningPlotData::Format::Svg : TuningPlotData::Format::Png;
        } else if (word == "size") {
            // Each side must lie between 1 and 16384 pixels.
            ok = static_cast<bool>(in >> d->width >> d->height) && d->width > 0 && d->height > 0 &&
                 d->width <= 16384 && d->height <= 16384;
        } else if (word == "recommended") {
            ok = static_cast<bool>(in >> d->recommended);
        } else if (word == "event-threshold") {
            ok = static_cast<bool>(in >> d->eventThreshold);
        } else if (word == "point") {
            TuningPlotData::Point p;
            ok = static_cast<bool>(in >> p.threshold) && ReadValue(in, &p.precision) &&
                 ReadValue(in, &p.recall) && ReadValue(in, &p.f1) &&
                 ReadValue(in, &p.falseAlarmsPerHour);
            d->points.push_back(p);
        } else if (word == "true-hits") {
            ok = ReadCounts(in, &d->trueHits);
        } else if (word == "false-hits") {
            ok = ReadCounts(in, &d->falseHits);
        } else if (word == "grid") {
            // A second grid line is an error rather than a reset of the panel read so far.
            ok = !d->grid;  // once
            if (ok) d->grid = TuningPlotData::Grid{};
            ok = ok && static_cast<bool>(in >> d->grid->height) && d->grid->height > 0;
        } else if (word == "grid-axis") {
            // Every axis before the first point, each named by one word.
            ok = d->grid && d->grid->points.empty() && static_cast<bool>(in >> word);
            if (ok) d->grid->axes.push_back(word);
        } else if (word == "grid-point") {
            ok = d->grid && !d->grid->axes.empty();
            TuningPlotData::Grid::Point p;
            ok = ok && static_cast<bool>(in >> p.threshold) && ReadValue(in, &p.f1);
            // Each grid point carries one value per axis already read, so its word count depends
            // on the grid-axis lines before it.
            p.values.resize(ok ? d->grid->axes.size() : 0);
            for (std::int32_t& v : p.values) ok = ok && static_cast<bool>(in >> v);
            if (ok) d->grid->points.push_back(std::move(p));
        } else if (word == "grid-recommended") {
            std::size_t index = 0;
            ok = d->grid && static_cast<bool>(in >> index) && index < d->grid->points.size();
            if (ok) d->grid->recommended = index;
        } else if (word == "end") {
            ended = true;
        } else {
            ok = false;
        }
        if (ok && number > 1 && (in >> word)) ok = false;  // nothing may follow the values
        if (!ok) {
            *error = "plot data line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    if (!ended) {
        *error = "plot data: no end line";
        return false;
    }
    // Checked after the end line, so the size line may come before or after the grid line; for
    // example, a whole height of 760 with a panel height of 760 is refused.
    if (d->grid && (d->grid->points.empty() || d->grid->height >= d->height)) {
        *error = "plot data: a grid needs points and a panel lower than the whole chart";
        return false;
    }
    return true;
}
