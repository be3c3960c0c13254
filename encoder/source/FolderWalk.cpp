/*
 * Walks a folder tree depth first and hands what it meets to callbacks; the file and tick
 * callbacks can end the walk by returning false. WalkFolder tidies the root and runs one Walk,
 * whose Folder calls itself for subfolders and shares the visited set, the tick counter and the
 * subfolder flag across all levels. ScanFolder sits on top of it: its file callback matches names,
 * drops duplicates and appends paths to the caller's list. AbsoluteLexical stands apart and
 * rewrites a path without looking at the file it names.
 */
#include "FolderWalk.h"

#include "support/utils.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// How often the walk ticks while entries go by.
constexpr int TickInterval = 64;

enum class Kind { Folder, File, Other };

// Trusts the type readdir supplies where there is one, so a stat is spent only on links and on
// file systems that report DT_UNKNOWN. Names resolve against the parent descriptor, not the
// working folder.
Kind KindOf(int parent, const dirent& entry)
{
    struct stat info{};
    switch (entry.d_type) {
    case DT_DIR:
        return Kind::Folder;
    case DT_REG:
        return Kind::File;
    case DT_LNK:
        // A link counts as the file it names; a link to a folder is not followed.
        if (fstatat(parent, entry.d_name, &info, 0) != 0)
            return Kind::Other;
        return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
    case DT_UNKNOWN:
        if (fstatat(parent, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Other;
        if (S_ISDIR(info.st_mode))
            return Kind::Folder;
        // The first stat did not follow the link; this one overwrites info with its target, so a
        // link to a folder fails the S_ISREG test below and is Other, as under DT_LNK.
        if (S_ISLNK(info.st_mode) && fstatat(parent, entry.d_name, &info, 0) != 0)
            return Kind::Other;
        return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
    default:
        // Devices, pipes and sockets are no audio files; opening a pipe would block.
        return Kind::Other;
    }
}

class Walk {
public:
    Walk(bool recursive, const FolderWalkEvents& events) : recursive_(recursive), events_(events) {}

    // False means a callback ended the walk and unwinds every level; an unreadable or already
    // visited folder returns true, so its siblings still get their turn.
    bool Folder(const std::string& folder, const std::string& relative, bool root)
    {
        // The file system's root travels as an empty string, which makes prefix "/"; only opendir
        // and the messages need its real name.
        const std::string path = folder.empty() ? "/" : folder;
        DirHandle dir(opendir(path.c_str()));
        if (!dir) {
            if (events_.unreadable)
                events_.unreadable(path, std::strerror(errno));
            return true;
        }
        // Device and inode identify a folder whatever path led to it.
        struct stat self{};
        if (fstat(dirfd(dir.get()), &self) != 0 || !visited_.insert({self.st_dev, self.st_ino}).second)
            return true;
        const std::string prefix = folder + '/';
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared here and after each handled entry, since callbacks and nested walks may leave
        // it set.
        errno = 0;
        while (const dirent* entry = readdir(dir.get())) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // The count runs on across folders, so many small ones tick as regularly as one big
            // one.
            if (++sinceTick_ % TickInterval == 0 && events_.tick && !events_.tick())
                return false;
            const Kind kind = KindOf(dirfd(dir.get()), *entry);
            if (kind == Kind::Folder) {
                hasSubfolders_ = hasSubfolders_ || root;
                if (recursive_ &&
                    !Folder(prefix + name, relative.empty() ? name : relative + '/' + name, false))
                    return false;
            } else if (kind == Kind::File && events_.file && !events_.file(folder, relative, name)) {
                return false;
            }
            errno = 0;
        }
        if (errno != 0 && events_.unreadable)
            events_.unreadable(path, std::strerror(errno));
        return true;
    }

    bool HasSubfolders() const { return hasSubfolders_; }

private:
    const bool recursive_;
    const FolderWalkEvents& events_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    int sinceTick_ = 0;
    bool hasSubfolders_ = false;
};

} // namespace

FolderWalkResult WalkFolder(const std::string& root, bool recursive, const FolderWalkEvents& events)
{
    std::string folder = root;
    // "/music//" becomes "/music"; "//" stops at "/", which the next step empties.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        folder.clear(); // entries then read "/name", not "//name"
    Walk walk(recursive, events);
    const bool complete = walk.Folder(folder, {}, true);
    return {complete, walk.HasSubfolders()};
}

bool ScanFolder(const QString& folder, const std::vector<std::string>& patterns, QStringList& found,
                bool recursive, const ScanProgress& progress)
{
    QSet<QString> known;
    for (const QString& path : std::as_const(found))
        known.insert(path);
    FolderWalkEvents events;
    events.tick = [&] { return !progress || progress(0); };
    events.file = [&](const std::string& in, const std::string&, const char* name) {
        for (const std::string& pattern : patterns) {
            if (!WildcardMatch(pattern, name, 1))
                continue;
            const std::string full = in + '/' + name;
            const QString path = QFile::decodeName(QByteArray::fromStdString(full));
            // The bytes must survive decoding and encoding again, or the QString would name
            // another file; returning true skips this one and keeps the walk going.
            if (QFile::encodeName(path).toStdString() != full)
                return true;
            // Covers paths found before this scan as well as a name that matches two patterns,
            // such as "*.wav" and "a*".
            if (known.contains(path))
                continue;
            known.insert(path);
            found.append(path);
            if (progress && !progress(found.size()))
                return false;
        }
        return true;
    };
    return WalkFolder(QFile::encodeName(folder).toStdString(), recursive, events).complete;
}

std::string AbsoluteLexical(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = fs::path(path);
    // Normalizing "/a/b/." still leaves "/a/b/", so the loop takes the last slash off but keeps a
    // lone "/".
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}
