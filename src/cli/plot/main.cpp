// brimlock-tuning-plot: reads the plot data of brimlock-scan --plot on standard input
// and writes the chart, as PNG or SVG, on standard output. Exit status 0, or 2 with the
// cause on standard error.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/plot/tuning_chart.h"
#include "preview/offscreen_application.h"
#include "tuning/tuning_plot_data.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "brimlock-tuning-plot: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    if (argc > 1) return Fail("takes no arguments: the plot data come on standard input");
    // All of the input is read before anything is written (brimlock-scan relies on it).
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    TuningPlotData data;
    std::string error;
    if (!ParsePlotData(input, &data, &error)) return Fail(error);

    // Qt Charts draws inside a QApplication; the offscreen platform needs no display.
    // The chart's numbers keep the C locale's '.', the notation this program starts in.
    const std::unique_ptr<QApplication> app =
        StartOffscreenApplication<QApplication>("brimlock-tuning-plot");

    const QByteArray image = RenderTuningChart(data, &error);
    if (image.isEmpty()) return Fail(error);
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(image.size())) {
        const ssize_t n = ::write(STDOUT_FILENO, image.constData() + written,
                                  static_cast<std::size_t>(image.size()) - written);
        if (n <= 0) return Fail("cannot write the image to standard output");
        written += static_cast<std::size_t>(n);
    }
    return 0;
}
