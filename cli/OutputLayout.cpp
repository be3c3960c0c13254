/*
 * Picks the folder each result goes to and creates it on disk. OutputPathFor only computes a path
 * and leaves the file name to ResultPathFor; MakeOutputFolder takes such a path and touches the
 * file system.
 */
#include "OutputLayout.h"

#include "encoder/run/EncodeFile.h"
#include "TerminalText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

std::string OutputPathFor(const ScannedSource& source, const std::string& folder, bool flat)
{
    if (folder.empty() || flat || source.relativeFolder.empty())
        return ResultPathFor(source.path, folder);
    return ResultPathFor(source.path, (fs::path(folder) / source.relativeFolder).string());
}

std::string MakeOutputFolder(const std::string& base, const std::string& output)
{
    const fs::path folder = fs::path(output).parent_path();
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec))
        return {};
    // The top folder one level only, as for a single file: a mistyped -o
    // should not grow a tree of its own.
    if (::mkdir(base.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot create folder " + base + ": " + FolderErrorWords(errno);
    // The mkdir above has dealt with base, so this adds the levels below it: for base out and
    // output out/a/b/x.mp3 it makes out/a and out/a/b.
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec))
        return "cannot create folder " + folder.string() + ": " +
               (ec ? FolderErrorWords(ec.value()) : std::string("a file has its name"));
    return {};
}
