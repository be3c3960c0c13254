#include "SourceScan.h"

#include "EncodeFile.h"
#include "FileDescriptor.h"
#include "WaveFormat.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsMp3(const std::string& path)
{
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".mp3") == 0;
}

bool IsAudio(const std::string& path, bool wma)
{
    if (IsWmaPath(path))
        return wma;
    if (IsMp3(path))
        return false;
    TSourceInfo info{};
    ProbeSourceFile(path, info);
    return info.nChannels != 0;
}

void ScanFolder(const fs::path& folder, bool recursive, bool wma, std::vector<std::string>& found)
{
    std::vector<std::string> files;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code fileError;
        if (entry.is_regular_file(fileError) && IsAudio(entry.path().string(), wma))
            files.push_back(entry.path().string());
    };
    // Directory symlinks are not followed, so link loops cannot trap the scan.
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(folder, options, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            consider(*it);
    } else {
        for (auto it = fs::directory_iterator(folder, options, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            consider(*it);
    }
    std::sort(files.begin(), files.end());
    found.insert(found.end(), files.begin(), files.end());
}

} // namespace

ScanResult ScanSources(const std::vector<std::string>& inputs, bool recursive, bool wma)
{
    ScanResult result;
    for (const std::string& input : inputs) {
        std::error_code ec;
        const fs::file_status status = fs::status(input, ec);
        if (fs::is_directory(status))
            ScanFolder(input, recursive, wma, result.sources);
        else if (fs::exists(status)) {
            // A FIFO or device would block the first open that reads it.
            std::string error;
            if (fs::is_regular_file(status) || OpenRegularFile(input, error).valid())
                result.sources.push_back(input);
            else
                result.errors.push_back(input + ": " + error);
        } else
            result.errors.push_back(input + ": no such file or folder");
    }
    return result;
}
