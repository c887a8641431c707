#pragma once
// Draws reports into the window's preview graph off screen and saves it as a PNG.
// Needs no window system and no application object from its user: when none
// exists, it makes a QGuiApplication on the offscreen platform (the legend's font
// and the PNG writer need one) and keeps it while any CPreviewPng lives.
#include <memory>
#include <string>

#include "detector/detection_report.h"

class CCorrelationRaster;
class QGuiApplication;

class CPreviewPng {
public:
    // width x height: the preview's client area in pixels; 0 x 0 takes the size the
    // window's preview has when the dialog opens. postIntervalColumns as the window
    // sets it: the columns one analysis interval spans, at least 1.
    CPreviewPng(int width, int height, int postIntervalColumns);
    ~CPreviewPng();

    // Draws the report as the next column of the graph.
    void AddColumn(const DetectionReport& report);
    // Writes the graph as a PNG file, whole or not at all (see COutputFile). False with
    // *error ("path: reason") when it cannot be written.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::shared_ptr<QGuiApplication> m_app;  // made for the previews, or empty; outlives m_raster
    std::unique_ptr<CCorrelationRaster> m_raster;
};
