/*
 * Reads a list of inputs and decides which shard a path belongs to. A path is normalised and then
 * hashed by its bytes, so the choice depends on neither the list's order nor the other entries,
 * and separate runs can agree on it without talking to each other.
 */
#include "InputList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// getdelim's buffer comes from malloc, so it has to go back through free.
struct Freer {
    void operator()(char* memory) const { std::free(memory); }
};

} // namespace

std::vector<std::string> ReadInputList(const std::string& path, bool nulSeparated)
{
    const bool standardInput = path == "-";
    // Stays empty for standard input, so stdin is not closed on return.
    std::unique_ptr<std::FILE, FileCloser> opened;
    if (!standardInput) {
        // A pipe is fine here (a list from a running command); a folder is not.
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            throw std::runtime_error("--files-from " + path + ": is a folder");
        opened.reset(std::fopen(path.c_str(), "rbe"));
        if (!opened)
            throw std::runtime_error("--files-from " + path + ": " + std::strerror(errno));
    }
    std::FILE* in = standardInput ? stdin : opened.get();
    const int delimiter = nulSeparated ? '\0' : '\n';
    std::vector<std::string> entries;
    char* raw = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    // getdelim reuses raw and grows it as needed. It returns -1 at the end of input and on an
    // error alike, hence the ferror test after the loop.
    while ((length = ::getdelim(&raw, &capacity, delimiter, in)) > 0) {
        std::string entry(raw, static_cast<size_t>(length));
        // The last entry may end without a delimiter, so one is removed only if present.
        if (entry.back() == static_cast<char>(delimiter))
            entry.pop_back();
        if (!entry.empty())
            entries.push_back(std::move(entry));
    }
    const std::unique_ptr<char, Freer> buffer(raw);
    if (std::ferror(in))
        throw std::runtime_error("--files-from " + (standardInput ? std::string("standard input") : path) +
                                 ": " + std::strerror(errno));
    return entries;
}

std::string NormalisedPath(std::string_view path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

uint64_t Fnv1a64(std::string_view bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, bytes above 0x7f could be sign-extended and change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool InShard(std::string_view path, const Shard& shard)
{
    // count must not be 0. With count 3, a hash of 10 leaves 1 and belongs to index 1; "./a.wav"
    // and "a.wav" land in the same shard.
    return Fnv1a64(NormalisedPath(path)) % shard.count == shard.index;
}
