/*
 * Feeds the window's reports to a CRunFigures and a CReportMaxima and writes the figures to the
 * status line. A single-shot timer paces the refreshes, so a burst of reports costs at most one
 * refresh per kMinInterval. Each Refresh stops the timer, records its time, reads the lost periods
 * while running and replaces the line's figures. The maxima are sized at BeginRun and later answer
 * ShowWhatIf once the run has stopped.
 */
#include "ui/run_status.h"

#include <algorithm>
#include <cmath>

#include "ui/status_line.h"

CRunStatus::CRunStatus(CStatusLine* line, std::function<std::uint64_t()> lostPeriods,
                       QObject* parent)
    : QObject(parent), m_line(line), m_lostPeriods(std::move(lostPeriods)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CRunStatus::Refresh);
    // Fills the line at once; before any Begin the figures read "Stopped".
    Refresh();
}

void CRunStatus::BeginRun(const std::string& device, std::int32_t sampleRate,
                          std::int32_t lagsPerReport, std::int32_t thresholdPercent) {
    m_figures.Begin(device, m_clock());
    m_runThreshold = thresholdPercent;
    // Reports of kKeptAudio: seconds x samples per second / samples per report, one
    // byte each (675 000, under 1 MB, at 8000 Hz and 1024 per report).
    const double perSecond = static_cast<double>(std::max(sampleRate, 1)) /
                             static_cast<double>(std::max(lagsPerReport, 1));
    const double seconds = std::chrono::duration<double>(kKeptAudio).count();
    // The ceiling rounds up, for example 7.8125 reports a second times 86400 s gives 675000. The
    // 1e9 cap bounds the size a very high rate would ask for.
    m_maxima.Reset(static_cast<std::size_t>(std::min(std::ceil(seconds * perSecond), 1e9)));
    Refresh();
}

void CRunStatus::AddReport(const DetectionReport& report, const LocalTimestamp& handled) {
    m_figures.Add(report, handled);
    m_maxima.Add(report.maxSimilarity);
    // A refresh that is already waiting will show this report too.
    if (m_timer.isActive()) return;
    const Clock::duration since =
        m_lastRefresh ? m_clock() - *m_lastRefresh : Clock::duration(kMinInterval);
    if (since >= kMinInterval) {
        Refresh();
    } else {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(kMinInterval - since);
        // For example, 30 ms after a refresh it waits 70 ms. The cast truncates, so a remainder
        // under 1 ms is raised to 1.
        m_timer.start(std::max<int>(static_cast<int>(wait.count()), 1));
    }
}

void CRunStatus::EndRun() {
    // The lost count is read before End, while Running is still true, because Refresh only reads
    // it during a run.
    if (m_figures.Running()) m_figures.SetLostPeriods(m_lostPeriods ? m_lostPeriods() : 0);
    m_figures.End(m_clock());
    Refresh();
}

void CRunStatus::ShowMessage(const QString& text) {
    m_line->SetMessage(text);
}

void CRunStatus::ShowWhatIf(std::int32_t thresholdPercent) {
    if (m_figures.Running() || m_maxima.Count() == 0) return;
    const std::size_t would = m_maxima.CountDetecting(thresholdPercent);
    // When Added differs from Count, the message adds that only the last 24 hours were counted.
    const bool allKept = m_maxima.Added() == m_maxima.Count();
    ShowMessage(
        QStringLiteral("At %1 %: %2 of the %3 reports of the last run%4 would have detected "
                       "(%5 at its %6 %).")
            .arg(thresholdPercent)
            .arg(would)
            .arg(m_maxima.Count())
            .arg(allKept ? QString() : QStringLiteral(" (its last 24 hours)"))
            .arg(m_maxima.CountDetecting(m_runThreshold))
            .arg(m_runThreshold));
}

void CRunStatus::Refresh() {
    // Stopping the timer lets a direct call replace a waiting refresh.
    m_timer.stop();
    const Clock::time_point now = m_clock();
    m_lastRefresh = now;
    if (m_figures.Running()) m_figures.SetLostPeriods(m_lostPeriods ? m_lostPeriods() : 0);
    m_line->SetFigures(QString::fromStdString(m_figures.TakeText(now)));
}
