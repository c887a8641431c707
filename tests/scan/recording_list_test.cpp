/*
 * Tests two readers of run input. ReadFileList turns a list file's bytes into paths, or into a
 * message naming the file and line. ShardFromEnvironment picks this task's shard from the Slurm
 * array variables and an optional shard count. Each list case is written to one temporary folder
 * and read back. The Slurm test saves every variable it touches, sets them again for each task,
 * and restores them all at the end, so later tests see the environment as it was.
 */
#include "scan/recording_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/wav_builder.h"

namespace {

// A list's bytes to its paths, or to the message that refuses it.
TEST(FileList, ReadsPathsAndRefusesWhatIsNoList) {
    // Every case writes the same name, list.txt, so each case replaces the one before it.
    const wavtest::TempDir dir("brimlock-list-");
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> paths;
        // Only the start of the message is fixed; any words after it may vary.
        std::string error;  // after "<path>: "; empty when it reads
    } cases[] = {
        {"LF", "a.wav\nb c.flac\n", {"a.wav", "b c.flac"}, ""},
        {"CR LF and blank lines", "a.wav\r\n\r\n\nb.wav", {"a.wav", "b.wav"}, ""},
        {"empty", "", {}, ""},
        {"a NUL byte", std::string("a.wav\nb\0.wav\n", 13), {}, "line 2: a NUL byte"},
        {"a line longer than a path",
         "a.wav\n" + std::string(kMaxListedPathBytes + 1, 'p'),
         {},
         "line 2: longer than 4096 bytes: not a path"},
    };
    // SCOPED_TRACE puts the case's name on any failure inside this pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.Write("list.txt", std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::vector<std::string> paths;
        std::string error;
        const bool read = ReadFileList(path, &paths, &error);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(paths, c.paths);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error;
        }
    }
    std::vector<std::string> paths;
    std::string error;
    // A device is refused before any line is read, and the output list is left empty.
    EXPECT_FALSE(ReadFileList("/dev/zero", &paths, &error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
    EXPECT_TRUE(paths.empty());
}

// The shard of every task of a Slurm array: together the tasks cover the list exactly
// once, whatever the IDs; where that cannot be worked out the task refuses to start.
TEST(ShardFromEnvironment, SlurmArraysCoverTheListOnce) {
    // Every variable the test sets or clears, including ones it never sets, so that none left over
    // from the calling shell can change a task's shard.
    const char* names[] = {"SLURM_ARRAY_TASK_ID",    "SLURM_ARRAY_TASK_MIN",
                           "SLURM_ARRAY_TASK_MAX",   "SLURM_ARRAY_TASK_STEP",
                           "SLURM_ARRAY_TASK_COUNT", "JOB_COMPLETION_INDEX",
                           "BRIMLOCK_SHARD_COUNT"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, so the restore unsets it rather than setting it to
        // an empty string.
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    struct Array {
        const char* name;
        std::vector<std::uint32_t> ids;  // the array's task IDs, as --array gives them
        const char* step;                // SLURM_ARRAY_TASK_STEP, or null
        std::uint32_t shardCount;        // --shard-count, or 0
        const char* error;               // what every task says, or null when they cover it
    };
    // In "0,1,2,5", MIN 0, MAX 5, COUNT 4 and STEP 1 do not fit together, so every task refuses.
    // In "0-4 with --shard-count 4", five tasks cannot split four shards.
    const Array arrays[] = {
        {"0-15", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "1", 0, nullptr},
        {"0-6:2", {0, 2, 4, 6}, "2", 0, nullptr},
        {"1-7:2", {1, 3, 5, 7}, "2", 0, nullptr},
        {"4-7 (no step variable)", {4, 5, 6, 7}, nullptr, 0, nullptr},
        {"0-3 with --shard-count 4", {0, 1, 2, 3}, "1", 4, nullptr},
        {"0,1,2,5", {0, 1, 2, 5}, "1", 0, "not evenly spaced"},
        {"0-4 with --shard-count 4", {0, 1, 2, 3, 4}, "1", 4, "is not a shard of 4"},
    };
    for (const Array& a : arrays) {
        SCOPED_TRACE(a.name);
        // One counter per shard: the given count, or one per task when none is given. For "0-6:2"
        // that is four counters, for IDs 0, 2, 4 and 6.
        std::vector<int> covered(a.shardCount > 0 ? a.shardCount : a.ids.size(), 0);
        bool refused = false;
        for (const std::uint32_t id : a.ids) {
            // Clearing everything first stops one task's variables from reaching the next. This
            // matters most for the array with no step variable.
            for (const char* name : names) unsetenv(name);
            setenv("SLURM_ARRAY_TASK_ID", std::to_string(id).c_str(), 1);
            setenv("SLURM_ARRAY_TASK_MIN", std::to_string(a.ids.front()).c_str(), 1);
            setenv("SLURM_ARRAY_TASK_MAX", std::to_string(a.ids.back()).c_str(), 1);
            setenv("SLURM_ARRAY_TASK_COUNT", std::to_string(a.ids.size()).c_str(), 1);
            if (a.step != nullptr) setenv("SLURM_ARRAY_TASK_STEP", a.step, 1);
            std::string error;
            const std::optional<ShardChoice> shard = ShardFromEnvironment(a.shardCount, &error);
            if (!shard) {
                refused = true;
                // A refusal is a failure unless the array expects one.
                EXPECT_NE(a.error, nullptr) << error;
                if (a.error != nullptr) {
                    EXPECT_NE(error.find(a.error), std::string::npos) << error;
                }
                continue;
            }
            // The shard count must equal the number of counters, so the index below is checked
            // against the right range.
            ASSERT_EQ(shard->count, covered.size());
            ASSERT_LT(shard->index, shard->count);
            ++covered[shard->index];
        }
        if (a.error == nullptr) {
            // Each shard is covered exactly once: no gaps and no shard taken twice.
            EXPECT_EQ(covered, std::vector<int>(covered.size(), 1));
        } else {
            // At least one task must refuse. Tasks that did start are not checked further.
            EXPECT_TRUE(refused);
        }
    }
    // One task of an array re-run by itself keeps its shard when the count is given.
    for (const char* name : names) unsetenv(name);
    // A lone task 3, with MIN = MAX = 3 and COUNT = 1, still gets index 3 of 16 when the count is
    // given.
    setenv("SLURM_ARRAY_TASK_ID", "3", 1);
    setenv("SLURM_ARRAY_TASK_MIN", "3", 1);
    setenv("SLURM_ARRAY_TASK_MAX", "3", 1);
    setenv("SLURM_ARRAY_TASK_COUNT", "1", 1);
    std::string error;
    const std::optional<ShardChoice> rerun = ShardFromEnvironment(16, &error);
    ASSERT_TRUE(rerun) << error;
    EXPECT_EQ(rerun->index, 3u);
    EXPECT_EQ(rerun->count, 16u);

    // Restores each variable to its saved value, or unsets it if it was unset.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

}  // namespace
