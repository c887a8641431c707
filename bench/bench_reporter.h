#pragma once
// The console reporter of every benchmark program that prints ratios after its table:
// it keeps each run's adjusted CPU and wall-clock times (in the run's unit) and its
// counters by name, so main can set a figure against the yardstick measured in the
// same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

class CBenchReporter : public benchmark::ConsoleReporter {
public:
    CBenchReporter() : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            m_realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) {
                m_counters[run.benchmark_name() + ":" + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // CPU time of the first run whose name starts with prefix; NaN when none ran.
    double Time(const std::string& prefix) const { return Find(m_times, prefix); }
    // Its wall-clock time (for runs with threads of their own); NaN when none ran.
    double RealTime(const std::string& prefix) const { return Find(m_realTimes, prefix); }
    // A counter of that run; NaN when none.
    double Counter(const std::string& prefix, const std::string& counter) const {
        for (const auto& [name, value] : m_counters) {
            if (name.rfind(prefix, 0) == 0 && name.size() > counter.size() &&
                name.compare(name.size() - counter.size() - 1, std::string::npos, ":" + counter) ==
                    0) {
                return value;
            }
        }
        return NAN;
    }

private:
    static double Find(const std::map<std::string, double>& values, const std::string& prefix) {
        for (const auto& [name, value] : values) {
            if (name.rfind(prefix, 0) == 0) return value;
        }
        return NAN;
    }

    std::map<std::string, double> m_times;
    std::map<std::string, double> m_realTimes;
    std::map<std::string, double> m_counters;
};
