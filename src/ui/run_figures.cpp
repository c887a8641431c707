/*
 * Turns a detection run into one status line: Begin clears every figure and marks the run as
 * running, Add folds each report into the counts, the similarities and a pending input peak, End
 * freezes the elapsed time, and TakeText formats it all. TakeText moves the pending peak into the
 * shown level and clears the pending one. So each call shows the loudest peak since the previous
 * call, or repeats the last shown level when no report came. Figures not measured yet show as a
 * dash.
 */
#include "ui/run_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Between two figures of the line.
constexpr char kSeparator[] = " \u00B7 ";
// For a figure that has no value yet.
constexpr char kNone[] = "\u2014";

// The largest value of a 16-bit sample, as decoding gives it: full scale for a meter.
constexpr double kFullScale = 32767.0 / 32768.0;

std::string Similarity(double value) {
    // Negative means no report yet (the -1.0 the members start at), shown as the dash.
    if (value < 0.0) return kNone;
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string TimeOfDay(const LocalTimestamp& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

}  // namespace

std::string FormatInputLevel(double peak) {
    // Written as a negated comparison so a NaN peak also gets the dash instead of a number.
    if (!(peak >= 0.0)) return kNone;
    if (peak == 0.0) return "silent";
    // 32767 / 32768 is -0.0003 dB: shown as 0.0, not as -0.0.
    const double db = std::min(20.0 * std::log10(peak), 0.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS%s", db > -0.05 ? 0.0 : db,
                  peak >= kFullScale ? " CLIP" : "");
    return text;
}

std::string FormatDuration(std::chrono::seconds duration) {
    // A negative duration is clamped to zero and shows as 0:00.
    const long long total = std::max<long long>(duration.count(), 0);
    char text[32];
    // For example, 3723 s gives 1:02:03. Below an hour, 754 s gives 12:34, with the minutes
    // unpadded.
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

void CRunFigures::Begin(const std::string& device, Clock::time_point now) {
    *this = CRunFigures();
    m_begun = true;
    m_running = true;
    m_device = device;
    m_start = now;
}

void CRunFigures::End(Clock::time_point now) {
    // A second End, or one without a running run, keeps the first end time.
    if (!m_running) return;
    m_running = false;
    m_end = now;
}

void CRunFigures::Add(const DetectionReport& report, const LocalTimestamp& handled) {
    ++m_reports;
    m_lastSimilarity = report.maxSimilarity;
    // Starting at -1.0, the first report's similarity always replaces the best.
    m_bestSimilarity = std::max(m_bestSimilarity, report.maxSimilarity);
    m_levelPending = std::max(m_levelPending, report.inputPeak);
    if (report.detected != 0) {
        ++m_detected;
        m_lastDetection = handled;
    }
}

std::string CRunFigures::TakeText(Clock::time_point now) {
    if (!m_begun) return "Stopped";
    if (m_levelPending >= 0.0) m_levelShown = m_levelPending;
    m_levelPending = -1.0;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>((m_running ? now : m_end) - m_start);
    std::string text = (m_running ? "Detecting for " : "Stopped after ") + FormatDuration(elapsed) +
                       " on " + m_device;
    text += kSeparator + std::string("input ") + FormatInputLevel(m_levelShown);
    text += kSeparator + std::string("similarity ") + Similarity(m_lastSimilarity) + ", best " +
            Similarity(m_bestSimilarity);
    text += kSeparator + std::to_string(m_detected) + " of " + std::to_string(m_reports) +
            " reports detected";
    if (m_lastDetection) text += ", last at " + TimeOfDay(*m_lastDetection);
    text += kSeparator + std::to_string(m_lostPeriods) +
            (m_lostPeriods == 1 ? " period lost" : " periods lost");
    return text;
}
