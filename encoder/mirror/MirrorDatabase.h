// What a mirror knows of the copy it keeps: one SQLite database in the
// destination's ".zota" folder, a row for each source it mirrored and each
// extra it copied, written one finished file at a time so that a run stopped
// at any moment leaves rows that agree with the files.
#pragma once

#include "FileStamp.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// A source and the file the mirror made of it. Paths of sources are absolute;
// outputs are relative to the destination.
struct MirrorRecord {
    std::string source;
    FileStamp stamp; // the source's, when it was last read
    std::string audioHash;
    std::string tagsHash;
    std::string settings; // what the MP3 was made with, as the front end words it
    std::string naming;   // how its name was made (a --name template, the layout)
    std::string kind;     // "encoded" or "copied"
    std::string output;   // "" until the first file is made
    FileStamp outputStamp;
    std::string outputHash;
    // Not empty: the output being written or moved there when the run ended;
    // the file at pending is then the mirror's own, whatever its bytes, and
    // one at output still its own as it recorded it.
    std::string pending;
};

// An extra (a cover, lyrics) copied beside the MP3s.
struct ExtraRecord {
    std::string output; // relative to the destination
    std::string source;
    FileStamp stamp;
    std::string hash; // of the source's bytes, and so of the copy's
    FileStamp outputStamp;
    bool pending = false; // the copy was being written when the run ended
};

class MirrorDatabase {
public:
    // The schema this build writes; a database of a later one is refused.
    static constexpr int SchemaVersion = 1;

    // Opens folder/mirror.db, creating it (and nothing else) when missing
    // unless readOnly. Null with error in words when it cannot be opened, is
    // damaged, is not a mirror's or was made by a newer schema: the file is
    // then left exactly as it is.
    static std::unique_ptr<MirrorDatabase> Open(const std::string& folder, bool readOnly,
                                                std::string& error);
    ~MirrorDatabase();
    MirrorDatabase(const MirrorDatabase&) = delete;
    MirrorDatabase& operator=(const MirrorDatabase&) = delete;

    // Every row; the calls below may come from several threads.
    std::vector<MirrorRecord> Sources();
    std::vector<ExtraRecord> Extras();

    // Each in a transaction of its own; false with Error() on a failure (a
    // full disk), the database then as it was.
    bool Put(const MirrorRecord& record);
    bool Remove(const std::string& source);
    bool PutExtra(const ExtraRecord& record);
    bool RemoveExtra(const std::string& output);
    std::string Error();

private:
    explicit MirrorDatabase(sqlite3* db);
    bool Execute(const std::string& sql);
    bool Delete(const char* sql, const std::string& key);
    bool Fail();

    std::mutex mutex_; // one statement at a time on the connection
    sqlite3* db_;
    std::string error_;
};
