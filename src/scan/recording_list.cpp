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
    if (!n.hasDigits || n.saturated || n.end != text.size() || n.value < 0 || text[0] == '+' ||
        text[0] == ' ') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n.value);
}

std::optional<std::uint32_t> NumberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? WholeNumber(text) : std::nullopt;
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
    if (std::getenv("SLURM_ARRAY_TASK_ID") != nullptr) {
        const auto id = NumberFromEnvironment("SLURM_ARRAY_TASK_ID");
        const auto tasks = NumberFromEnvironment("SLURM_ARRAY_TASK_COUNT");
        const auto first = std::getenv("SLURM_ARRAY_TASK_MIN") != nullptr
                               ? NumberFromEnvironment("SLURM_ARRAY_TASK_MIN")
                               : std::optional<std::uint32_t>(0);
        if (!id || !tasks || !first || *tasks == 0 || *id < *first || *id - *first >= *tasks) {
            *error =
                "--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and "
                "SLURM_ARRAY_TASK_COUNT do not make a shard";
            return std::nullopt;
        }
        return ShardChoice{*id - *first, *tasks};
    }
    if (std::getenv("JOB_COMPLETION_INDEX") != nullptr) {
        const auto index = NumberFromEnvironment("JOB_COMPLETION_INDEX");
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
    for (std::size_t begin = 0; begin < bytes.size();) {
        std::size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        ++number;
        std::string_view line(bytes.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
        if (!line.empty()) paths->emplace_back(line);
        begin = end + 1;
    }
    return true;
}

std::vector<std::string> SelectShard(const std::vector<std::string>& all,
                                     const ShardChoice& shard) {
    std::vector<std::string> selected;
    for (std::size_t i = shard.index; i < all.size(); i += shard.count) selected.push_back(all[i]);
    return selected;
}
