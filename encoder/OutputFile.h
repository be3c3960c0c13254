// An MP3 being written: a fresh temporary file in the destination folder that
// takes the final name only once its content is settled, so a failed or
// stopped encode never truncates or replaces a file that was there before.
#pragma once

#include "platform/io/UniqueFd.h"

#include <string>

class OutputFile {
public:
    // Creates the temporary file beside finalPath (exclusive creation, never a
    // name that already exists), locked until it takes the final name or goes.
    // First removes this output's temporary files that no writer holds (left
    // by a killed run). Check valid(); error() says why not.
    explicit OutputFile(std::string finalPath);
    // Removes the temporary file unless it took the final name.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool valid() const { return file_.valid(); }
    int get() const { return file_.get(); }
    const std::string& TemporaryPath() const { return temporaryPath_; }
    // The cause of the last failure, in words.
    const std::string& error() const { return error_; }

    // Flushes to the disk and closes; false when written bytes may be lost.
    bool Close();
    // Renames the closed file over the final name. False when it cannot.
    bool Commit();
    // Gives the closed file the final name only when nothing has that name
    // yet; otherwise the temporary file goes and the existing one stays.
    // True when the file took the name.
    bool CommitIfAbsent();

private:
    bool Failed(const std::string& what);
    bool Taken();

    std::string finalPath_;
    std::string temporaryPath_;
    UniqueFd file_;
    UniqueFd lock_; // holds the lock from creation to the final name
    std::string error_;
    bool committed_ = false;
};
