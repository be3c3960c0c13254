// Inputs read from a list file, and the split of inputs into shards.
#pragma once

#include "CliOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entries of a list: one a line, or NUL-terminated when nulSeparated.
// path "-" reads standard input. Empty entries are passed over. Throws
// std::runtime_error naming the list when it cannot be read.
std::vector<std::string> ReadInputList(const std::string& path, bool nulSeparated);

// path without "." steps, ".." steps that follow a name, doubled and trailing
// slashes; links are not resolved.
std::string NormalisedPath(std::string_view path);

// 64-bit FNV-1a of the bytes.
uint64_t Fnv1a64(std::string_view bytes);

// Whether the source at path belongs to shard: the hash of its normalised
// path leaves shard.index as remainder of a division by shard.count.
bool InShard(std::string_view path, const Shard& shard);
