/*
 * Words a failure from the best evidence it carries. FailureInWords looks first for the encode
 * loop's write errors, then for a folder that could not be made, then for an errno value, and
 * otherwise hands the exception's own text to ReasonInWords. That function works on text alone, so
 * it also serves reasons that come without an exception.
 */
#include "TerminalText.h"

#include "support/Exception.h"
#include "encoder/MP3export.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_view_literals;

// The encode loop's texts that need no file name to be understood.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> LoopTexts = {{
    {EncodeLoopText::ReadFailed, "read error: the source could not be read to its end"sv},
    {EncodeLoopText::EncodeFailed, "the MP3 encoder failed"sv},
    {EncodeLoopText::WriteFailed, "write error"sv},
    {EncodeLoopText::FlushFailed, "the MP3 encoder failed at the end of the file"sv},
    {EncodeLoopText::LastWriteFailed, "write error at the end of the file"sv},
}};

// The colon and space belong to each entry, so erasing one leaves no gap in the sentence.
constexpr std::array<std::string_view, 5> ClassNames = {
    "EInOutError: "sv, "EConvertError: "sv, "EOleSysError: "sv, "EEncodeFailed: "sv,
    "Exception: "sv};

// substr stops at the end of a text shorter than prefix, which then compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string FolderErrorWords(int error)
{
    // Only these two differ for a folder: ENOENT here means that the folder above is missing, not
    // the one to be made.
    switch (error) {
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

std::string FailureInWords(const std::exception& e, const std::string& source,
                           const std::string& output)
{
    const std::string what = e.what();
    // The cast gives null for an exception of another type; error is then 0, which stands for "no
    // cause known" below.
    const auto* raised = dynamic_cast<const Exception*>(&e);
    const int error = raised ? raised->SystemError() : 0;
    const bool lastWrite = what == EncodeLoopText::LastWriteFailed;
    if (what == EncodeLoopText::WriteFailed || lastWrite) {
        // With ENOSPC, a.wav and a.mp3 this gives "a.wav: no space left on the device while
        // writing a.mp3", or "... while writing the end of a.mp3" for the last write.
        const std::string place = lastWrite ? "the end of " + output : output;
        return source + ": " +
               (error ? SystemErrorWords(error) + " while writing " + place
                      : "writing " + place + " failed");
    }
    constexpr std::string_view folder = "Cannot create folder ";
    if (dynamic_cast<const EInOutError*>(&e) && StartsWith(what, folder)) {
        // Searches from the back because the path may hold ": " itself: "Cannot create folder
        // /m/a: b: denied" yields "/m/a: b". Without a ": " the rest of the text is the path.
        const size_t end = what.rfind(": ");
        const std::string path =
            what.substr(folder.size(), end == std::string::npos || end < folder.size()
                                           ? std::string::npos
                                           : end - folder.size());
        return source + ": cannot create folder " + path + ": " + FolderErrorWords(error);
    }
    // Drops the exception's text for the errno wording, so it must follow the folder case, which
    // still needs the path in that text.
    if (error && dynamic_cast<const EInOutError*>(&e))
        return source + ": " + SystemErrorWords(error);
    // The source goes in front first; a class name then follows ": ", where ReasonInWords
    // recognises it.
    return ReasonInWords(source + ": " + what);
}

// A class name goes only at the start or right after ": ", so one inside a file name such as "my
// Exception: x.wav" stays. After an erase the search resumes at the same place and finds a name
// that directly follows.
std::string ReasonInWords(std::string reason)
{
    // "x.wma: EOleSysError: ..." from a report made for the exception log.
    for (const std::string_view name : ClassNames)
        for (size_t at = reason.find(name); at != std::string::npos; at = reason.find(name, at))
            if (at == 0 || (at >= 2 && reason.compare(at - 2, 2, ": ") == 0))
                reason.erase(at, name.size());
            else
                at += name.size();
    // The search goes on behind the inserted words, so it ends even if they contain the text they
    // replace.
    for (const auto& [text, words] : LoopTexts)
        for (size_t at = reason.find(text); at != std::string::npos;
             at = reason.find(text, at + words.size()))
            reason.replace(at, text.size(), words);
    return reason;
}
