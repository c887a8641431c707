#include "scan/cpu_allotment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/wav_builder.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Every bound of a batch task's share of a node, alone and together: the smallest
// holds, none of them means the online CPUs.
TEST(CpuAllotment, TheTightestBoundHolds) {
    const wavtest::TempDir dir("brimlock-cgroup-");
    const std::string root = dir.Path();
    // cgroup v2: a job's group under a limited parent.
    WriteText(root + "/job/cpu.max", "max 100000\n");
    WriteText(root + "/job/step/cpu.max", "250000 100000\n");  // 2.5 CPUs: 3 workers
    WriteText(root + "/tight/cpu.max", "100000 100000\n");
    WriteText(root + "/tight/task/cpu.max", "max 100000\n");  // the parent's 1 holds
    // cgroup v1: a cpu controller with and without a quota.
    WriteText(root + "/cpu,cpuacct/slurm/cpu.cfs_quota_us", "200000\n");
    WriteText(root + "/cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n");
    WriteText(root + "/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    WriteText(root + "/cpu,cpuacct/cpu.cfs_period_us", "100000\n");

    const struct {
        const char* name;
        unsigned affinity;
        const char* cgroup;
        std::optional<std::string> perTask;
        unsigned expected;
    } cases[] = {
        {"nothing bounds it", 0, "", std::nullopt, 64},
        {"affinity mask", 8, "0::/\n", std::nullopt, 8},
        {"v2 quota, rounded up", 0, "0::/job/step\n", std::nullopt, 3},
        {"v2 quota of a parent", 16, "0::/tight/task\n", std::nullopt, 1},
        {"v1 quota", 0, "2:cpu,cpuacct:/slurm\n1:memory:/x\n", std::nullopt, 2},
        {"v1 without a quota", 0, "2:cpu,cpuacct:/\n", std::nullopt, 64},
        {"Slurm's CPUs per task", 32, "0::/\n", "2", 2},
        {"a garbled Slurm value is no bound", 32, "0::/\n", "two", 32},
        {"the smallest of all", 4, "0::/job/step\n", "6", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CpuAllotmentSources sources;
        sources.affinityCpus = c.affinity;
        sources.procSelfCgroup = c.cgroup;
        sources.cgroupRoot = root;
        sources.slurmCpusPerTask = c.perTask;
        EXPECT_EQ(AllottedCpus(sources, 64), c.expected);
    }
    EXPECT_EQ(AllottedCpus(CpuAllotmentSources{}, 0), 1u);
    EXPECT_GE(AllottedCpus(), 1u);  // this process, whatever the machine
}

}  // namespace
