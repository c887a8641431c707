#pragma once
// The recordings a run scans: those on the command line, then those of --files-from
// (one path a line; "-" reads the list from standard input), and of these, with
// --shard, only the ones whose position in the whole list (counting from 0) is K
// modulo N. A batch cluster runs one shard per task, so N tasks scan the list once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which part of the list this run scans: position % count == index.
struct ShardChoice {
    std::uint32_t index = 0;  // K, 0 .. count - 1
    std::uint32_t count = 1;  // N, at least 1
};

// "K/N" with 0 <= K < N; nullopt for anything else.
std::optional<ShardChoice> ParseShardChoice(const std::string& text);

// The shard a cluster's task is: a Slurm array task (with `count`, its
// SLURM_ARRAY_TASK_ID of `count`; else its place among the array's evenly spaced tasks,
// from SLURM_ARRAY_TASK_MIN, _STEP and _MAX, of SLURM_ARRAY_TASK_COUNT), or a
// Kubernetes Indexed Job (JOB_COMPLETION_INDEX of `count`, else of
// BRIMLOCK_SHARD_COUNT). nullopt with *error set when neither is there or the numbers
// do not make exactly one shard of a list every task covers once.
std::optional<ShardChoice> ShardFromEnvironment(std::uint32_t count, std::string* error);

// A list of recordings is a file of paths: at most this many bytes (about a million
// paths), each line at most this long (the system's longest path).
constexpr std::size_t kMaxFileListBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxListedPathBytes = 4096;

// Reads a list of paths, one a line (a CR before the line end is dropped, empty lines
// are skipped); path "-" is standard input, and a pipe or FIFO is read too. False with
// *error ("path: reason", or "path: line N: reason") when it cannot be read, is a
// device or folder, holds more than kMaxFileListBytes, a line longer than
// kMaxListedPathBytes or a NUL byte.
bool ReadFileList(const std::string& path, std::vector<std::string>* paths, std::string* error);

// The entries of `all` at the positions the shard takes, in order.
std::vector<std::string> SelectShard(const std::vector<std::string>& all, const ShardChoice& shard);
