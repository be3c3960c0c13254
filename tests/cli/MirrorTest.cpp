// zota-cli --mirror: a library the test builds, mirrored, changed in every
// way a library changes, and mirrored again; killed, crowded, damaged and
// out of room on the way.
#include "CliFixture.h"
#include "FileSizeCap.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sndfile.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

struct Stamp {
    ino_t inode = 0;
    int64_t mtimeNs = 0;
    int64_t size = 0;
    bool operator==(const Stamp&) const = default;
};

struct Row {
    std::string source;
    std::string output;
    int64_t outputSize = 0;
    int64_t outputMtimeNs = 0;
    std::string pending;
};

Stamp StampOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {info.st_ino, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, int64_t(info.st_size)};
}

void Store(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Mp3Title(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    return file.isValid() && file.tag() ? file.tag()->title().to8Bit(true) : std::string();
}

// The bit rate of a CBR MP3's frames; 0 when they differ.
int Mp3Kbps(const std::string& path)
{
    const Mp3Scan scan = ScanMp3(path);
    return scan.ok && scan.minBitrateKbps == scan.maxBitrateKbps ? scan.maxBitrateKbps : 0;
}

void SetTags(const std::string& flac, const std::map<std::string, std::string>& fields)
{
    TagLib::FLAC::File file(flac.c_str(), false);
    TagLib::PropertyMap map;
    for (const auto& [key, value] : fields)
        map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    file.xiphComment(true)->setProperties(map);
    EXPECT_TRUE(file.save());
}

// A FLAC tone carrying Vorbis comments; missing folders are made.
void WriteTaggedFlac(const std::string& path, const std::map<std::string, std::string>& fields,
                     double frequency, double seconds = 0.5)
{
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, seconds, frequency));
    SetTags(path, fields);
}

void ExpectSounds(const std::string& mp3, double frequency)
{
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok) << mp3 << ": " << audio.error;
    EXPECT_NEAR(audio.Seconds(), 0.5, 0.06) << mp3;
    EXPECT_NEAR(DominantFrequency(audio.Channel(0), audio.sampleRate), frequency, 12) << mp3;
}

class Mirror : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        lib_ = Path("lib");
        out_ = Path("out");
    }

    std::string TaggedFlac(const std::string& name, const std::map<std::string, std::string>& fields,
                           double frequency, double seconds = 0.5)
    {
        WriteTaggedFlac(Path(name), fields, frequency, seconds);
        return Path(name);
    }

    // Albums in folders: a tagged FLAC and a WAV with a cover and lyrics, and
    // an MP3 of its own with a folder picture.
    void Library()
    {
        TaggedFlac("lib/Band/First/01.flac", {{"ARTIST", "Band"}, {"ALBUM", "First"}, {"TITLE", "Opening"},
                                             {"TRACKNUMBER", "1"}}, 440);
        Tone("lib/Band/First/02.wav", 0.5, 2, 660);
        Store(Path("lib/Band/First/cover.jpg"), "\xFF\xD8\xFF\xE0 not really a JPEG");
        Store(Path("lib/Band/First/01.lrc"), "[00:00.00] la la\n");
        Store(Path("lib/Band/First/notes.txt"), "not an extra");
        // The MP3 source is zota-cli's own output of a tone, moved into the library.
        Tone("made/song.wav", 0.5, 1, 550);
        ASSERT_EQ(Cli({Q(Path("made/song.wav"))}).exitCode, 0);
        fs::create_directories(Path("lib/Other"));
        fs::rename(Path("made/song.mp3"), Path("lib/Other/song.mp3"));
        Store(Path("lib/Other/folder.png"), "\x89PNG not really");
    }

    CliRun RunMirror(QStringList args = {}, int timeoutMs = 120000)
    {
        args = QStringList{QStringLiteral("--mirror"), QStringLiteral("--json"), QStringLiteral("-o"), Q(out_)} +
               args + QStringList{Q(lib_)};
        return Cli(args, timeoutMs);
    }

    // Each file's action, by its source relative to the library (extras by
    // their output), from the JSON lines; the summary under "summary".
    std::map<std::string, std::string> Actions(const CliRun& run) const
    {
        std::map<std::string, std::string> actions;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object.contains(QStringLiteral("summary")))
                continue;
            const std::string source = object.value(QStringLiteral("source")).toString().toStdString();
            std::string key = fs::path(source).lexically_relative(lib_).string();
            if (fs::path(source).extension() == ".jpg" || fs::path(source).extension() == ".png" ||
                fs::path(source).extension() == ".lrc")
                key = fs::path(object.value(QStringLiteral("output")).toString().toStdString())
                          .lexically_relative(out_)
                          .string();
            actions[key] = object.value(QStringLiteral("action")).toString().toStdString();
        }
        return actions;
    }

    static size_t Summary(const CliRun& run, const char* count)
    {
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object.contains(QStringLiteral("summary")))
                return size_t(object.value(QStringLiteral("summary")).toObject().value(QLatin1String(count)).toInt());
        }
        ADD_FAILURE() << "no summary in " << run.out;
        return 0;
    }

    // Every file below the destination but its state, relative to it.
    std::map<std::string, Stamp> Tree() const
    {
        std::map<std::string, Stamp> tree;
        if (!fs::exists(out_))
            return tree;
        for (const auto& entry : fs::recursive_directory_iterator(out_)) {
            const std::string relative = fs::relative(entry.path(), out_).string();
            if (relative.rfind(".zota", 0) != 0 && entry.is_regular_file())
                tree[relative] = StampOf(entry.path().string());
        }
        return tree;
    }

    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((out_ + "/.zota/mirror.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return rows;
        }
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, "SELECT source, output, output_size, output_mtime_ns, pending FROM sources", -1,
                           &query, nullptr);
        while (query && sqlite3_step(query) == SQLITE_ROW) {
            const auto text = [&](int i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(query, i));
                return t ? std::string(t) : std::string();
            };
            rows.push_back({text(0), text(1), sqlite3_column_int64(query, 2), sqlite3_column_int64(query, 3), text(4)});
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return rows;
    }

    // The database names each MP3 of the destination once, as it is now.
    void ExpectDatabaseAgrees() const
    {
        std::set<std::string> named;
        for (const Row& row : Rows()) {
            EXPECT_EQ(row.pending, "") << row.source;
            const Stamp now = StampOf(out_ + "/" + row.output);
            EXPECT_EQ(now.size, row.outputSize) << row.output;
            EXPECT_EQ(now.mtimeNs, row.outputMtimeNs) << row.output;
            EXPECT_TRUE(named.insert(row.output).second) << row.output;
        }
        for (const auto& [file, stamp] : Tree()) {
            if (fs::path(file).extension() == ".mp3") {
                EXPECT_TRUE(named.count(file)) << file << " is in no row";
            }
        }
    }

    std::string lib_;
    std::string out_;
};

const std::map<std::string, std::string> FirstActions = {
    {"Band/First/01.flac", "encoded"}, {"Band/First/02.wav", "encoded"}, {"Other/song.mp3", "copied"},
    {"Band/First/cover.jpg", "copied"}, {"Band/First/01.lrc", "copied"}, {"Other/folder.png", "copied"}};

TEST_F(Mirror, FirstRunMakesTheCopyAndASecondChangesNothingAndReadsNoAudio)
{
    Library();
    const CliRun first = RunMirror();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Actions(first), FirstActions);
    ExpectSounds(out_ + "/Band/First/01.mp3", 440);
    ExpectSounds(out_ + "/Band/First/02.mp3", 660);
    EXPECT_EQ(Mp3Title(out_ + "/Band/First/01.mp3"), "Opening");
    EXPECT_EQ(FileContents(out_ + "/Other/song.mp3"), FileContents(Path("lib/Other/song.mp3")));
    EXPECT_EQ(FileContents(out_ + "/Band/First/cover.jpg"), FileContents(Path("lib/Band/First/cover.jpg")));
    EXPECT_FALSE(fs::exists(out_ + "/Band/First/notes.txt"));
    ExpectDatabaseAgrees();

    // The FLAC's audio damaged in place with its size and time kept: a run
    // that read it would fail it, one that only looks at it does not.
    const std::string flac = Path("lib/Band/First/01.flac");
    struct stat before {};
    ASSERT_EQ(::stat(flac.c_str(), &before), 0);
    std::string bytes = FileContents(flac);
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
        bytes[i] = char(0x55);
    Store(flac, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, flac.c_str(), times, 0), 0);

    const auto tree = Tree();
    const CliRun second = RunMirror();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Summary(second, "unchanged"), 3u) << second.out;
    for (const char* count : {"encoded", "re-encoded", "retagged", "copied", "moved", "failed"})
        EXPECT_EQ(Summary(second, count), 0u) << count << "\n" << second.out;
    EXPECT_EQ(Tree(), tree) << "no inode, size or time of the copy changed";
}

// What each change to a source gives on the next run, and what the MP3 is then.
struct ChangeCase {
    const char* name;
    std::function<void(const std::string& flac)> change; // of lib/Band/First/01.flac
    QStringList args;
    const char* action;      // of 01.flac
    const char* wavAction;   // of 02.wav beside it
    std::function<void(const std::string& mp3, const std::string& framesBefore)> check;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MirrorChange : public Mirror, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MirrorChange, GivesItsActionAndTheMp3ThatGoesWithIt)
{
    const ChangeCase& c = GetParam();
    Library();
    ASSERT_EQ(RunMirror().exitCode, 0);
    const std::string mp3 = out_ + "/Band/First/01.mp3";
    const std::string frames = FramesBetweenTags(mp3);
    ASSERT_FALSE(frames.empty());
    c.change(Path("lib/Band/First/01.flac"));
    const CliRun run = RunMirror(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto actions = Actions(run);
    EXPECT_EQ(actions["Band/First/01.flac"], c.action) << run.out;
    EXPECT_EQ(actions["Band/First/02.wav"], c.wavAction) << run.out;
    c.check(mp3, frames);
    ExpectDatabaseAgrees();
    EXPECT_EQ(LeftoverTemporaries(out_), 0);
    // And the run after it has nothing left to do.
    const CliRun again = RunMirror(c.args);
    EXPECT_EQ(Summary(again, "unchanged"), 3u) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Mirror, MirrorChange,
    ::testing::Values(
        ChangeCase{"TitleEdited",
                   [](const std::string& flac) {
                       SetTags(flac, {{"ARTIST", "Band"}, {"ALBUM", "First"}, {"TITLE", "Overture"},
                                      {"TRACKNUMBER", "1"}});
                   },
                   {}, "retagged", "unchanged",
                   [](const std::string& mp3, const std::string& frames) {
                       EXPECT_EQ(Mp3Title(mp3), "Overture");
                       EXPECT_TRUE(FramesBetweenTags(mp3) == frames) << "the audio frames are byte for byte the same";
                   }},
        ChangeCase{"AudioReplaced",
                   [](const std::string& flac) { WriteTaggedFlac(flac, {{"TITLE", "Opening"}}, 880); },
                   {}, "re-encoded", "unchanged",
                   [](const std::string& mp3, const std::string&) { ExpectSounds(mp3, 880); }},
        // A copy with new times costs a read, never an encode.
        ChangeCase{"Touched",
                   [](const std::string& flac) {
                       const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
                       ASSERT_EQ(::utimensat(AT_FDCWD, flac.c_str(), later, 0), 0);
                   },
                   {}, "unchanged", "unchanged",
                   [](const std::string& mp3, const std::string& frames) { EXPECT_TRUE(FramesBetweenTags(mp3) == frames); }},
        ChangeCase{"NewBitRate", [](const std::string&) {}, {QStringLiteral("-b"), QStringLiteral("192")},
                   "re-encoded", "re-encoded",
                   [](const std::string& mp3, const std::string&) { EXPECT_EQ(Mp3Kbps(mp3), 192); }},
        ChangeCase{"NewBitRateKept", [](const std::string&) {},
                   {QStringLiteral("-b"), QStringLiteral("192"), QStringLiteral("--keep-settings")}, "unchanged",
                   "unchanged", [](const std::string& mp3, const std::string&) { EXPECT_EQ(Mp3Kbps(mp3), 128); }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A title edit under --name: the MP3 is retagged under its new name, its old
// name and the folder it leaves empty go.
TEST_F(Mirror, NameFromTagsFollowsATagEdit)
{
    TaggedFlac("lib/a.flac", {{"ARTIST", "Band"}, {"TITLE", "Old"}}, 440);
    const QStringList name{QStringLiteral("--name"), QStringLiteral("{artist}/{title}")};
    ASSERT_EQ(RunMirror(name).exitCode, 0);
    const std::string frames = FramesBetweenTags(out_ + "/Band/Old.mp3");
    ASSERT_FALSE(frames.empty());
    SetTags(Path("lib/a.flac"), {{"ARTIST", "Group"}, {"TITLE", "New"}});
    const CliRun run = RunMirror(name);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Actions(run)["a.flac"], "retagged");
    EXPECT_EQ(Tree().size(), 1u);
    EXPECT_TRUE(FramesBetweenTags(out_ + "/Group/New.mp3") == frames);
    EXPECT_EQ(Mp3Title(out_ + "/Group/New.mp3"), "New");
    EXPECT_FALSE(fs::exists(out_ + "/Band"));
    // Another template names every MP3 anew: moved, not encoded.
    const CliRun moved = RunMirror({QStringLiteral("--name"), QStringLiteral("{title}")});
    EXPECT_EQ(Actions(moved)["a.flac"], "moved") << moved.out;
    EXPECT_TRUE(FramesBetweenTags(out_ + "/New.mp3") == frames);
    ExpectDatabaseAgrees();
}

TEST_F(Mirror, PruneRemovesWhatTheMirrorMadeOfGoneSourcesAndKeepsWhatWasEditedByHand)
{
    Library();
    Tone("lib/Gone/a.wav", 0.5, 2, 440);
    Tone("lib/Edited/b.wav", 0.5, 2, 440);
    ASSERT_EQ(RunMirror().exitCode, 0);
    fs::remove_all(Path("lib/Gone"));
    fs::remove_all(Path("lib/Edited"));
    fs::remove(Path("lib/Band/First/cover.jpg"));
    std::ofstream(out_ + "/Edited/b.mp3", std::ios::app) << "edited by hand";
    const std::string edited = FileContents(out_ + "/Edited/b.mp3");

    // Without --prune they are only listed.
    const CliRun listed = RunMirror();
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(Summary(listed, "orphans"), 3u) << listed.out;
    EXPECT_TRUE(fs::exists(out_ + "/Gone/a.mp3"));

    const CliRun pruned = RunMirror({QStringLiteral("--prune")});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
    const auto actions = Actions(pruned);
    EXPECT_EQ(actions.at("Gone/a.wav"), "pruned");
    EXPECT_EQ(actions.at("Edited/b.wav"), "kept");
    EXPECT_EQ(actions.at("Band/First/cover.jpg"), "pruned");
    EXPECT_FALSE(fs::exists(out_ + "/Gone")) << "the folder left empty goes";
    EXPECT_EQ(FileContents(out_ + "/Edited/b.mp3"), edited);
    EXPECT_FALSE(fs::exists(out_ + "/Band/First/cover.jpg"));
    EXPECT_TRUE(fs::exists(out_ + "/Band/First/01.mp3"));
}

// A source folder found empty (a drive not mounted) prunes nothing below it.
TEST_F(Mirror, AnEmptySourceFolderPrunesNothing)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    ASSERT_EQ(RunMirror().exitCode, 0);
    fs::remove(Path("lib/a.wav"));
    const CliRun run = RunMirror({QStringLiteral("--prune")});
    EXPECT_NE(run.err.find("holds no files"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out_ + "/a.mp3"));
}

TEST_F(Mirror, DryRunShowsTheActionsAndChangesNothing)
{
    Library();
    ASSERT_EQ(RunMirror().exitCode, 0);
    SetTags(Path("lib/Band/First/01.flac"), {{"TITLE", "Renamed"}});
    Tone("lib/Band/First/03.wav", 0.5, 2, 880);
    fs::remove(Path("lib/Other/song.mp3"));
    const auto tree = Tree();
    const std::string database = FileContents(out_ + "/.zota/mirror.db");
    const CliRun run = RunMirror({QStringLiteral("--dry-run"), QStringLiteral("--prune")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto actions = Actions(run);
    EXPECT_EQ(actions.at("Band/First/01.flac"), "retag");
    EXPECT_EQ(actions.at("Band/First/03.wav"), "encode");
    EXPECT_EQ(actions.at("Other/song.mp3"), "prune");
    EXPECT_EQ(Tree(), tree);
    EXPECT_EQ(FileContents(out_ + "/.zota/mirror.db"), database);
    // Nothing at all before the first mirror, not even its state folder.
    const CliRun fresh = Cli({QStringLiteral("--mirror"), QStringLiteral("--dry-run"), QStringLiteral("-o"),
                              Q(Path("fresh")), Q(lib_)});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_FALSE(fs::exists(Path("fresh")));
}

TEST_F(Mirror, ASecondMirrorIntoTheSameDestinationIsRefused)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    fs::create_directories(out_ + "/.zota");
    const int lock = ::open((out_ + "/.zota/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0); // as a running mirror holds it
    const CliRun run = RunMirror();
    ::close(lock);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("another mirror into this destination is running"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out_ + "/a.mp3"));

    // And as it is with a mirror at work: an hour of silence being encoded.
    ASSERT_TRUE(WriteSilentWav(Path("lib/long.wav"), 3600));
    QProcess running;
    Start(running, {QStringLiteral("--mirror"), QStringLiteral("-o"), Q(out_), Q(lib_)});
    ASSERT_TRUE(running.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (LeftoverTemporaries(out_) == 0 && running.state() == QProcess::Running && clock.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_EQ(running.state(), QProcess::Running);
    const CliRun second = RunMirror();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another mirror into this destination is running"), std::string::npos) << second.err;
    ::kill(pid_t(running.processId()), SIGTERM);
    EXPECT_TRUE(running.waitForFinished(60000));
    EXPECT_EQ(running.exitCode(), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(out_ + "/long.mp3"));
    EXPECT_EQ(LeftoverTemporaries(out_), 0);
}

// Files the mirror did not make are never replaced: an MP3 in the way fails
// its source, a cover in the way is kept, and both stay byte for byte.
TEST_F(Mirror, FilesTheMirrorDidNotMakeAreLeftAlone)
{
    Library();
    Store(out_ + "/Band/First/02.mp3", "someone else's MP3");
    Store(out_ + "/Band/First/cover.jpg", "someone else's cover");
    const CliRun run = RunMirror({QStringLiteral("--prune")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the mirror did not make it"), std::string::npos) << run.err;
    const auto actions = Actions(run);
    EXPECT_EQ(actions.at("Band/First/cover.jpg"), "kept");
    EXPECT_EQ(actions.at("Band/First/01.flac"), "encoded");
    EXPECT_EQ(FileContents(out_ + "/Band/First/02.mp3"), "someone else's MP3");
    EXPECT_EQ(FileContents(out_ + "/Band/First/cover.jpg"), "someone else's cover");
    // Its source gone, a file the mirror did not make is no orphan.
    fs::remove(Path("lib/Band/First/02.wav"));
    EXPECT_EQ(RunMirror({QStringLiteral("--prune")}).exitCode, 0);
    EXPECT_EQ(FileContents(out_ + "/Band/First/02.mp3"), "someone else's MP3");
}

// A database that is not ours to read is left as it is, and nothing is done.
struct DatabaseCase {
    const char* name;
    std::function<void(const std::string& db)> spoil;
    const char* says;
};

void PrintTo(const DatabaseCase& c, std::ostream* out)
{
    *out << c.name;
}

class MirrorDatabaseRefused : public Mirror, public ::testing::WithParamInterface<DatabaseCase> {};

TEST_P(MirrorDatabaseRefused, LeavesItAndTheCopyAsTheyAre)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    Tone("lib/b.wav", 0.5, 2, 660);
    ASSERT_EQ(RunMirror().exitCode, 0);
    fs::remove(Path("lib/a.wav"));
    const std::string db = out_ + "/.zota/mirror.db";
    GetParam().spoil(db);
    const std::string bytes = FileContents(db);
    const auto tree = Tree();
    const CliRun run = RunMirror({QStringLiteral("--prune"), QStringLiteral("-b"), QStringLiteral("320")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(FileContents(db), bytes);
    EXPECT_EQ(Tree(), tree);
}

void RunSql(const std::string& db, const char* sql)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    sqlite3_close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Mirror, MirrorDatabaseRefused,
    ::testing::Values(
        DatabaseCase{"Garbage", [](const std::string& db) { Store(db, std::string(8192, 'x')); }, "cannot be read"},
        DatabaseCase{"Damaged",
                     [](const std::string& db) {
                         std::string bytes = FileContents(db);
                         ASSERT_GT(bytes.size(), 4096u);
                         for (size_t i = 4096 + 8; i < bytes.size(); ++i)
                             bytes[i] = char(i * 7);
                         Store(db, bytes);
                     },
                     "mirror.db"},
        DatabaseCase{"NewerSchema", [](const std::string& db) { RunSql(db, "PRAGMA user_version=99"); },
                     "newer ZOTA"},
        DatabaseCase{"SomeoneElses",
                     [](const std::string& db) {
                         fs::remove(db);
                         RunSql(db, "CREATE TABLE t(x); PRAGMA application_id=7");
                     },
                     "not a ZOTA mirror's database"}),
    [](const ::testing::TestParamInfo<DatabaseCase>& info) { return std::string(info.param.name); });

// A full disk during a re-encode keeps the old MP3 and its row; the next run
// with room finishes the work.
TEST_F(Mirror, AFullDiskKeepsTheOldMp3AndTheNextRunFinishes)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    ASSERT_EQ(RunMirror().exitCode, 0);
    const std::string before = FileContents(out_ + "/a.mp3");
    Tone("lib/a.wav", 12, 2, 660); // an MP3 of about 190 kB; the database stays far below the cap
    CliRun run;
    {
        FileSizeCap cap(96 * 1024);
        ASSERT_TRUE(cap.Active());
        run = RunMirror();
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(FileContents(out_ + "/a.mp3"), before);
    EXPECT_EQ(LeftoverTemporaries(out_), 0);
    ExpectDatabaseAgrees();
    const CliRun again = RunMirror();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Actions(again)["a.wav"], "re-encoded");
    const DecodedAudio audio = DecodeAudio(out_ + "/a.mp3");
    ASSERT_TRUE(audio.ok);
    EXPECT_NEAR(audio.Seconds(), 12, 0.1);
}

// A source replaced by a FIFO between runs blocks nothing; its MP3 stays.
TEST_F(Mirror, ASourceReplacedByAFifoEndsTheRunAndKeepsItsMp3)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    ASSERT_EQ(RunMirror().exitCode, 0);
    fs::remove(Path("lib/a.wav"));
    ASSERT_EQ(::mkfifo(Path("lib/a.wav").c_str(), 0600), 0);
    Tone("lib/b.wav", 0.5, 2, 660);
    const CliRun run = RunMirror({QStringLiteral("--prune")}, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(out_ + "/a.mp3"));
    EXPECT_EQ(Actions(run)["b.wav"], "encoded");
}

// The destination inside the library is not mirrored into itself.
TEST_F(Mirror, ADestinationInsideTheLibraryIsNotTakenForSources)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    out_ = Path("lib/mp3");
    ASSERT_EQ(RunMirror().exitCode, 0);
    const CliRun again = RunMirror();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Summary(again, "unchanged"), 1u) << again.out;
    EXPECT_EQ(Summary(again, "copied"), 0u) << again.out;
}

// Killed outright at several moments, then run again: every MP3 once and
// whole, no temporary file, and the database agreeing with the folder.
struct KillCase {
    const char* name;
    int files; // encoded before the kill, as the JSON lines tell
    bool whileWriting; // at the first temporary file instead
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

class MirrorKilled : public Mirror, public ::testing::WithParamInterface<KillCase> {};

TEST_P(MirrorKilled, ARunAfterItFinishesTheWork)
{
    constexpr int Sources = 4;
    for (int i = 0; i < Sources; ++i)
        TaggedFlac("lib/album/" + std::to_string(i) + ".flac", {{"TITLE", "T" + std::to_string(i)}},
                   440 + 110 * i, 6);
    Store(Path("lib/album/cover.jpg"), "cover");
    // One file of the copy already there: the kill also finds a re-encode under way.
    ASSERT_EQ(RunMirror().exitCode, 0);
    ASSERT_EQ(RunMirror({QStringLiteral("-b"), QStringLiteral("96")}).exitCode, 0);

    QProcess process;
    Start(process, {QStringLiteral("--mirror"), QStringLiteral("--json"), QStringLiteral("-j1"),
                    QStringLiteral("-b"), QStringLiteral("160"), QStringLiteral("-o"), Q(out_), Q(lib_)});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    while (process.state() == QProcess::Running && clock.elapsed() < 60000) {
        if (GetParam().whileWriting ? LeftoverTemporaries(out_) > 0 : lines >= GetParam().files)
            break;
        if (process.waitForReadyRead(5))
            lines += int(process.readAllStandardOutput().count('\n'));
    }
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before the kill";
    process.kill();
    process.waitForFinished();

    const CliRun again = RunMirror({QStringLiteral("-b"), QStringLiteral("160")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(LeftoverTemporaries(out_), 0);
    ExpectDatabaseAgrees();
    const auto tree = Tree();
    EXPECT_EQ(tree.size(), size_t(Sources) + 1) << "each MP3 once, and the cover";
    for (int i = 0; i < Sources; ++i) {
        const std::string mp3 = out_ + "/album/" + std::to_string(i) + ".mp3";
        EXPECT_EQ(Mp3Kbps(mp3), 160) << mp3;
        const DecodedAudio audio = DecodeAudio(mp3);
        ASSERT_TRUE(audio.ok) << mp3;
        EXPECT_NEAR(audio.Seconds(), 6, 0.06) << mp3;
    }
    const CliRun settled = RunMirror({QStringLiteral("-b"), QStringLiteral("160")});
    EXPECT_EQ(Summary(settled, "unchanged"), size_t(Sources)) << settled.out;
}

INSTANTIATE_TEST_SUITE_P(Mirror, MirrorKilled,
                         ::testing::Values(KillCase{"WhileWritingTheFirst", 0, true},
                                           KillCase{"AfterTheFirst", 1, false},
                                           KillCase{"AfterTheThird", 3, false}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Killed between an MP3 taking its name and its row being written: the row
// still says the file was pending, and the file there is taken as the
// mirror's own (made again in place), never as someone else's.
TEST_F(Mirror, APendingRowMakesItsFileAgainInPlace)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    Tone("lib/b.wav", 0.5, 2, 660);
    ASSERT_EQ(RunMirror().exitCode, 0);
    RunSql(out_ + "/.zota/mirror.db", "UPDATE sources SET pending = output WHERE source LIKE '%/a.wav'");
    std::ofstream(out_ + "/a.mp3", std::ios::app) << "written after the row";
    // A new source killed the same way: its row holds nothing but the pending name.
    Tone("lib/c.wav", 0.5, 2, 880);
    fs::copy_file(out_ + "/b.mp3", out_ + "/c.mp3");
    RunSql(out_ + "/.zota/mirror.db",
           ("INSERT INTO sources VALUES ('" + Path("lib/c.wav") +
            "', -1, 0, 0, '', '', '', '', '', '', -1, 0, 0, '', 'c.mp3')").c_str());

    const CliRun run = RunMirror();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto actions = Actions(run);
    EXPECT_EQ(actions.at("a.wav"), "re-encoded");
    EXPECT_EQ(actions.at("b.wav"), "unchanged");
    EXPECT_EQ(actions.at("c.wav"), "encoded");
    ExpectSounds(out_ + "/a.mp3", 440);
    ExpectSounds(out_ + "/c.mp3", 880);
    ExpectDatabaseAgrees();
}

// A gone source whose row a killed run left pending: the half-made file under
// the pending name goes with --prune, whatever its bytes; a finished MP3
// beside it that was changed by hand stays; a row that never got an output
// takes its half-made file with it.
TEST_F(Mirror, PruneRemovesAKilledRunsHalfMadeFileAndKeepsAnEditedMp3)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    Tone("lib/b.wav", 0.5, 2, 660);
    ASSERT_EQ(RunMirror().exitCode, 0);
    const std::string db = out_ + "/.zota/mirror.db";
    RunSql(db, "UPDATE sources SET pending = 'a moved.mp3' WHERE source LIKE '%/a.wav'");
    std::ofstream(out_ + "/a moved.mp3") << "half made";
    std::ofstream(out_ + "/a.mp3", std::ios::app) << "edited by hand";
    RunSql(db, ("INSERT INTO sources VALUES ('" + Path("lib/c.wav") +
                        "', -1, 0, 0, '', '', '', '', '', '', -1, 0, 0, '', 'c.mp3')").c_str());
    std::ofstream(out_ + "/c.mp3") << "half made";
    fs::remove(Path("lib/a.wav"));

    const CliRun run = RunMirror({QStringLiteral("--prune")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Actions(run).at("a.wav"), "kept");
    EXPECT_TRUE(fs::exists(out_ + "/a.mp3")) << "changed since the mirror wrote it";
    EXPECT_FALSE(fs::exists(out_ + "/a moved.mp3"));
    EXPECT_FALSE(fs::exists(out_ + "/c.mp3"));
    EXPECT_TRUE(fs::exists(out_ + "/b.mp3"));
}

// The text lines: each action with its files, and the counts at the end.
TEST_F(Mirror, TextLinesNameEachActionAndCountThem)
{
    Tone("lib/a.wav", 0.5, 2, 440);
    const QStringList args{QStringLiteral("--mirror"), QStringLiteral("-o"), Q(out_), Q(lib_)};
    const CliRun first = Cli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out.rfind("encoded " + Path("lib/a.wav") + " -> " + out_ + "/a.mp3", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("\nmirror: 1 encoded, 0 failed\n"), std::string::npos) << first.out;
    const CliRun quiet = Cli(args);
    EXPECT_EQ(quiet.out, "mirror: 1 unchanged, 0 failed\n");
    const CliRun verbose = Cli(QStringList{QStringLiteral("-v")} + args);
    EXPECT_EQ(verbose.out, "unchanged " + Path("lib/a.wav") + " -> " + out_ + "/a.mp3\nmirror: 1 unchanged, 0 failed\n");
}

} // namespace

namespace {

// A source moved within the library: under --name its MP3 keeps its name and
// is made anew in place (the gone source's row handed over, no orphan);
// without, the MP3 follows the folder and the old one is an orphan.
TEST_F(Mirror, ASourceMovedInTheLibrary)
{
    WriteTaggedFlac(Path("lib/old/a.flac"), {{"TITLE", "Song"}}, 440);
    const QStringList name{QStringLiteral("--name"), QStringLiteral("{title}"), QStringLiteral("--prune")};
    ASSERT_EQ(RunMirror(name).exitCode, 0);
    fs::create_directories(Path("lib/new"));
    fs::rename(Path("lib/old/a.flac"), Path("lib/new/a.flac"));
    const CliRun named = RunMirror(name);
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(Actions(named), (std::map<std::string, std::string>{{"new/a.flac", "encoded"}})) << named.out;
    EXPECT_EQ(Summary(named, "pruned"), 0u);
    ExpectSounds(out_ + "/Song.mp3", 440);
    ExpectDatabaseAgrees();
    EXPECT_EQ(Rows().size(), 1u);

    // Without --name: the folder's MP3 is new, and the moved source's old one goes.
    fs::rename(Path("lib/new/a.flac"), Path("lib/old/a.flac"));
    const CliRun tree = RunMirror({QStringLiteral("--prune")});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(Actions(tree), (std::map<std::string, std::string>{{"new/a.flac", "pruned"}, {"old/a.flac", "encoded"}}))
        << tree.out;
    fs::rename(Path("lib/old/a.flac"), Path("lib/new/a.flac"));
    const CliRun after = RunMirror({QStringLiteral("--prune")});
    EXPECT_EQ(Actions(after), (std::map<std::string, std::string>{{"new/a.flac", "encoded"}, {"old/a.flac", "pruned"}}))
        << after.out;
    EXPECT_FALSE(fs::exists(out_ + "/old"));
    EXPECT_EQ(Tree().size(), 1u);
    ExpectSounds(out_ + "/new/a.mp3", 440);
    ExpectDatabaseAgrees();
}

} // namespace

namespace {

// Replaced by a rename with another rip of the same size and time (a tagger
// or ripper writing beside and renaming, a copy kept with -p): read, and
// encoded again for its new audio.
TEST_F(Mirror, ASourceReplacedWithTheSameSizeAndTimeIsEncodedAgain)
{
    const std::string wav = Tone("lib/a.wav", 0.5, 2, 440);
    ASSERT_EQ(RunMirror().exitCode, 0);
    struct stat before {};
    ASSERT_EQ(::stat(wav.c_str(), &before), 0);
    const std::string other = Tone("elsewhere/a.wav", 0.5, 2, 880);
    ASSERT_EQ(fs::file_size(other), uintmax_t(before.st_size));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    fs::rename(other, wav);
    const CliRun run = RunMirror();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Actions(run).at("a.wav"), "re-encoded");
    ExpectSounds(out_ + "/a.mp3", 880);
}

} // namespace

namespace {

// What a mirror cannot be asked, with what it says.
TEST_F(Mirror, UsageErrorsSayWhatIsWrong)
{
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--prune"), QStringLiteral("lib")}, "--prune needs --mirror"},
        {{QStringLiteral("--mirror"), QStringLiteral("lib")}, "--mirror needs -o"},
        {{QStringLiteral("--mirror"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--delete-source"),
          QStringLiteral("lib")},
         "--mirror and --delete-source exclude each other"},
        {{QStringLiteral("--mirror"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--replaygain"),
          QStringLiteral("album"), QStringLiteral("lib")},
         "--mirror and --replaygain album exclude each other"},
        {{QStringLiteral("--mirror"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--lossy"),
          QStringLiteral("keep"), QStringLiteral("lib")},
         "--lossy: 'keep' is not one of copy|encode|skip"},
        {{QStringLiteral("--mirror"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--extras"),
          QStringLiteral("../x.jpg"), QStringLiteral("lib")},
         "--extras: '../x.jpg' is a path"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("out")));
}

} // namespace
