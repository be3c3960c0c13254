#include "TagRewrite.h"

#include "encoder/media/MediaModule.h"
#include "platform/io/FileIdentity.h"
#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

} // namespace

RewriteOutcome AddTagEntriesBeside(const std::string& mp3Path, const TagEntries& entries,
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

    OutputFile copy(mp3Path, control.sweep);
    if (!copy.valid())
        return Failed(copy.error());
    std::vector<char> buffer(CopyBlock);
    for (;;) {
        if (stopped())
            return stop;
        const ssize_t got = ReadAll(original.get(), buffer.data(), buffer.size());
        if (got < 0)
            return Failed("cannot read it: " + SystemError(errno));
        if (got == 0)
            break;
        if (WriteAll(copy.get(), buffer.data(), size_t(got)) != size_t(got))
            return Failed("cannot write its copy: " + SystemError(errno));
    }
    // The copy replaces the MP3: it keeps the MP3's permissions, not the umask's.
    ::fchmod(copy.get(), info.st_mode & 07777);
    if (const std::string failure = module.Entries()->addTagEntriesInPlace(copy.TemporaryPath(), entries);
        !failure.empty())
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
    if (!copy.Commit())
        return Failed(copy.error());
    return {RewriteResult::Rewritten, {}};
}
