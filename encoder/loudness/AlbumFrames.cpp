#include "AlbumFrames.h"

#include "encoder/source/CueAlbum.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/tags/TagRewrite.h"

#include <filesystem>

namespace {

// A length before the text, so that no text can end one field and begin the next.
std::string Counted(const std::string& text)
{
    return std::to_string(text.size()) + ':' + text;
}

} // namespace

std::string AlbumKey(AlbumBy by, const std::string& source)
{
    // The tracks of one cue sheet are one album, whatever their tags say.
    if (IsCueTrack(source))
        return "cue " + Counted(FileOfSource(source));
    const auto folder = [&] { return "folder " + Counted(std::filesystem::path(source).parent_path().string()); };
    if (by == AlbumBy::Folder)
        return folder();
    const SourceTags tags = ReadSourceTags(source);
    if (tags.album.empty())
        return by == AlbumBy::Auto ? folder() : "file " + Counted(source);
    return "album " + Counted(tags.albumArtist.empty() ? tags.artist : tags.albumArtist) + Counted(tags.album);
}

AlbumFrames::AlbumFrames(const std::vector<std::string>& albums, std::vector<std::string> outputs,
                         bool writeFrames, std::function<bool()> stopped)
    : gain_(albums), outputs_(std::move(outputs)), writeFrames_(writeFrames),
      stopped_(std::move(stopped))
{
    AlbumGroups groups = GroupAlbums(albums);
    albums_.resize(groups.count);
    for (size_t i = 0; i < groups.albumOf.size(); ++i) {
        if (groups.albumOf[i] == std::string::npos)
            continue;
        Album& album = albums_[groups.albumOf[i]];
        ++album.files;
        album.open = album.open && i < outputs_.size();
    }
    albumOf_ = std::move(groups.albumOf);
}

std::vector<AlbumFrames::Settled> AlbumFrames::FileEnded(size_t index, const EncodeVerdict& verdict)
{
    // A stopped file, even one whose MP3 was done, leaves its album unmeasured.
    const bool measured = verdict.result == EncodeResult::Complete && verdict.loudness;
    std::optional<AlbumGain::Whole> whole;
    std::vector<size_t> due;
    {
        const std::lock_guard lock(mutex_);
        whole = gain_.FileEnded(index, measured ? verdict.loudness : nullptr);
        const size_t at = index < albumOf_.size() ? albumOf_[index] : std::string::npos;
        if (!writeFrames_ || at == std::string::npos)
            return {{index, {}}};
        Album& album = albums_[at];
        album.open = album.open && measured;
        album.waiting.push_back(index);
        if (album.open && ++album.ended < album.files)
            return {};
        due.swap(album.waiting);
    }
    std::vector<Settled> settled;
    if (!whole) {
        // Not measured whole, or silence: no album frames, and nothing to warn of.
        for (const size_t file : due)
            settled.push_back({file, {}});
        return settled;
    }
    const auto entries = GainEntries(GainScope::Album, whole->value);
    RewriteControl control;
    control.stopped = stopped_;
    // The run swept each output folder before its first encode.
    control.sweep = AbandonedSweep::AlreadyDone;
    for (const size_t file : whole->files) {
        const RewriteOutcome outcome = AddTagEntriesBeside(outputs_.at(file), entries, control);
        settled.push_back({file, outcome.result == RewriteResult::Rewritten
                                     ? std::string()
                                     : outputs_.at(file) + ": the album gain is missing: " + outcome.reason});
    }
    return settled;
}

std::vector<size_t> AlbumFrames::Waiting()
{
    const std::lock_guard lock(mutex_);
    std::vector<size_t> waiting;
    for (Album& album : albums_) {
        waiting.insert(waiting.end(), album.waiting.begin(), album.waiting.end());
        album.waiting.clear();
    }
    return waiting;
}
