#pragma once
// The tuning chart, drawn with Qt Charts: above, precision, recall and F1 against the
// threshold with false alarms per hour on a second axis and a vertical line at the
// recommended threshold; below, the histogram of the events' peak similarities for
// true hits and false positives; with a grid, beneath those, a bar of F1 per grid
// point, the recommended one marked. Needs a QApplication.
#include <QByteArray>
#include <string>

#include "tuning/tuning_plot_data.h"

// The chart as PNG or SVG bytes (data.format). Empty, with *error, when it cannot be
// encoded.
QByteArray RenderTuningChart(const TuningPlotData& data, std::string* error);
