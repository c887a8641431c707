/*
 * Reads the list of recordings to scan and picks this run's shard of it, either from a "K/N"
 * option or from a batch cluster's environment (a Slurm array task or a Kubernetes Indexed Job).
 * Every number taken from text or the environment goes through WholeNumber, which accepts only
 * plain digits that make up the whole text. SelectShard then takes every count-th path from index
 * on, so runs with indices 0 to N-1 take disjoint strides that together cover the list once.
 */
#include "scan/recording_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/bounded_file.h"
#include "base/leading_integer.h"

namespace {

// A whole text as a number from 0 up; nullopt otherwise.
std::optional<std::uint32_t> WholeNumber(std::string_view text) {
    const LeadingInteger n = ReadLeadingInteger(text);
    // hasDigits is tested first, so text[0] is read only when the text is not empty; "7" passes,
    // while "+7", " 7", "7x" and "-1" are refused.
    if (!n.hasDigits || n.saturated || n.end != text.size() || n.value < 0 || text[0] == '+' ||
        text[0] == ' ') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n.value);
}

std::optional<std::uint32_t> NumberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    // An unset or empty variable gives nullopt, just as one that is not a number does.
    return text != nullptr && *text != '\0' ? WholeNumber(text) : std::nullopt;
}

// A Slurm array task's shard. With count (--shard-count N) the task's own ID is the
// shard, so re-running one task (sbatch --array=3) does exactly that shard again.
// Without it, the task's place among the array's tasks is the shard and their number
// the count, which Slurm's variables tell exactly when the IDs are evenly spaced
// (0-15, 0-6:2); a sparse list (0,1,2,5) is refused rather than guessed at.
std::optional<ShardChoice> SlurmShard(std::uint32_t count, std::string* error) {
    const auto id = NumberFromEnvironment("SLURM_ARRAY_TASK_ID");
    // With a count, the task ID is the shard itself and must lie below the count: ID 3 with count
    // 4 is shard 3 of 4.
    if (count > 0) {
        if (!id || *id >= count) {
            *error = "--shard auto: SLURM_ARRAY_TASK_ID is not a shard of " +
                     std::to_string(count) + " (--shard-count): give the array IDs 0 to " +
                     std::to_string(count - 1);
            return std::nullopt;
        }
        return ShardChoice{*id, count};
    }
    // An absent variable gives the default, while one that is present but not a number gives
    // nullopt and fails the check below.
    const auto optional = [](const char* name, std::uint32_t otherwise) {
        return std::getenv(name) != nullptr ? NumberFromEnvironment(name)
                                            : std::optional<std::uint32_t>(otherwise);
    };
    const auto tasks = NumberFromEnvironment("SLURM_ARRAY_TASK_COUNT");
    const auto first = optional("SLURM_ARRAY_TASK_MIN", 0);
    const auto step = optional("SLURM_ARRAY_TASK_STEP", 1);
    // A step or task count of zero is refused here, before the step divides anything below.
    if (!id || !tasks || !first || !step || *tasks == 0 || *step == 0) {
        *error =
            "--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_STEP and "
            "SLURM_ARRAY_TASK_COUNT do not make a shard";
        return std::nullopt;
    }
    // The last ID of evenly spaced tasks; another one means a list with gaps.
    const std::uint64_t evenLast = *first + std::uint64_t{*step} * (*tasks - 1);
    const auto last = optional("SLURM_ARRAY_TASK_MAX", 0);
    // Tested only when MAX is set: a list 0,1,2,5 with MIN 0, STEP 1 and COUNT 4 gives evenLast 3,
    // which differs from MAX 5, so it is refused.
    if (std::getenv("SLURM_ARRAY_TASK_MAX") != nullptr && (!last || *last != evenLast)) {
        *error =
            "--shard auto: the array's task IDs are not evenly spaced (SLURM_ARRAY_TASK_MIN, "
            "_MAX, _STEP and _COUNT disagree), so this task's place among them is unknown; "
            "give --shard-count N and the IDs 0 to N-1";
        return std::nullopt;
    }
    if (*id < *first || (*id - *first) % *step != 0 || (*id - *first) / *step >= *tasks) {
        *error =
            "--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_STEP "
            "and SLURM_ARRAY_TASK_COUNT do not make a shard";
        return std::nullopt;
    }
    // ID 4 with MIN 0, STEP 2 and COUNT 4 passes the checks above and is shard 2 of 4.
    return ShardChoice{(*id - *first) / *step, *tasks};
}

}  // namespace

std::optional<ShardChoice> ParseShardChoice(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto index = WholeNumber(std::string_view(text).substr(0, slash));
    const auto count = WholeNumber(std::string_view(text).substr(slash + 1));
    if (!index || !count || *count == 0 || *index >= *count) return std::nullopt;
    return ShardChoice{*index, *count};
}

std::optional<ShardChoice> ShardFromEnvironment(std::uint32_t count, std::string* error) {
    // Slurm is asked before Kubernetes, so when both are set, the Slurm task ID decides.
    if (std::getenv("SLURM_ARRAY_TASK_ID") != nullptr) return SlurmShard(count, error);
    if (std::getenv("JOB_COMPLETION_INDEX") != nullptr) {
        const auto index = NumberFromEnvironment("JOB_COMPLETION_INDEX");
        // A count given on the command line takes precedence over BRIMLOCK_SHARD_COUNT.
        const auto shards = count > 0 ? std::optional<std::uint32_t>(count)
                                      : NumberFromEnvironment("BRIMLOCK_SHARD_COUNT");
        if (!shards || *shards == 0) {
            *error =
                "--shard auto: JOB_COMPLETION_INDEX needs the number of shards "
                "(--shard-count or BRIMLOCK_SHARD_COUNT)";
            return std::nullopt;
        }
        if (!index || *index >= *shards) {
            *error =
                "--shard auto: JOB_COMPLETION_INDEX is not a shard of " + std::to_string(*shards);
            return std::nullopt;
        }
        return ShardChoice{*index, *shards};
    }
    *error =
        "--shard auto: no Slurm array task (SLURM_ARRAY_TASK_ID) or Kubernetes Indexed Job "
        "(JOB_COMPLETION_INDEX) in the environment";
    return std::nullopt;
}

bool ReadFileList(const std::string& path, std::vector<std::string>* paths, std::string* error) {
    FileBounds bounds;
    bounds.maxBytes = kMaxFileListBytes;
    bounds.allowStreams = true;  // "-", or a pipe from find
    std::string bytes;
    if (!ReadBoundedFile(path, bounds, &bytes, error)) return false;
    std::size_t number = 0;
    // A last line without a newline ends at the text's end; a text ending in a newline stops there
    // with no extra empty line.
    for (std::size_t begin = 0; begin < bytes.size();) {
        std::size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        // Empty lines are counted too, so an error names the line as it stands in the file.
        ++number;
        std::string_view line(bytes.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length is checked after the CR is dropped, so a CRLF line of exactly
        // kMaxListedPathBytes still passes.
        if (line.size() > kMaxListedPathBytes) {
            *error = path + ": line " + std::to_string(number) + ": longer than " +
                     std::to_string(kMaxListedPathBytes) + " bytes: not a path";
            return false;
        }
        if (line.find('\0') != std::string_view::npos) {
            *error =
                path + ": line " + std::to_string(number) + ": a NUL byte: not a list of paths";
            return false;
        }
        // Paths are appended to what *paths already holds; when a later line fails, the ones read
        // before it stay there.
        if (!line.empty()) paths->emplace_back(line);
        begin = end + 1;
    }
    return true;
}

std::vector<std::string> SelectShard(const std::vector<std::string>& all,
                                     const ShardChoice& shard) {
    std::vector<std::string> selected;
    // Takes the positions index, index + count, and so on: shard 3/4 of ten paths takes entries 3
    // and 7.
    for (std::size_t i = shard.index; i < all.size(); i += shard.count) selected.push_back(all[i]);
    return selected;
}
