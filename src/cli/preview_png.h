#pragma once
// Draws reports into the window's preview graph off screen and saves it as a PNG.
// Needs a QApplication (brimlock-scan makes one on the offscreen platform).
#include <memory>
#include <string>

#include "detector/detection_report.h"

class CCorrelationPreview;

class CPreviewPng {
public:
    // width x height: the preview's client area in pixels; 0 x 0 takes the size the
    // window's preview has when the dialog opens. postIntervalColumns as the window
    // sets it: the columns one analysis interval spans, at least 1.
    CPreviewPng(int width, int height, int postIntervalColumns);
    ~CPreviewPng();

    void AddColumn(const DetectionReport& report);
    // False with *error set when the file cannot be written.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::unique_ptr<CCorrelationPreview> m_preview;
};
