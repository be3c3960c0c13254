// An MP3 being written: a fresh temporary file in the destination folder that
// takes the final name only once its content is settled, so a failed or
// stopped encode never truncates or replaces a file that was there before.
#pragma once

#include "platform/io/FileIdentity.h"
#include "platform/io/UniqueFd.h"

#include <string>
#include <vector>

// Whether a new OutputFile first looks for its output's temporary files
// that no writer holds (left by a killed run) and removes them.
enum class AbandonedSweep {
    ThisOutput,
    AlreadyDone, // RemoveAbandonedTemporaries went over its folder for it
};

// The same for many outputs in one pass over their folder, rather than one
// pass for each (which a folder of thousands of MP3s makes slow): names are
// the MP3s' file names in folder.
void RemoveAbandonedTemporaries(const std::string& folder, const std::vector<std::string>& names);

class OutputFile {
public:
    // Creates the temporary file beside finalPath (exclusive creation, never a
    // name that already exists), locked until it takes the final name or goes,
    // after the sweep asked for. Check valid(); error() says why not.
    explicit OutputFile(std::string finalPath, AbandonedSweep sweep = AbandonedSweep::ThisOutput);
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
    // True when the file took the name. Where the file system has neither a
    // no-replace rename nor hard links, the name is first claimed by an
    // exclusive creation; a failure leaves no claim behind.
    bool CommitIfAbsent();

private:
    bool Failed(const std::string& what);
    bool Taken();
    bool CommitOverClaim();
    bool Committed();

    std::string finalPath_;
    std::string temporaryPath_;
    FileIdentity temporary_; // what the temporary file was created as
    UniqueFd file_;
    UniqueFd lock_; // holds the lock from creation to the final name
    std::string error_;
    bool committed_ = false;
};
