/*
 * Groups the files of a run into albums by a text key and writes the album gain into the MP3s once
 * an album is whole. The keys go to AlbumGain, which FileEnded feeds one verdict at a time; when
 * that completes an album, FileEnded tags its outputs and collects the failures as warnings.
 */
#include "AlbumFrames.h"

#include "encoder/SourceTags.h"

#include <filesystem>

std::string AlbumKey(AlbumBy by, const std::string& source)
{
    if (by == AlbumBy::Folder)
        return std::filesystem::path(source).parent_path().string() + '/';
    const SourceTags tags = ReadSourceTags(source);
    if (tags.album.empty())
        return "\n" + source; // apart from every tag, which has no line break first
    return (tags.albumArtist.empty() ? tags.artist : tags.albumArtist) + '\n' + tags.album;
}

AlbumFrames::AlbumFrames(const std::vector<std::string>& albums, std::vector<std::string> outputs,
                         bool writeFrames)
    : gain_(albums), outputs_(std::move(outputs)), writeFrames_(writeFrames)
{
}

std::vector<std::string> AlbumFrames::FileEnded(size_t index, const EncodeVerdict& verdict)
{
    std::optional<AlbumGain::Whole> whole;
    {
        // Guards gain_ alone. The outputs are const, so the slow tag writing below runs unlocked
        // and does not hold up other threads.
        const std::lock_guard lock(mutex_);
        // A stopped file, even one whose MP3 was done, leaves its album unmeasured.
        whole = gain_.FileEnded(index, verdict.result == EncodeResult::Complete ? verdict.loudness : nullptr);
    }
    std::vector<std::string> warnings;
    if (!whole || !writeFrames_)
        return warnings;
    const auto entries = GainEntries(GainScope::Album, whole->value);
    for (const size_t file : whole->files)
        if (const std::string failure = AddTagEntries(outputs_.at(file), entries); !failure.empty())
            warnings.push_back(outputs_.at(file) + ": the album gain is missing: " + failure);
    return warnings;
}
