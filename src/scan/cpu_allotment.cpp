/*
 * Takes the worker count as the least of the online CPUs and every bound found: the affinity
 * mask's size, the cgroup quota of each group /proc/self/cgroup lists, and SLURM_CPUS_PER_TASK.
 * The overload that takes sources works only on the text and root it is given. The overload
 * without arguments gathers those from the running process. Unreadable files and text that is not
 * a number give 0, which counts as no bound, so a missing source never lowers the result.
 */
#include "scan/cpu_allotment.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// A small file's first line; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A whole decimal count from 1 up; 0 for anything else.
unsigned long long PositiveNumber(std::string_view text) {
    // Up to 18 digits always fit in unsigned long long; longer text counts as no number, as does
    // "0".
    if (text.empty() || text.size() > 18) return 0;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// CPUs a quota of `quota` µs every `period` µs keeps busy, rounded up (1.5 CPUs' worth
// still runs a second worker part of the time); 0 when there is no quota.
unsigned QuotaCpus(unsigned long long quota, unsigned long long period) {
    if (quota == 0 || period == 0) return 0;
    return static_cast<unsigned>(std::max<unsigned long long>(1, (quota + period - 1) / period));
}

// The tightest cpu.max (cgroup v2) of a group and its ancestors, up to the root.
unsigned CgroupV2Cpus(const std::string& root, std::string group) {
    unsigned tightest = 0;
    while (true) {
        std::istringstream line(FirstLine(root + group + "/cpu.max"));
        std::string quota;
        std::string period;
        // A cpu.max of "max 100000" has no number for its quota, so this level gives 0 and sets no
        // bound.
        line >> quota >> period;
        const unsigned cpus = QuotaCpus(PositiveNumber(quota), PositiveNumber(period));
        if (cpus > 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
        // The empty group reads root + "/cpu.max", the root's own file, so the root is the last
        // level read.
        if (group.empty() || group == "/") return tightest;
        const std::size_t slash = group.rfind('/');
        // "/a/b" becomes "/a", then "" (its slash is at 0), which is read once more before the
        // loop returns.
        group = slash == std::string::npos || slash == 0 ? std::string() : group.substr(0, slash);
    }
}

// The quota of a cgroup v1 cpu controller group ("cpu" or "cpu,cpuacct" mounts).
unsigned CgroupV1Cpus(const std::string& root, const std::string& controllers,
                      const std::string& group) {
    // The first of these folders that has a cpu.cfs_quota_us file decides; later ones are not
    // read.
    for (const std::string& mount : {controllers, std::string("cpu"), std::string("cpu,cpuacct")}) {
        const std::string folder = root + "/" + mount + group;
        const std::string quota = FirstLine(folder + "/cpu.cfs_quota_us");
        // Empty: the file is missing or unreadable here, so the next mount name is tried.
        if (quota.empty()) continue;
        // -1: no quota.
        return QuotaCpus(PositiveNumber(quota),
                         PositiveNumber(FirstLine(folder + "/cpu.cfs_period_us")));
    }
    return 0;
}

unsigned CgroupCpus(const std::string& procSelfCgroup, const std::string& root) {
    std::istringstream lines(procSelfCgroup);
    std::string line;
    unsigned tightest = 0;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controllers:path
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        unsigned cpus = 0;
        // Hierarchy ID 0 with an empty controller list is the cgroup v2 line.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            cpus = CgroupV2Cpus(root, group == "/" ? std::string() : group);
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            cpus = CgroupV1Cpus(root, controllers, group == "/" ? std::string() : group);
        }
        // Several matching lines each give a bound; the smallest nonzero one is kept.
        if (cpus > 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
    }
    return tightest;
}

}  // namespace

unsigned AllottedCpus(const CpuAllotmentSources& sources, unsigned onlineCpus) {
    // An onlineCpus of 0 is taken as 1, so the result is never below 1.
    unsigned cpus = std::max(onlineCpus, 1u);
    const auto bound = [&cpus](unsigned long long limit) {
        // Only lowers the count; 0 means the source gives no bound.
        if (limit > 0 && limit < cpus) cpus = static_cast<unsigned>(limit);
    };
    bound(sources.affinityCpus);
    bound(CgroupCpus(sources.procSelfCgroup, sources.cgroupRoot));
    if (sources.slurmCpusPerTask) bound(PositiveNumber(*sources.slurmCpusPerTask));
    return cpus;
}

unsigned AllottedCpus() {
    CpuAllotmentSources sources;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // When the mask cannot be read, affinityCpus stays 0 and bounds nothing.
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        sources.affinityCpus = static_cast<unsigned>(CPU_COUNT(&mask));
    }
    std::ifstream cgroup("/proc/self/cgroup");
    std::ostringstream text;
    text << cgroup.rdbuf();
    sources.procSelfCgroup = text.str();
    sources.cgroupRoot = "/sys/fs/cgroup";
    if (const char* perTask = std::getenv("SLURM_CPUS_PER_TASK"))
        sources.slurmCpusPerTask = perTask;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; one CPU is then assumed.
    return AllottedCpus(sources, online > 0 ? static_cast<unsigned>(online) : 1u);
}
