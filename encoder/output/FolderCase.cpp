/*
 * Finds out by experiment whether a folder ignores case, and folds names for comparing.
 * IgnoresCase answers from known_ or has Probe create a lower-case file and look for it in upper
 * case. Answers stay for the life of the object, also those for a folder that did not exist when
 * asked.
 */
#include "FolderCase.h"

#include "platform/io/FileIdentity.h"
#include "platform/io/UniqueFd.h"

#include <QString>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Lower-case letters only, so that the upper-case form differs in every one.
std::string ProbeName()
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return {};
    std::string name = ".zota-case-";
    for (const unsigned char b : bytes)
        name += char('a' + b % 26);
    return name;
}

std::string Upper(std::string name)
{
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Creates a fresh lower-case name and looks for its upper-case form; true
// also when no name could be created to ask with.
bool Probe(const std::string& folder)
{
    const std::string name = ProbeName();
    if (name.empty())
        return true;
    const std::string path = folder + '/' + name;
    const UniqueFd probe(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!probe.valid())
        return true;
    // The identity comes from the open descriptor, not the name, so the check before unlink can
    // tell whether the name was given to another file.
    const FileIdentity created = FileIdentity::OfFd(probe.get());
    struct stat upper {};
    const bool ignores = ::lstat((folder + '/' + Upper(name)).c_str(), &upper) == 0;
    // Only our own probe, while the name still holds it.
    if (created.SameFile(FileIdentity::OfPath(path.c_str())))
        ::unlink(path.c_str());
    return ignores;
}

} // namespace

bool FolderCase::IgnoresCase(const std::string& folder)
{
    if (const auto found = known_.find(folder); found != known_.end())
        return found->second;
    std::error_code ec;
    // Stays true when the climb ends without an existing folder, as for a relative "new" whose
    // parent path is empty.
    bool ignores = true;
    const fs::path path = folder.empty() ? fs::path(".") : fs::path(folder);
    if (fs::is_directory(path, ec))
        ignores = Probe(path.string());
    else if (const fs::path parent = path.parent_path(); !parent.empty() && parent != path)
        ignores = IgnoresCase(parent.string());
    known_.emplace(folder, ignores);
    return ignores;
}

std::string CaseFolded(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    const QByteArray back = text.toUtf8();
    // Decoding replaces invalid UTF-8, so only a valid name comes back byte for byte; others would
    // fold to replacement characters and seem alike.
    if (back.size() == qsizetype(name.size()) && back.toStdString() == name)
        return text.toCaseFolded().toStdString();
    std::string folded = name;
    for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
