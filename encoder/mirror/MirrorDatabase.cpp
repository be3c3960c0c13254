/*
 * Keeps a mirror's rows in SQLite: Open vets the file and sets up the schema, and the row methods
 * then read whole tables or replace and delete single rows. Open works before anyone else has the
 * object and so takes no lock; afterwards the row methods and Error() share the connection and
 * error_ under mutex_. A row is written by one statement outside any explicit transaction, which
 * SQLite commits by itself. A failed write leaves its message in error_ for Error() to fetch.
 */
#include "MirrorDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace {

// "ZOTA": tells our database from another program's that happens to be there.
constexpr int ApplicationId = 0x5A4F5441;

// Put and PutExtra insert by position, so the order and number of columns here must match their
// Bind calls. IF NOT EXISTS lets the same text run at every writable opening.
const char* const CreateSchema = R"(
CREATE TABLE IF NOT EXISTS sources (
  source TEXT PRIMARY KEY NOT NULL,
  size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, inode INTEGER NOT NULL,
  audio_hash TEXT NOT NULL, tags_hash TEXT NOT NULL,
  settings TEXT NOT NULL, naming TEXT NOT NULL, kind TEXT NOT NULL,
  output TEXT NOT NULL, output_size INTEGER NOT NULL, output_mtime_ns INTEGER NOT NULL,
  output_inode INTEGER NOT NULL, output_hash TEXT NOT NULL, pending TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS extras (
  output TEXT PRIMARY KEY NOT NULL, source TEXT NOT NULL,
  size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, inode INTEGER NOT NULL, hash TEXT NOT NULL,
  output_size INTEGER NOT NULL, output_mtime_ns INTEGER NOT NULL, output_inode INTEGER NOT NULL,
  pending INTEGER NOT NULL);
)";

// One prepared statement, finalised on every way out.
class Statement {
public:
    // A failed prepare leaves statement_ null. Step then reports SQLITE_ERROR, so callers can bind
    // and step without asking Valid() first; finalising null does nothing.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Valid() const { return statement_ != nullptr; }
    // Parameters count from 1 and bound_ moves on with each call, so a chain of Binds must follow
    // the order of the question marks. SQLITE_TRANSIENT makes SQLite copy the text, which
    // therefore need not outlive the call.
    Statement& Bind(const std::string& text)
    {
        sqlite3_bind_text(statement_, ++bound_, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int64_t number)
    {
        sqlite3_bind_int64(statement_, ++bound_, number);
        return *this;
    }
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    // A NULL column becomes "". The byte count is asked after the text, as it then belongs to the
    // UTF-8 form just fetched, and keeps any zero bytes inside it.
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text ? std::string(text, size_t(sqlite3_column_bytes(statement_, column))) : std::string();
    }
    int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    // Takes three neighbouring columns, size, mtime and inode: Stamp(10) reads 10, 11 and 12.
    FileStamp Stamp(int first) const { return {Number(first), Number(first + 1), Number(first + 2)}; }
    // One stamp fills three question marks.
    Statement& Bind(const FileStamp& stamp) { return Bind(stamp.size).Bind(stamp.mtimeNs).Bind(stamp.inode); }

private:
    sqlite3_stmt* statement_ = nullptr;
    int bound_ = 0;
};

int IntegerPragma(sqlite3* db, const char* sql, bool& ok)
{
    Statement query(db, sql);
    ok = query.Step() == SQLITE_ROW;
    return ok ? int(query.Number(0)) : 0;
}

} // namespace

MirrorDatabase::MirrorDatabase(sqlite3* db) : db_(db) {}

MirrorDatabase::~MirrorDatabase()
{
    sqlite3_close(db_);
}

std::unique_ptr<MirrorDatabase> MirrorDatabase::Open(const std::string& folder, bool readOnly,
                                                     std::string& error)
{
    const std::string path = folder + "/mirror.db";
    std::error_code ec;
    // Asked before the opening, which may create the file and so hide that it was missing.
    const bool existed = std::filesystem::exists(path, ec);
    if (readOnly && !existed)
        return nullptr; // nothing mirrored yet; error stays empty
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so mutex_ has to keep threads
    // apart. NOFOLLOW refuses a path that is a symbolic link.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Wrapped before the result is looked at: SQLite usually hands out a handle even when opening
    // fails, and it must be closed all the same.
    std::unique_ptr<MirrorDatabase> database(new MirrorDatabase(raw));
    if (opened != SQLITE_OK) {
        error = path + ": cannot be opened: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
        return nullptr;
    }
    // Another process holding the database is waited for up to five seconds before a call fails as
    // busy.
    sqlite3_busy_timeout(raw, 5000);
    bool ok = false;
    // The first read finds a file that is not a database at all.
    const int id = IntegerPragma(raw, "PRAGMA application_id", ok);
    const int version = ok ? IntegerPragma(raw, "PRAGMA user_version", ok) : 0;
    const auto refused = [&](const std::string& why) {
        error = path + ": " + why + "; it is left as it is";
        return nullptr;
    };
    if (!ok)
        return refused(std::string("cannot be read (") + sqlite3_errmsg(raw) + ")");
    // A new SQLite file has 0 for both. With id 0 but version 3 it is not fresh, and the next test
    // refuses it as another program's.
    const bool fresh = id == 0 && version == 0;
    if (!fresh && id != ApplicationId)
        return refused("is not a ZOTA mirror's database");
    if (version > SchemaVersion)
        return refused("was written by a newer ZOTA (schema " + std::to_string(version) +
                       ", this one knows " + std::to_string(SchemaVersion) + ")");
    // A sound database answers with the single row "ok"; otherwise the first row names the damage.
    // A file without our ids has no rows of ours to check.
    if (existed && !fresh) {
        Statement check(raw, "PRAGMA quick_check");
        if (check.Step() != SQLITE_ROW || check.Text(0) != "ok")
            return refused("is damaged (" + (check.Valid() ? check.Text(0) : std::string(sqlite3_errmsg(raw))) + ")");
    }
    // A fresh file is treated like a missing one: null with an empty error.
    if (readOnly)
        return fresh ? nullptr : std::move(database);
    // WAL: a reader never waits on the writer, and a killed run loses at
    // most the transaction it was in.
    if (!database->Execute("PRAGMA journal_mode=WAL") || !database->Execute("PRAGMA synchronous=NORMAL") ||
        !database->Execute(std::string("BEGIN IMMEDIATE;") + CreateSchema +
                           "PRAGMA application_id=" + std::to_string(ApplicationId) +
                           ";PRAGMA user_version=" + std::to_string(SchemaVersion) + ";COMMIT")) {
        // The tables and both ids are set in one transaction, which Execute rolled back on
        // failure, so the next opening still finds a fresh file.
        error = path + ": cannot be set up: " + database->error_;
        return nullptr;
    }
    return database;
}

// Runs one or more statements parted by semicolons, stopping at the first that fails.
bool MirrorDatabase::Execute(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // Copied before the ROLLBACK below, which would replace the connection's message with its own.
    error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    // Closes a transaction that sql may have begun. Where none is open the ROLLBACK itself fails,
    // which does no harm.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Call with mutex_ held and straight after the failed step, since the message belongs to the
// connection's latest call. It returns false so that a caller can write "done || Fail()".
bool MirrorDatabase::Fail()
{
    error_ = sqlite3_errmsg(db_);
    return false;
}

std::vector<MirrorRecord> MirrorDatabase::Sources()
{
    const std::lock_guard lock(mutex_);
    std::vector<MirrorRecord> records;
    // The count only sizes the vector; if it fails, the rows are read just the same.
    Statement count(db_, "SELECT count(*) FROM sources");
    if (count.Step() == SQLITE_ROW)
        records.reserve(size_t(count.Number(0)));
    Statement query(db_, "SELECT source, size, mtime_ns, inode, audio_hash, tags_hash, settings, naming, "
                         "kind, output, output_size, output_mtime_ns, output_inode, output_hash, pending "
                         "FROM sources");
    while (query.Step() == SQLITE_ROW) {
        MirrorRecord r;
        r.source = query.Text(0);
        // A stamp spans three columns, so the field after Stamp(1) is column 4 and the one after
        // Stamp(10) is column 13.
        r.stamp = query.Stamp(1);
        r.audioHash = query.Text(4);
        r.tagsHash = query.Text(5);
        r.settings = query.Text(6);
        r.naming = query.Text(7);
        r.kind = query.Text(8);
        r.output = query.Text(9);
        r.outputStamp = query.Stamp(10);
        r.outputHash = query.Text(13);
        r.pending = query.Text(14);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<ExtraRecord> MirrorDatabase::Extras()
{
    const std::lock_guard lock(mutex_);
    std::vector<ExtraRecord> records;
    Statement query(db_, "SELECT output, source, size, mtime_ns, inode, hash, output_size, output_mtime_ns, "
                         "output_inode, pending FROM extras");
    while (query.Step() == SQLITE_ROW) {
        ExtraRecord r;
        r.output = query.Text(0);
        r.source = query.Text(1);
        r.stamp = query.Stamp(2);
        r.hash = query.Text(5);
        r.outputStamp = query.Stamp(6);
        r.pending = query.Number(9) != 0;
        records.push_back(std::move(r));
    }
    return records;
}

bool MirrorDatabase::Put(const MirrorRecord& r)
{
    // Taken before the statement is made, so the statement is also finalised before the lock is
    // let go.
    const std::lock_guard lock(mutex_);
    Statement put(db_, "INSERT OR REPLACE INTO sources VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Eleven Binds fill fifteen question marks, as two of them are stamps of three columns each.
    put.Bind(r.source).Bind(r.stamp).Bind(r.audioHash).Bind(r.tagsHash).Bind(r.settings).Bind(r.naming)
        .Bind(r.kind).Bind(r.output).Bind(r.outputStamp).Bind(r.outputHash).Bind(r.pending);
    return put.Step() == SQLITE_DONE || Fail();
}

bool MirrorDatabase::Remove(const std::string& source)
{
    return Delete("DELETE FROM sources WHERE source = ?", source);
}

// sql must hold exactly one question mark, for key. Deleting a row that is not there also ends in
// SQLITE_DONE and counts as success.
bool MirrorDatabase::Delete(const char* sql, const std::string& key)
{
    const std::lock_guard lock(mutex_);
    Statement remove(db_, sql);
    remove.Bind(key);
    return remove.Step() == SQLITE_DONE || Fail();
}

bool MirrorDatabase::PutExtra(const ExtraRecord& r)
{
    const std::lock_guard lock(mutex_);
    Statement put(db_, "INSERT OR REPLACE INTO extras VALUES (?,?,?,?,?,?,?,?,?,?)");
    put.Bind(r.output).Bind(r.source).Bind(r.stamp).Bind(r.hash).Bind(r.outputStamp)
        .Bind(int64_t(r.pending ? 1 : 0));
    return put.Step() == SQLITE_DONE || Fail();
}

bool MirrorDatabase::RemoveExtra(const std::string& output)
{
    return Delete("DELETE FROM extras WHERE output = ?", output);
}

std::string MirrorDatabase::Error()
{
    const std::lock_guard lock(mutex_);
    return error_;
}
