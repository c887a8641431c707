#pragma once
// What the tuning chart shows, and the text form in which brimlock-scan hands it to
// brimlock-tuning-plot (the program that draws it with Qt Charts, which needs Qt
// Widgets; brimlock-scan itself does not).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TuningPlotData {
    enum class Format { Png, Svg };
    static constexpr int kBins = 20;  // histogram bins of 5 % similarity each

    // With --tune: every point of the grid and its F1, in a panel beneath the chart of
    // one point's sweep (the recommended point's, or the first's when none is).
    struct Grid {
        struct Point {
            std::vector<std::int32_t> values;  // one per axis
            std::optional<double> f1;          // at its recommended threshold
            int threshold = 0;                 // that threshold; 0 for none
        };
        std::vector<std::string> axes;           // the parameters' names, each one word
        std::vector<Point> points;               // in the grid's order
        std::optional<std::size_t> recommended;  // index into points
        int height = 0;                          // pixels of the panel, part of the whole height
    };

    struct Point {
        int threshold = 0;  // percent
        std::optional<double> precision, recall, f1, falseAlarmsPerHour;
    };

    Format format = Format::Png;
    int width = 1000;  // pixels (SVG: user units)
    int height = 760;
    std::vector<Point> points;  // one per threshold, rising
    int recommended = 0;        // the middle of the best F1's widest run of thresholds; 0 for none
    int eventThreshold = 0;     // the threshold of the events in the histogram
    // Events by peak similarity: bin b holds peaks above 5b % up to 5(b + 1) % (the first
    // also those at or below 5 %, the last those above 100 %).
    std::array<std::uint64_t, kBins> trueHits{};
    std::array<std::uint64_t, kBins> falseHits{};
    std::optional<Grid> grid;  // nothing without --tune
};

// The height of the grid panel for so many points: a row each and room for the title,
// the axis and the legend.
int GridPanelHeight(std::size_t points);

// The histogram bin of an event's peak similarity.
int PeakBin(double peakSimilarity);

std::string SerializePlotData(const TuningPlotData& data);

// Reads what SerializePlotData wrote. False with *error naming the line and the cause.
bool ParsePlotData(const std::string& text, TuningPlotData* data, std::string* error);
