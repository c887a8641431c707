#pragma once
// --tune: every combination of the grid's parameter values scanned once over the
// recordings, each point's threshold swept from what its scan kept (as --truth does
// for one run), a table of the points, the recommended point and threshold, and with
// --apply every value that changes written into the settings in one replacement; with
// --plot, the chart of the recommended point's sweep above a panel of every point's F1.
// Points run one after another, each scan on `jobs` threads (RunScanPlan).
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "annotations/annotation_set.h"
#include "detector/detector_parameters.h"
#include "recording/channel_choice.h"
#include "scan/scan_references.h"
#include "scoring/grid_recommendation.h"
#include "scoring/parameter_grid.h"
#include "tuning/tuning_options.h"
#include "tuning/tuning_plot_data.h"

struct TuneGridInput {
    DetectorParameters base;              // in force where the grid says nothing
    std::vector<std::string> recordings;  // to scan, in order
    ChannelChoice channel;
    std::vector<std::string> references;  // paths, as given (at least one)
    TuningOptions options;                // truth, tolerance, labels, grid, apply
    unsigned jobs = 1;                    // threads of each point's scan
    bool json = false;                    // the table as one JSON object
};

class CTuneGrid {
public:
    // Parses the grid, reads the annotations, prepares the references and refuses, before
    // anything is scanned, a point whose parameters no run could take (a broken rule or
    // more memory than DetectorMemoryBudget() for the references), and --apply of a
    // parameter the settings do not store. Nothing, with *error, when any fails.
    static std::unique_ptr<CTuneGrid> Create(TuneGridInput input, std::string* error);

    // "Grid: P points x R recordings = S scans" (with the hours when known): said
    // before the scans start.
    std::string CostLine() const;

    // Scans every point, prints the table and the recommendation to out (text, or one
    // JSON object), writes the settings when asked. False with *error when a scan or
    // the write failed (the table is printed when every scan ran).
    bool Run(std::FILE* out, std::string* error);

    const ParameterGrid& Grid() const { return m_grid; }
    // After Run: per point, its sweep and recommendations; and the point chosen.
    const std::vector<GridPointResult>& Points() const { return m_points; }
    std::optional<std::size_t> Recommended() const { return m_recommended; }

private:
    explicit CTuneGrid(TuneGridInput input) : m_input(std::move(input)) {}
    // Scans one point; false with *error.
    bool ScanPoint(std::size_t point, std::string* error);
    std::string FormatText() const;
    std::string FormatJson() const;

    TuneGridInput m_input;
    ParameterGrid m_grid;
    CAnnotationSet m_annotations;
    CScanReferences m_references;
    std::vector<GridPointResult> m_points;
    std::vector<double> m_falseAlarmsPerHour;  // per point, at its threshold (-1: undefined)
    std::optional<std::size_t> m_recommended;
    std::vector<TuningPlotData> m_plots;  // per point, its own chart (with --plot)
    std::string m_plotted;                // where the chart went, for the report
    std::string m_applied;                // what --apply wrote, for the report
};
