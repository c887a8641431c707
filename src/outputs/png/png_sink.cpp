/*
 * Draws reference 0's reports into an off-screen preview graph and writes it to the path as a PNG
 * in Finish.
 */
#include "outputs/png/png_sink.h"

#include "preview/columns_per_interval.h"

CPngSink::CPngSink(std::string path, int width, int height, const DetectorParameters& p)
    : m_path(std::move(path)),
      m_png(width, height, ColumnsPerInterval(p.analysisDigit, p.samplesPerPixel).value_or(1)) {}

bool CPngSink::Finish(std::string* error) {
    return m_png.Save(m_path, error);
}
