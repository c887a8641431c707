#pragma once
// The run as the status line shows it: the figures of the current (or last) run from
// the reports the window handles, refreshed at most every kMinInterval; the largest
// similarity of every report for the threshold what-if; and the message row.
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "detector/detection_report.h"
#include "ui/report_maxima.h"
#include "ui/run_figures.h"
#include "workflow/detection_log.h"

class CStatusLine;

class CRunStatus : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // Shortest time between two refreshes of the figures: at most ten a second.
    static constexpr std::chrono::milliseconds kMinInterval{100};
    // Audio whose reports the what-if keeps: the last 24 hours.
    static constexpr std::chrono::hours kKeptAudio{24};

    // Shows on `line` (not owned); lostPeriods tells the periods the run lost so far.
    CRunStatus(CStatusLine* line, std::function<std::uint64_t()> lostPeriods, QObject* parent);

    // A run on `device` begins: the figures start empty and the what-if keeps the
    // reports of kKeptAudio at sampleRate / lagsPerReport reports a second. The run
    // detects at thresholdPercent.
    void BeginRun(const std::string& device, std::int32_t sampleRate, std::int32_t lagsPerReport,
                  std::int32_t thresholdPercent);
    // One report of the run, handled at local time `handled`; the figures follow within
    // kMinInterval.
    void AddReport(const DetectionReport& report, const LocalTimestamp& handled);
    // The run ended: the figures show it stopped, at once.
    void EndRun();
    bool Running() const { return m_figures.Running(); }

    // Replaces the message row.
    void ShowMessage(const QString& text);
    // While no run goes on, after a run with reports: how many of them would have
    // detected at thresholdPercent, in the message row. Otherwise nothing.
    void ShowWhatIf(std::int32_t thresholdPercent);

    // Shows the figures now.
    void Refresh();
    // Whether a refresh waits for kMinInterval to pass.
    bool RefreshPending() const { return m_timer.isActive(); }
    // Tests replace the clock that paces the refreshes and times the run.
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    const CReportMaxima& Maxima() const { return m_maxima; }
    const CRunFigures& Figures() const { return m_figures; }

private:
    CStatusLine* m_line;
    std::function<std::uint64_t()> m_lostPeriods;
    std::function<Clock::time_point()> m_clock = [] { return Clock::now(); };
    CRunFigures m_figures;
    CReportMaxima m_maxima;
    std::int32_t m_runThreshold = 0;  // percent the last run detected at
    QTimer m_timer;                   // the refresh that waits for kMinInterval
    std::optional<Clock::time_point> m_lastRefresh;
};
