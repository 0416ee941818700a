// Shares of a run: the frames that one of several machines renders, and the
// frames a resumed share finds already written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A shard: share `index` of `count` (both from 1) of a run's pictures, for
// one of several machines. Picture i of the sequence belongs to shard
// ((i - 1) mod count) + 1, so every shard gets shallow and deep frames alike.
struct Shard {
  long index = 1;
  long count = 1;
};

// The environment variable that "--shard slurm/N" takes the share from: the
// task number of a Slurm job array submitted as --array 1-N.
inline constexpr const char* SHARD_TASK_VARIABLE = "SLURM_ARRAY_TASK_ID";

// Reads "K/N" (1 <= K <= N) or "slurm/N", where K is task_id, the value of
// SHARD_TASK_VARIABLE (nullptr when it is not set). On a bad value returns
// nothing and says why in error.
std::optional<Shard> parse_shard(std::string_view text, const char* task_id, std::string& error);

// The first picture of the share from `from` on.
long first_of_shard(const Shard& share, long from);

// Whether path holds a whole PNG of width x height: the signature, a header
// of that size and the closing chunk at the very end. Pictures are written
// to a temporary name and renamed, so such a file was finished by its run.
bool picture_complete(const std::string& path, int width, int height);
