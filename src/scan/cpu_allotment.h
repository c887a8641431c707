#pragma once
// How many CPUs this process may keep busy: the worker count a scan takes by default.
// A batch task is given a share of a node, not the node: the CPUs it may run on (its
// affinity mask), the quota of its control group (cgroup v2 cpu.max, or v1's
// cpu.cfs_quota_us over cpu.cfs_period_us) and Slurm's --cpus-per-task each bound it;
// the smallest bound holds.
#include <optional>
#include <string>

struct CpuAllotmentSources {
    unsigned affinityCpus = 0;                    // CPUs in the affinity mask; 0: unknown
    std::string procSelfCgroup;                   // the text of /proc/self/cgroup
    std::string cgroupRoot;                       // where the cgroup file systems are mounted
    std::optional<std::string> slurmCpusPerTask;  // SLURM_CPUS_PER_TASK, when set
};

// The smallest of the bounds the sources give, at least 1; onlineCpus (at least 1)
// when none gives one.
unsigned AllottedCpus(const CpuAllotmentSources& sources, unsigned onlineCpus);

// The same for this process: its affinity mask, /proc/self/cgroup under /sys/fs/cgroup,
// SLURM_CPUS_PER_TASK, and the online CPUs when nothing bounds it.
unsigned AllottedCpus();
