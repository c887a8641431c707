/*
 * CTuneGrid runs a parameter-grid tuning. Create parses the --tune axes and checks every grid
 * point before any scan: refused runs, detector memory against the budget, and stored settings for
 * --apply. It then loads the annotations and prepares the references. Run prints the scan cost and
 * scans the recordings once per point through ScanPoint, which sweeps thresholds 1 to 100 and
 * recommends a threshold for that point. It then picks the recommended point, optionally writes a
 * plot and the stored settings, and prints the results as text or JSON. m_points, m_plots,
 * m_recommended, m_plotted and m_applied hold Run's state, reset at its start and read by
 * FormatText and FormatJson.
 */
#include "tuning/tune_grid.h"

#include <cinttypes>
#include <cstdio>

#include "base/json_text.h"
#include "scan/recording_end.h"
#include "scan/refused_run.h"
#include "scan/run_scan_plan.h"
#include "scan/scan_session.h"
#include "scoring/threshold_sweep.h"
#include "tuning/grid_option.h"
#include "tuning/number_text.h"
#include "tuning/stored_threshold.h"
#include "tuning/tuning_plot.h"
#include "tuning/tuning_recorder.h"
#include "tuning/tuning_report.h"
#include "workflow/detection_run.h"
#include "workflow/parameter_table.h"

std::unique_ptr<CTuneGrid> CTuneGrid::Create(TuneGridInput input, std::string* error) {
    std::unique_ptr<CTuneGrid> grid(new CTuneGrid(std::move(input)));
    const TuneGridInput& in = grid->m_input;
    if (!ParseGrid(in.options.grid, &grid->m_grid, error)) return nullptr;
    const std::size_t points = grid->m_grid.Size();
    // At least one reference is counted in the memory estimate, even when the list of references
    // is empty.
    const auto references =
        static_cast<std::uint32_t>(std::max<std::size_t>(in.references.size(), 1));
    // Every point is checked here before any scanning starts, so a point that cannot run stops the
    // tuning with no scan done.
    for (std::size_t i = 0; i < points; ++i) {
        const DetectorParameters p = grid->m_grid.At(in.base, i);
        std::string values;
        for (std::size_t a = 0; a < grid->m_grid.axes.size(); ++a) {
            // Builds space-separated NAME=VALUE pairs that name the point in errors; p.*member
            // reads the axis's field through its member pointer.
            values += (a ? " " : "") + grid->m_grid.axes[a].name + "=" +
                      std::to_string(p.*(grid->m_grid.axes[a].member));
        }
        if (const std::optional<std::string> refused = RefusedRun(p)) {
            *error = "--tune: the point " + values + " cannot run: " + *refused;
            return nullptr;
        }
        const std::uint64_t bytes =
            DetectorMemoryBytes(static_cast<std::uint32_t>(p.analysisDigit),
                                static_cast<std::uint32_t>(p.lowPassFilterSize), references);
        if (bytes > DetectorMemoryBudget()) {
            *error = "--tune: the point " + values + " needs " + std::to_string(bytes >> 20) +
                     " MiB for " + std::to_string(references) + " references, over the budget of " +
                     std::to_string(DetectorMemoryBudget() >> 20) + " MiB";
            return nullptr;
        }
    }
    // An axis that Write Settings does not store is refused for --apply here, before any scan.
    if (in.options.apply) {
        for (const GridAxis& axis : grid->m_grid.axes) {
            if (!StoresParameter(axis.id)) {
                *error = "--apply: " + axis.name + " is not a stored setting, so --tune " +
                         axis.name + " cannot be applied";
                return nullptr;
            }
        }
    }
    // Annotations and references are loaded once, only after every point has passed its checks;
    // ScanPoint reuses them for each point.
    if (!grid->m_annotations.Load(in.options.truthPath, in.recordings, error)) return nullptr;
    if (!grid->m_references.Prepare(in.references, error)) return nullptr;
    return grid;
}

std::string CTuneGrid::CostLine() const {
    const std::size_t points = m_grid.Size();
    const std::size_t recordings = m_input.recordings.size();
    // Each point scans every recording: 4 points over 3 recordings prints "Grid: 4 points x 3
    // recordings = 12 scans".
    return "Grid: " + std::to_string(points) + " points x " + std::to_string(recordings) +
           " recordings = " + std::to_string(points * recordings) + " scans\n";
}

bool CTuneGrid::ScanPoint(std::size_t point, std::string* error) {
    const DetectorParameters p = m_grid.At(m_input.base, point);
    // A fresh detector, recorder and session are built for each point, so a point's scores come
    // only from its own scan.
    CSignalDetector detector(nullptr);
    if (!m_references.Load(detector, p, RunInput::Recording, error)) return false;
    CTuningRecorder recorder(m_annotations, m_input.recordings, m_input.options.truthLabels,
                             nullptr);
    CScanSession session({&recorder});
    ScanPlan plan;
    plan.parameters = p;
    plan.recordings = m_input.recordings;
    plan.listedRecordings = m_input.recordings.size();
    plan.channel = m_input.channel;
    std::string failure;
    // Only the first scan failure is kept; it is reported only when the recorder has no error of
    // its own.
    const auto fail = [&failure](const std::string& message) {
        if (failure.empty()) failure = message;
    };
    const std::optional<int> status = RunScanPlan(plan, m_references, std::max(m_input.jobs, 1u),
                                                  detector, session, false, 0, fail);
    std::vector<std::string> failures;
    session.Finish(&failures);
    // The point fails when the plan returns nothing or an error status, when fewer recordings were
    // scanned than were listed, or when the recorder has an error. The recorder's error is
    // preferred over the first scan failure, which is preferred over the generic message.
    if (!status || *status == kExitError || recorder.Scanned() != m_input.recordings.size() ||
        !recorder.Error().empty()) {
        *error = "--tune: " + (!recorder.Error().empty() ? recorder.Error()
                               : !failure.empty()        ? failure
                                                         : std::string("a scan failed"));
        return false;
    }
    GridPointResult result;
    result.values = m_grid.Values(point);
    result.sweep = SweepThresholds(recorder.Recordings(), m_input.options.toleranceSeconds);
    // Every row's hours are set to the recorder's total hours, so false alarms per hour at any
    // threshold divide by all the audio scanned.
    for (SweepRow& row : result.sweep) row.total.hours = recorder.Hours();
    result.recommendation =
        RecommendThreshold(result.sweep, recorder.Recordings(), m_input.options.toleranceSeconds);
    if (!m_input.options.plotPath.empty()) {
        // The events' histogram needs the recordings, which go with the recorder.
        m_plots.push_back(MakeTuningPlotData(result.sweep, result.recommendation,
                                             recorder.Recordings(), p.threshold,
                                             m_input.options.toleranceSeconds));
    }
    m_points.push_back(std::move(result));
    return true;
}

bool CTuneGrid::Run(std::FILE* out, std::string* error) {
    // State from an earlier Run is cleared, so the formatters and the recommended index describe
    // this run only.
    m_points.clear();
    m_plots.clear();
    m_plotted.clear();
    m_applied.clear();
    // The cost, before any scan: on the report's stream, or beside JSON on standard error.
    std::fputs(CostLine().c_str(), m_input.json ? stderr : out);
    std::fflush(m_input.json ? stderr : out);
    for (std::size_t i = 0; i < m_grid.Size(); ++i) {
        // The first failing point stops the grid: its error is returned and nothing is printed
        // after the cost line.
        if (!ScanPoint(i, error)) return false;
    }
    m_recommended = RecommendGridPoint(m_points);
    std::string failure;
    if (!m_input.options.plotPath.empty()) {
        // The recommended point's chart, or the first point's when none is recommended.
        const TuningPlotData data =
            AddGridPanel(m_plots[m_recommended.value_or(0)], m_grid, m_points, m_recommended);
        // A plot failure leaves m_plotted empty and its message in failure, which also keeps
        // --apply from writing.
        if (WriteTuningPlot(m_input.options.plotPath, data, &failure)) {
            m_plotted = m_input.options.plotPath;
        }
    }
    if (m_input.options.apply && failure.empty()) {
        if (!m_recommended) {
            failure = "--apply: no point to apply (no point finds any annotation)";
        } else {
            const GridPointResult& best = m_points[*m_recommended];
            std::vector<std::pair<ParameterId, std::int32_t>> changes;
            for (std::size_t a = 0; a < m_grid.axes.size(); ++a) {
                // Only axis values that differ from the base parameters are written, and the
                // threshold only when the point's bestF1 differs from the base threshold.
                if (best.values[a] != m_input.base.*(m_grid.axes[a].member)) {
                    changes.emplace_back(m_grid.axes[a].id, best.values[a]);
                }
            }
            if (*best.recommendation.bestF1 != m_input.base.threshold) {
                changes.emplace_back(ParameterId::Threshold, *best.recommendation.bestF1);
            }
            std::string registryFile;
            // With no changes the settings are still opened, and the message reads "nothing
            // changes written to" the file. Otherwise it lists each registry name with its value,
            // joined by commas.
            if (WriteStoredValues(changes, &registryFile, &failure)) {
                for (const auto& [id, value] : changes) {
                    m_applied += (m_applied.empty() ? "" : ", ") +
                                 std::string(Describe(id).registryName) + " " +
                                 std::to_string(value);
                }
                m_applied = (m_applied.empty() ? "nothing changes" : m_applied) + " written to " +
                            registryFile;
            }
        }
    }
    // The report is printed even when plotting or applying failed; that failure is returned only
    // afterward.
    const std::string text = m_input.json ? FormatJson() + "\n" : FormatText();
    std::fputs(text.c_str(), out);
    std::fflush(out);
    if (!failure.empty()) *error = failure;
    return failure.empty();
}

std::string CTuneGrid::FormatText() const {
    std::string text = "Grid of " + std::to_string(m_points.size()) +
                       " points, each swept over thresholds 1 to 100 (tolerance " +
                       Printf("%.2f", m_input.options.toleranceSeconds) + " s):\n  ";
    for (const GridAxis& axis : m_grid.axes) text += axis.name + "  ";
    text += "    F1  threshold  plateau   margin  false alarms/h\n";
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const GridPointResult& p = m_points[i];
        const TuningRecommendation& r = p.recommendation;
        // Comparing the optional with i is true only for the recommended point, which alone is
        // starred.
        text += m_recommended == i ? "* " : "  ";
        for (std::size_t a = 0; a < m_grid.axes.size(); ++a) {
            char cell[32];
            // Each value is right-aligned to the width of its axis name, so it sits under its
            // header.
            std::snprintf(cell, sizeof cell, "%*d  ", static_cast<int>(m_grid.axes[a].name.size()),
                          p.values[a]);
            text += cell;
        }
        std::optional<double> alarms;
        // Sweep rows run from threshold 1 upward, one per threshold, so row bestF1 - 1 holds the
        // totals at bestF1.
        if (r.bestF1)
            alarms = FalseAlarmsPerHour(p.sweep[static_cast<std::size_t>(*r.bestF1 - 1)].total);
        char row[128];
        // Undefined measures print as "-", and the plateau prints as its edges, e.g. "34-61".
        std::snprintf(
            row, sizeof row, "%6s  %9s  %7s  %7s  %14s\n", Brief(GridPointF1(p)).c_str(),
            r.bestF1 ? std::to_string(*r.bestF1).c_str() : "none",
            r.bestF1 ? (std::to_string(r.bestF1From) + "-" + std::to_string(r.bestF1To)).c_str()
                     : "-",
            Brief(GridPointMargin(p), "%+.4f").c_str(), Brief(alarms, "%.2f").c_str());
        text += row;
    }
    if (m_recommended) {
        const GridPointResult& best = m_points[*m_recommended];
        text += "Recommended (*): ";
        for (std::size_t a = 0; a < m_grid.axes.size(); ++a) {
            text += m_grid.axes[a].name + " " + std::to_string(best.values[a]) + ", ";
        }
        text += "threshold " + std::to_string(*best.recommendation.bestF1) +
                ": the highest F1, then the widest margin\n";
    } else {
        text += "Recommended: none (no point finds any annotation)\n";
    }
    if (!m_plotted.empty()) text += "Plot written to " + m_plotted + "\n";
    if (!m_applied.empty()) text += "Applied: " + m_applied + "\n";
    return text;
}

std::string CTuneGrid::FormatJson() const {
    CJsonText json;
    // The report is one object under "grid"; the two EndObject calls at the end close both.
    json.BeginObject().Key("grid").BeginObject();
    json.Key("tolerance_seconds").Fixed(m_input.options.toleranceSeconds, 6);
    json.Key("parameters").BeginArray();
    for (const GridAxis& axis : m_grid.axes) json.String(axis.name);
    json.EndArray();
    json.Key("points").BeginArray();
    for (const GridPointResult& p : m_points) {
        const TuningRecommendation& r = p.recommendation;
        json.BeginObject().Key("values").BeginArray();
        for (const std::int32_t v : p.values) json.Number(v);
        json.EndArray();
        json.Key("f1");
        if (const std::optional<double> f1 = GridPointF1(p)) {
            json.Number(FormatMeasure(f1));
        } else {
            json.Null();
        }
        json.Key("threshold");
        // "plateau" and "false_alarms_per_hour" are written only with a threshold; without one,
        // "threshold" is null and both keys are absent.
        if (r.bestF1) {
            json.Number(*r.bestF1);
            json.Key("plateau").BeginArray().Number(r.bestF1From).Number(r.bestF1To).EndArray();
            json.Key("false_alarms_per_hour");
            const std::optional<double> alarms =
                FalseAlarmsPerHour(p.sweep[static_cast<std::size_t>(*r.bestF1 - 1)].total);
            if (alarms) {
                json.Number(FormatMeasure(alarms));
            } else {
                json.Null();
            }
        } else {
            json.Null();
        }
        json.Key("margin");
        if (const std::optional<double> m = GridPointMargin(p)) {
            json.Fixed(*m, 6);
        } else {
            json.Null();
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("recommended");
    if (m_recommended) {
        // "recommended" is the index into "points", or null when no point is recommended.
        json.Number(*m_recommended);
    } else {
        json.Null();
    }
    if (!m_plotted.empty()) json.Key("plot").String(m_plotted);
    if (!m_applied.empty()) json.Key("applied").String(m_applied);
    return json.EndObject().EndObject().Text();
}
