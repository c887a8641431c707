#pragma once
// The preview graph as the window draws it, one column per report, saved as a PNG at
// the end.
#include <memory>
#include <string>

#include "outputs/png/preview_png.h"
#include "scan/scan_sink.h"

class CPngSink final : public IScanSink {
public:
    // width x height in pixels (0 x 0: the window's preview size); the parameters give
    // the columns one analysis interval spans.
    CPngSink(std::string path, int width, int height, const DetectorParameters& parameters);

    // The window draws one reference's similarity: with several, the first one's.
    void OnReport(const ScanReport& report) override {
        if (report.reference == 0) m_png.AddColumn(report.report);
    }
    bool Finish(std::string* error) override;

private:
    std::string m_path;
    CPreviewPng m_png;
};
