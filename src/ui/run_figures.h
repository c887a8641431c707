#pragma once
// What the status line tells of a detection run, gathered from the reports the window
// handles: the state, how long the run has gone on, the input level, the similarities,
// the counts and the time of the last detection. Plain C++; the caller gives the times.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "detector/detection_report.h"
#include "workflow/detection_log.h"

class CRunFigures {
public:
    using Clock = std::chrono::steady_clock;

    // A run on `device` begins at `now`: every figure starts empty.
    void Begin(const std::string& device, Clock::time_point now);
    // The run ended at `now`; its figures stay until the next Begin.
    void End(Clock::time_point now);
    bool Running() const { return m_running; }

    // One report of the run, handled at local time `handled` (kept for a detection).
    void Add(const DetectionReport& report, const LocalTimestamp& handled);
    // Periods of audio lost so far in the run.
    void SetLostPeriods(std::uint64_t lost) { m_lostPeriods = lost; }

    // The line of figures at `now`, e.g. "Detecting for 0:12 on Mic · input -6.0 dBFS ·
    // similarity 0.42, best 0.97 · 3 of 120 reports detected, last at 9:07:02 · 0 periods
    // lost"; "Stopped after 0:12 on Mic · ..." once the run ended. The level is the
    // highest of the reports added since the last call, or the one shown then when none
    // came.
    std::string TakeText(Clock::time_point now);

    std::uint64_t Reports() const { return m_reports; }
    std::uint64_t Detected() const { return m_detected; }

private:
    bool m_begun = false;
    bool m_running = false;
    std::string m_device;
    Clock::time_point m_start;
    Clock::time_point m_end;
    std::uint64_t m_reports = 0;
    std::uint64_t m_detected = 0;
    std::uint64_t m_lostPeriods = 0;
    double m_lastSimilarity = -1.0;  // largest similarity of the last report; -1.0 = none
    double m_bestSimilarity = -1.0;  // largest of the run; -1.0 = none
    double m_levelShown = -1.0;      // input peak shown last (0 .. 1); -1.0 = none
    double m_levelPending = -1.0;    // highest input peak since; -1.0 = no report since
    std::optional<LocalTimestamp> m_lastDetection;
};

// "-6.0 dBFS" for an input peak (0 .. 1 of full scale), "silent" for 0, "0.0 dBFS CLIP"
// for a value at the 16-bit limit (32767 / 32768 and above), "—" when not measured.
std::string FormatInputLevel(double peak);
// "0:07", "12:34" or "1:02:03" (hours:minutes:seconds) for a duration of whole seconds.
std::string FormatDuration(std::chrono::seconds duration);
