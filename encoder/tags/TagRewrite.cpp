#include "TagRewrite.h"

#include "Mp3TagSpans.h"

#include "encoder/media/MediaModule.h"
#include "encoder/media/MediaEntries.h"
#include "platform/io/FileIdentity.h"
#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

constexpr size_t CopyBlock = 1 << 16;

RewriteOutcome Failed(std::string reason)
{
    return {RewriteResult::Failed, std::move(reason)};
}

std::string SystemError(int error)
{
    return std::strerror(error ? error : EIO);
}

// Copies the MP3 (only its audio, between its tags, when audioOnly) into a
// temporary file beside finalPath, lets edit change the copy (its failure
// in words, empty on success) and gives the copy finalPath: over the MP3
// itself, or a new name that must be free, after which the MP3 goes.
RewriteOutcome Rewrite(const std::string& mp3Path, const std::string& finalPath, bool audioOnly,
                       const std::function<std::string(const std::string&)>& edit,
                       const RewriteControl& control)
{
    const auto stopped = [&] { return control.stopped && control.stopped(); };
    const RewriteOutcome stop{RewriteResult::Stopped, "the run was stopped"};
    if (stopped())
        return stop;
    struct stat info {};
    const UniqueFd original = OpenRegularFd(mp3Path.c_str(), info);
    if (!original.valid())
        return Failed(info.st_mode ? std::string("it is no longer a regular file") : SystemError(errno));
    const FileIdentity copied = FileIdentity::Of(info);
    // The open follows a link: a link in the MP3's place is not the MP3.
    if (!copied.Unchanged(FileIdentity::OfPath(mp3Path.c_str())))
        return Failed("it is no longer the MP3 that was written");
    const MediaModule& module = TheMediaModule();
    if (!module.Entries())
        return Failed(module.Error());

    const bool moving = finalPath != mp3Path;
    OutputFile copy(finalPath, control.sweep);
    if (!copy.valid())
        return Failed(copy.error());
    uint64_t offset = 0;
    uint64_t left = uint64_t(info.st_size);
    if (audioOnly) {
        const Mp3TagSpans spans = FindMp3TagSpans(original.get(), uint64_t(info.st_size));
        offset = spans.front;
        left = spans.AudioBytes();
        if (left == 0)
            return Failed("it holds no audio");
    }
    std::vector<char> buffer(CopyBlock);
    while (left > 0) {
        if (stopped())
            return stop;
        const size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
        if (!ReadAllAt(original.get(), buffer.data(), want, off_t(offset)))
            return Failed("cannot read it: " + SystemError(errno));
        if (WriteAll(copy.get(), buffer.data(), want) != want)
            return Failed("cannot write its copy: " + SystemError(errno));
        offset += want;
        left -= want;
    }
    // The copy replaces the MP3: it keeps the MP3's permissions, not the umask's.
    ::fchmod(copy.get(), info.st_mode & 07777);
    if (const std::string failure = edit(copy.TemporaryPath()); !failure.empty())
        return Failed(failure);
    if (stopped())
        return stop;
    // TagLib wrote through its own descriptor; the sync of ours covers the file.
    if (!copy.Close())
        return Failed(copy.error());
    // Someone else's file under the name now, or the MP3 written to meanwhile:
    // either would be lost under the copy.
    if (!copied.Unchanged(FileIdentity::OfPath(mp3Path.c_str())))
        return Failed("it was replaced or changed during the copy; it is left as it is");
    if (!moving) {
        if (!copy.Commit())
            return Failed(copy.error());
        return {RewriteResult::Rewritten, {}};
    }
    if (!copy.CommitIfAbsent())
        return Failed(copy.error().empty() ? finalPath + " exists; it is left as it is" : copy.error());
    // The MP3 lives on under its new name; the old one goes only while it is the copied file.
    if (copied.Unchanged(FileIdentity::OfPath(mp3Path.c_str())))
        ::unlink(mp3Path.c_str());
    return {RewriteResult::Rewritten, {}};
}

} // namespace

RewriteOutcome AddTagEntriesBeside(const std::string& mp3Path, const TagEntries& entries,
                                   const RewriteControl& control)
{
    return Rewrite(
        mp3Path, mp3Path, false,
        [&](const std::string& copy) { return TheMediaModule().Entries()->addTagEntriesInPlace(copy, entries); },
        control);
}

RewriteOutcome RetagBeside(const std::string& mp3Path, const SourceTags& tags,
                           const Mp3TagOptions& options, const RewriteControl& control,
                           const std::string& newPath)
{
    return Rewrite(
        mp3Path, newPath.empty() ? mp3Path : newPath, true,
        [&](const std::string& copy) { return TheMediaModule().Entries()->writeMp3Tags(copy, tags, options); },
        control);
}
