/*
 * Words errno values and failure kinds for the terminal. FailureInWords serves a failed file and
 * RaisedInWords an exception; both lead to CauseInWords, which picks the sentence by kind and
 * falls back on the errno tables. Only FailureInWords puts the source in front, so CauseInWords
 * must not name it.
 */
#include "TerminalText.h"

#include "support/Exception.h"

#include <cerrno>
#include <cstring>

std::string FolderErrorWords(int error)
{
    switch (error) {
    // When a folder is being made, ENOENT is about the folder above it, so the general "no such
    // file or folder" would mislead.
    case ENOENT: return "parent missing";
    case ENOTDIR: return "a part of its path is not a folder";
    default: return SystemErrorWords(error);
    }
}

std::string SystemErrorWords(int error)
{
    switch (error) {
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file grew beyond the largest size allowed (file too large)";
    case EROFS: return "the file system is read-only";
    case EACCES:
    case EPERM: return "permission denied";
    case EIO: return "input/output error on the device";
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "it is a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENOMEM: return "out of memory";
    default: break;
    }
    // zota-cli's messages are in the C locale, so this is English too.
    return error ? std::strerror(error) : "unknown error";
}

namespace {

// The cause alone, not naming the source.
std::string CauseInWords(const FileFailure& failure)
{
    const int error = failure.systemError;
    const std::string& detail = failure.detail;
    const std::string more = detail.empty() ? std::string() : ": " + detail;
    switch (failure.kind) {
    case FailureKind::Write:
    case FailureKind::LastWrite: {
        const std::string place = failure.kind == FailureKind::LastWrite
            ? "the end of " + failure.output
            : failure.output;
        return error ? SystemErrorWords(error) + " while writing " + place
                     : "writing " + place + " failed";
    }
    // For this kind detail holds the folder's path, not an explanation, so it goes into the middle
    // of the sentence.
    case FailureKind::Folder: return "cannot create folder " + detail + ": " + FolderErrorWords(error);
    case FailureKind::Read: return "read error: the source could not be read to its end" + more;
    case FailureKind::Encoder: return "the MP3 encoder failed" + more;
    case FailureKind::Flush: return "the MP3 encoder failed at the end of the file";
    case FailureKind::Verify:
        return "verification: " + detail + "; the MP3 was discarded and the source is kept";
    default: break;
    }
    // For the remaining kinds a detail wins over the errno, which is worded only when there is no
    // detail.
    if (!detail.empty())
        return detail;
    return error ? SystemErrorWords(error) : "unknown error";
}

} // namespace

std::string FailureInWords(const FileFailure& failure)
{
    // This text stands alone, so no source is put before it.
    if (failure.kind == FailureKind::Prepare)
        return failure.detail;
    return failure.source + ": " + CauseInWords(failure);
}

std::string RaisedInWords(const std::exception& e)
{
    const auto* own = dynamic_cast<const Exception*>(&e);
    // The cast gives null for exceptions of other types, such as those of the standard library;
    // these and program faults have no kind worth wording, so their own text is used.
    if (!own || own->Kind() == FailureKind::ProgramFault)
        return e.what();
    return CauseInWords({own->Kind(), own->SystemError(), {}, {}, own->Detail()});
}
