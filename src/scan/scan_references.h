#pragma once
// The references of a scan (--reference, given once or more): each prepared for the
// window's loader, and loaded into a detector in order. With several, every reference
// has report accumulators of its own (CSignalDetector::SetReportPerSample), so each
// gets in one pass the reports it would get alone, posted with its index.
#include <memory>
#include <string>
#include <vector>

#include "detector/signal_detector.h"
#include "recording/reference_image.h"
#include "scan/scan_sink.h"
#include "workflow/detection_run.h"

class CScanReferences {
public:
    // Prepares every path in order (see CReferenceImage::Prepare); false with *error,
    // naming the file, at the first that cannot be.
    bool Prepare(const std::vector<std::string>& paths, std::string* error);

    std::size_t Count() const { return m_names.size(); }
    // The path as given, and what the loader opens for it; i < Count().
    const std::string& Name(std::size_t i) const { return m_names.at(i); }
    const std::string& LoaderPath(std::size_t i) const { return m_images.at(i)->LoaderPath(); }

    // Sets the detector up for a run as the window's Start does with the first
    // reference, then adds and enables the others. False with the window's message,
    // naming the device, the reference or the refused parameter where it is at fault.
    bool Load(CSignalDetector& detector, const DetectorParameters& p, RunInput input,
              std::string* error) const;

    // Each reference's name and start lag as loaded into `detector` by Load.
    std::vector<ScanReference> Described(const CSignalDetector& detector) const;

private:
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<CReferenceImage>> m_images;
};
