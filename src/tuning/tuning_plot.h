#pragma once
// --plot: the tuning chart as a PNG or SVG file. Qt Charts draws only inside a
// QApplication (it needs Qt Widgets), so the chart is drawn by the program
// brimlock-tuning-plot, installed beside brimlock-scan (or in
// ../libexec/brimlock/), which reads the plot data on its standard input and writes
// the image on its standard output; brimlock-scan writes the file.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "scoring/grid_recommendation.h"
#include "scoring/parameter_grid.h"
#include "scoring/threshold_sweep.h"
#include "scoring/tuning_recommendation.h"
#include "scoring/tuning_recording.h"
#include "tuning/tuning_plot_data.h"

// The chart of a sweep: its scores, the recommended threshold, and the histogram of
// the run's own events (at threshold) split into true hits and false positives.
TuningPlotData MakeTuningPlotData(const std::vector<SweepRow>& sweep,
                                  const TuningRecommendation& recommendation,
                                  const std::vector<TuningRecording>& recordings, int threshold,
                                  double tolerance);

// The chart of a grid: shown (the chart of one point, made as above) with, beneath it,
// a panel of every point's values and F1, the recommended point marked; the whole is
// as wide as shown and higher by the panel.
TuningPlotData AddGridPanel(TuningPlotData shown, const ParameterGrid& grid,
                            const std::vector<GridPointResult>& points,
                            std::optional<std::size_t> recommended);

// Draws data into path (whole or not at all). False with *error ("path: cause").
bool WriteTuningPlot(const std::string& path, TuningPlotData data, std::string* error);
