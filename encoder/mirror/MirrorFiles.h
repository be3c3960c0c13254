// The file work of a mirror beyond encodes and tag rewrites: its lock, its
// copies, its moves and its deletions, each of which leaves alone any file
// that is not the one the mirror means.
#pragma once

#include "FileStamp.h"

#include "platform/io/UniqueFd.h"

#include <cstdint>
#include <string>

// Of what path names, a link followed; no regular file there: size -1.
FileStamp StampOf(const std::string& path);
// Something, even a dangling link or a folder, has the name.
bool PathTaken(const std::string& path);

// Held for a whole run in the destination's state folder: a second mirror
// into the same destination finds it taken. A killed run's lock goes with it.
class MirrorLock {
public:
    // stateFolder exists. Check Held(); Error() says why not.
    explicit MirrorLock(const std::string& stateFolder);
    bool Held() const { return held_; }
    const std::string& Error() const { return error_; }

private:
    UniqueFd file_;
    bool held_ = false;
    std::string error_;
};

// Copies source into a temporary file beside target that takes target's name
// when whole: over the file there only with replace (the mirror's own copy),
// else only while the name is free. The reason of a failure, "" on success;
// a failure leaves target as it was.
std::string CopyInto(const std::string& source, const std::string& target, bool replace);

// Renames from to to, only while to is free. The reason of a failure, "".
std::string MoveIfAbsent(const std::string& from, const std::string& to);

// Removes path only while it is a regular file stamped as stamp. The reason
// it was not removed, "" when it was (or was already gone).
std::string RemoveIfStamped(const std::string& path, const FileStamp& stamp);

// Removes the folder of path and those above it while they are empty,
// stopping below top.
void RemoveEmptyFolders(const std::string& top, const std::string& path);

