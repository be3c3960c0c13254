/*
 * Walks a folder tree depth first and collects matching files as decoded paths. Each directory
 * entry is classified, then either descended into or tested against the patterns; a false from the
 * progress callback passes up through every level of the recursion and ends the scan. The set of
 * known paths and the set of visited folders last for one scan and are shared by all its levels.
 */
#include "DirPanel.h"

#include "utils.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// How often the walk reports while nothing matches.
constexpr int QuietReportInterval = 64;

class FolderWalk {
public:
    FolderWalk(const std::vector<std::string>& patterns, QStringList& found, bool recursive,
               const ScanProgress& progress)
        : patterns_(patterns), found_(found), recursive_(recursive), progress_(progress)
    {
        // Paths already in the list count as known, so scanning into a filled list adds no second
        // copy of them.
        for (const QString& path : std::as_const(found_))
            known_.insert(path);
    }

    bool Walk(const std::string& folder)
    {
        DirHandle dir(opendir(folder.empty() ? "/" : folder.c_str()));
        // True means "carry on", not "found something": a folder that can't be opened is passed
        // over and its siblings are still read.
        if (!dir)
            return true;
        struct stat self{};
        // Device and inode identify a folder whatever path led to it, so one reached again, as
        // through a bind mount, is left at once.
        if (fstat(dirfd(dir.get()), &self) != 0 || !visited_.insert({self.st_dev, self.st_ino}).second)
            return true;
        const std::string prefix = folder + '/';
        while (const dirent* entry = readdir(dir.get())) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // The count runs on across folders and restarts at each new match, so the 64th entry
            // in a row without one reports 0 and gives the caller a chance to stop.
            if (++quiet_ % QuietReportInterval == 0 && progress_ && !progress_(0))
                return false;
            const Kind kind = KindOf(dirfd(dir.get()), *entry);
            if (kind == Kind::Folder) {
                if (recursive_ && !Walk(prefix + name))
                    return false;
                continue;
            }
            if (kind == Kind::File && !Match(prefix, name))
                return false;
        }
        return true;
    }

private:
    enum class Kind { Folder, File, Other };

    static Kind KindOf(int parent, const dirent& entry)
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
        // Some file systems don't fill in d_type. The entry itself is examined first, without
        // following links, so that a link to a folder isn't taken for a folder; only then is a
        // link resolved to see whether it names a regular file.
        case DT_UNKNOWN:
            if (fstatat(parent, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return Kind::Other;
            if (S_ISDIR(info.st_mode))
                return Kind::Folder;
            if (S_ISLNK(info.st_mode) && fstatat(parent, entry.d_name, &info, 0) != 0)
                return Kind::Other;
            return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
        default:
            // Devices, pipes and sockets are no audio files; opening a pipe would block.
            return Kind::Other;
        }
    }

    bool Match(const std::string& prefix, const char* name)
    {
        for (const std::string& pattern : patterns_) {
            if (!WildcardMatch(pattern, name, 1))
                continue;
            const std::string full = prefix + name;
            const QString path = QFile::decodeName(QByteArray::fromStdString(full));
            // The path must survive decoding and encoding byte for byte, or the stored text would
            // name another file or none. The result doesn't depend on the pattern, so the
            // remaining ones needn't be tried.
            if (QFile::encodeName(path).toStdString() != full)
                return true;
            if (known_.contains(path))
                continue;
            // Recorded at once, so a name matching two patterns is listed once.
            known_.insert(path);
            found_.append(path);
            quiet_ = 0;
            if (progress_ && !progress_(found_.size()))
                return false;
        }
        return true;
    }

    const std::vector<std::string>& patterns_;
    QStringList& found_;
    QSet<QString> known_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    const bool recursive_;
    const ScanProgress& progress_;
    int quiet_ = 0;
};

} // namespace

bool ScanFolder(const QString& folder, const std::vector<std::string>& patterns, QStringList& found,
                bool recursive, const ScanProgress& progress)
{
    std::string root = QFile::encodeName(folder).toStdString();
    // "/music//" becomes "/music", since the walk adds its own slash; a lone "/" is kept here and
    // emptied below, which the walk opens as "/".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        root.clear(); // entries then read "/name", not "//name"
    FolderWalk walk(patterns, found, recursive, progress);
    return walk.Walk(root);
}
