/*
 * Gives a source without artwork the first usable picture found under a fixed list of names in its
 * folder.
 */
#include "FolderCover.h"

#include "TagBudget.h"
#include "platform/io/WholeIo.h"
#include "support/RegularFile.h"

#include <sys/stat.h>

#include <filesystem>

bool AddFolderCover(SourceTags& tags, const std::string& source)
{
    // Artwork already in the tags wins, and the folder is not looked at.
    if (!tags.cover.empty() || !tags.pictures.empty())
        return false;
    const std::filesystem::path folder = std::filesystem::path(source).parent_path();
    for (const char* name : {"cover.jpg", "folder.jpg", "front.jpg", "front.jpeg", "front.png"}) {
        std::string error;
        // Only a regular file is opened: a FIFO or device by such a name would hang the encode.
        const UniqueFd file = OpenRegularFile((folder / name).string(), error);
        struct stat status {};
        // The size comes from the open descriptor, so it belongs to the file read below, and it is
        // bounded before memory is allocated for it.
        if (!file.valid() || ::fstat(file.get(), &status) != 0 || status.st_size <= 0 ||
            uint64_t(status.st_size) > tag_limits::MaxCoverBytes)
            continue;
        std::string data(size_t(status.st_size), '\0');
        if (!ReadAllAt(file.get(), data.data(), data.size(), 0))
            continue;
        // The leading bytes decide the type, not the name: a PNG called cover.jpg is taken as
        // image/png.
        const bool png = data.rfind("\x89PNG", 0) == 0;
        if (!png && data.rfind("\xFF\xD8", 0) != 0)
            continue; // not the picture its name says
        tags.cover = std::move(data);
        tags.coverMime = png ? "image/png" : "image/jpeg";
        tags.coverType = 3;
        tags.coverDescription.clear();
        return true;
    }
    return false;
}
