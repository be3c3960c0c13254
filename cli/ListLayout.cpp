/*
 * Compares folders step by step instead of as strings, so /music/ab is not taken to lie below
 * /music/a. Both functions make their paths absolute first and leave a file's own name out.
 */
#include "ListLayout.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Steps(const fs::path& path)
{
    std::vector<std::string> steps;
    // The root and the empty step that a trailing slash leaves are dropped, so both spellings of a
    // folder compare equal.
    for (const fs::path& step : path)
        if (!step.empty() && step != "/")
            steps.push_back(step.string());
    return steps;
}

} // namespace

std::string CommonFolder(const std::vector<std::string>& entries)
{
    if (entries.empty())
        return {};
    std::vector<std::string> common = Steps(fs::path(AbsoluteLexical(entries.front())).parent_path());
    for (const std::string& entry : entries) {
        const std::vector<std::string> steps = Steps(fs::path(AbsoluteLexical(entry)).parent_path());
        const auto differ = std::mismatch(common.begin(), common.end(), steps.begin(), steps.end());
        // common can only shrink: /m/a/x and /m/b/y leave "m", and entries that share nothing
        // leave the root.
        common.erase(differ.first, common.end());
    }
    fs::path folder("/");
    for (const std::string& step : common)
        folder /= step;
    return folder.string();
}

std::optional<std::string> FolderBelow(const std::string& path, const std::string& base)
{
    const std::vector<std::string> folder = Steps(fs::path(AbsoluteLexical(path)).parent_path());
    const std::vector<std::string> top = Steps(AbsoluteLexical(base));
    // The size is checked first because std::equal reads top.size() steps from folder.
    if (folder.size() < top.size() || !std::equal(top.begin(), top.end(), folder.begin()))
        return std::nullopt;
    fs::path relative;
    for (size_t i = top.size(); i < folder.size(); ++i) {
        if (folder[i] == "..")
            return std::nullopt; // a normal absolute path has none; never climb out
        relative /= folder[i];
    }
    return relative.string();
}
