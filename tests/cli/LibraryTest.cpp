// zota-cli over whole libraries: the folder structure under -o, outputs that
// already exist, lists of inputs, shards and the JSON report.
#include "CliFixture.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int BoundMs = 120000;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The sources a dry run lists ("SOURCE -> OUTPUT" lines).
std::set<std::string> Listed(const std::string& out)
{
    std::set<std::string> sources;
    for (const std::string& line : Lines(out))
        if (const size_t arrow = line.find(" -> "); arrow != std::string::npos)
            sources.insert(line.substr(0, arrow));
    return sources;
}

// The hash the help text documents for --shard.
uint64_t Fnv1a64(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

class LibraryTest : public CliFixture {
protected:
    // Regular files below root, relative to it, sorted.
    std::vector<std::string> FilesBelow(const std::string& root) const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                files.push_back(fs::relative(it->path(), root).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Two albums whose tracks share their names, and a loose file.
    void MakeLibrary()
    {
        Tone("lib/Album A/01.wav", 0.5, 2, 440);
        Tone("lib/Album A/02.wav", 0.5, 2, 550);
        Tone("lib/Album B/CD 1/01.wav", 0.5, 2, 660);
        Tone("single.wav", 0.5, 2, 880);
    }

    static double Frequency(const std::string& mp3)
    {
        const DecodedAudio audio = DecodeAudio(mp3);
        EXPECT_TRUE(audio.ok) << mp3 << ": " << audio.error;
        return audio.ok ? DominantFrequency(audio.Channel(0), audio.sampleRate) : 0;
    }
};

TEST_F(LibraryTest, StructureBelowEachFolderIsKeptUnderTheOutputFolder)
{
    MakeLibrary();
    const CliRun run = Cli({QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("out")),
                            Q(Path("lib")), Q(Path("single.wav"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FilesBelow(Path("out")),
              (std::vector<std::string>{"Album A/01.mp3", "Album A/02.mp3", "Album B/CD 1/01.mp3",
                                        "single.mp3"}));
    // Each MP3 holds its own source's audio, not its namesake's.
    EXPECT_NEAR(Frequency(Path("out/Album A/01.mp3")), 440, 10);
    EXPECT_NEAR(Frequency(Path("out/Album B/CD 1/01.mp3")), 660, 12);
    EXPECT_NEAR(Frequency(Path("out/single.mp3")), 880, 15);
}

TEST_F(LibraryTest, FlatPutsEveryMp3IntoTheFolderAndRefusesTheSecondNamesake)
{
    MakeLibrary();
    const CliRun run =
        Cli({QStringLiteral("-r"), QStringLiteral("--flat"), QStringLiteral("-o"), Q(Path("out")),
             Q(Path("lib"))});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(FilesBelow(Path("out")), (std::vector<std::string>{"01.mp3", "02.mp3"}));
    EXPECT_TRUE(Contains(run.err, "Album B/CD 1/01.wav")) << run.err;
    EXPECT_NEAR(Frequency(Path("out/01.mp3")), 440, 10) << "the first namesake keeps its MP3";
}

// A file where a folder of the structure should be: the files below it fail,
// naming it, and the rest of the run goes on; the file stays as it was.
TEST_F(LibraryTest, FileInThePlaceOfAnOutputFolderFailsOnlyTheFilesBelowIt)
{
    MakeLibrary();
    fs::create_directories(Path("out"));
    std::ofstream(Path("out/Album A")) << "not a folder";
    const CliRun run = Cli({QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("out")),
                            Q(Path("lib"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "cannot create folder")) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 encoded, 2 failed")) << run.err;
    EXPECT_EQ(Contents(Path("out/Album A")), "not a folder");
    EXPECT_TRUE(DecodeAudio(Path("out/Album B/CD 1/01.mp3")).ok);
}

struct ExistingCase {
    const char* name;
    QStringList args;
    bool firstKept;      // the first run's MP3 is still there, byte for byte
    const char* renamed; // where the second MP3 went instead, or nullptr
    const char* summary;
};

void PrintTo(const ExistingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExistingOutputs : public LibraryTest, public ::testing::WithParamInterface<ExistingCase> {};

// A second run with other settings over the first run's outputs.
TEST_P(ExistingOutputs, SecondRunTreatsTheFirstRunsMp3sAsAsked)
{
    const ExistingCase& c = GetParam();
    const std::string source = Tone("in/song.wav", 0.5);
    const std::string mp3 = Path("in/song.mp3");
    ASSERT_EQ(Cli({QStringLiteral("--cbr"), QStringLiteral("128"), Q(source)}).exitCode, 0);
    const std::string first = Contents(mp3);
    // Already taken: a rename goes one further.
    std::ofstream(Path("in/song (1).mp3")) << "someone else's";

    const CliRun run = Cli(c.args + QStringList{QStringLiteral("--delete-source"),
                                                QStringLiteral("--cbr"), QStringLiteral("320"),
                                                Q(source)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, c.summary)) << run.out;
    EXPECT_EQ(Contents(mp3) == first, c.firstKept);
    EXPECT_EQ(Contents(Path("in/song (1).mp3")), "someone else's");
    const std::string second = c.renamed ? Path(c.renamed) : mp3;
    if (c.firstKept && !c.renamed) {
        EXPECT_TRUE(fs::exists(source)) << "a skipped file keeps its source";
        return;
    }
    EXPECT_FALSE(fs::exists(source));
    const Mp3Scan scan = ScanMp3(second);
    ASSERT_TRUE(scan.ok) << second;
    EXPECT_EQ(scan.maxBitrateKbps, 320);
}

INSTANTIATE_TEST_SUITE_P(
    Library, ExistingOutputs,
    ::testing::Values(
        ExistingCase{"DefaultSkips", {}, true, nullptr, "0 encoded, 0 failed, 1 skipped"},
        ExistingCase{"Skip", {"--existing", "skip"}, true, nullptr, "1 skipped"},
        ExistingCase{"Overwrite", {"--existing=overwrite"}, false, nullptr, "1 encoded, 0 failed"},
        ExistingCase{"Rename", {"--existing", "rename"}, true, "in/song (2).mp3",
                     "1 encoded, 0 failed"}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

// Only a finished file is skipped: a folder with the MP3's name is an error.
TEST_F(LibraryTest, FolderWithTheMp3sNameIsNotSkipped)
{
    const std::string source = Tone("in/x.wav");
    fs::create_directories(Path("in/x.mp3"));
    const CliRun run = Cli({Q(source)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "is a folder")) << run.err;
    EXPECT_TRUE(fs::is_directory(Path("in/x.mp3")));
}

// An interrupted run leaves no half MP3 under a final name, so running it
// again with the default finishes exactly the rest.
TEST_F(LibraryTest, RerunAfterAnInterruptFinishesTheRest)
{
    constexpr int Files = 60;
    const std::string one = Tone("one.wav", 1.0);
    fs::create_directories(Path("lib"));
    for (int i = 0; i < Files; ++i)
        fs::copy_file(one, Path("lib/" + std::to_string(100 + i) + ".wav"));
    const auto done = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(Path("out")))
            count += entry.path().extension() == ".mp3" ? 1 : 0;
        return count;
    };
    fs::create_directories(Path("out"));

    QProcess process;
    Start(process, {QStringLiteral("-j2"), QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 900 && done() < Files / 5 && process.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before the stop";
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    const CliRun first = Finish(process, BoundMs);
    EXPECT_EQ(first.exitCode, 128 + SIGINT);
    const int before = done();
    ASSERT_LT(before, Files);

    const CliRun second = Cli({QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(Contains(second.out, std::to_string(Files - before) + " encoded, 0 failed, " +
                                         std::to_string(before) + " skipped"))
        << second.out;
    ASSERT_EQ(done(), Files);
    for (const std::string& name : FilesBelow(Path("out"))) {
        const DecodedAudio mp3 = DecodeAudio(Path("out/" + name));
        ASSERT_TRUE(mp3.ok) << name << ": " << mp3.error;
        EXPECT_NEAR(mp3.Seconds(), 1.0, 1152.0 / 44100) << name;
    }
}

TEST_F(LibraryTest, RunThatFindsNoAudioSaysSoAndSuggestsR)
{
    Tone("deep/sub/x.wav");
    CliRun run = Cli({Q(Path("deep"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "no audio found")) << run.err;
    EXPECT_TRUE(Contains(run.err, "add -r")) << run.err;

    fs::create_directories(Path("empty"));
    run = Cli({Q(Path("empty"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "no audio found")) << run.err;
    EXPECT_FALSE(Contains(run.err, "-r")) << "no subfolders, no hint: " << run.err;
}

// Runs zota-cli as a user without rights to mode-000 files: as root, the
// child drops to nobody; as anyone else, the modes already hold.
class UnreadableInput : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        Tone("lib/ok.wav");
        Tone("lib/locked/inside.wav");
        Tone("lib/secret.wav");
        fs::create_directories(Path("out"));
        // nobody must reach what is not locked.
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path().toStdString()))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0644);
        ::chmod(dir_.path().toLocal8Bit().constData(), 0777);
        ::chmod(Path("lib/locked").c_str(), 0);
        ::chmod(Path("lib/secret.wav").c_str(), 0);
    }
    void TearDown() override { ::chmod(Path("lib/locked").c_str(), 0755); }

    CliRun Run(const QStringList& args) const
    {
        QProcess process;
        if (::geteuid() == 0)
            process.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        Start(process, args);
        return Finish(process, BoundMs);
    }
};

TEST_F(UnreadableInput, FilesAndFoldersThatCannotBeReadAreCountedAndListed)
{
    CliRun run = Run({QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))});
    ASSERT_NE(run.exitCode, 99) << "cannot run as nobody";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 encoded, 0 failed, 2 unreadable (-v lists them)")) << run.err;
    EXPECT_FALSE(Contains(run.err, "secret.wav")) << "listed only with -v";
    EXPECT_TRUE(DecodeAudio(Path("out/ok.mp3")).ok);

    run = Run({QStringLiteral("-v"), QStringLiteral("--dry-run"), QStringLiteral("-r"),
               Q(Path("lib"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "cannot read " + Path("lib/locked"))) << run.err;
    EXPECT_TRUE(Contains(run.err, "cannot read " + Path("lib/secret.wav"))) << run.err;
}

struct AliasCase {
    QStringList alias;
    QStringList full;
};

// Each short form makes the very bytes of its long form.
TEST_F(LibraryTest, ShortFormsEncodeAsTheirLongForms)
{
    const std::string source = Tone("in/a.wav", 0.5);
    const std::vector<AliasCase> cases{
        {{"-b", "192"}, {"--cbr", "192"}},
        {{"-b192"}, {"--cbr=192"}},
        {{"-V2"}, {"--vbr", "2"}},
        {{"-V", "4", "-m", "j"}, {"--vbr=4", "--mode=joint"}},
        {{"-mm", "-j1"}, {"--mode", "mono", "-j", "1"}},
        {{"-ms"}, {"--mode", "stereo"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const AliasCase& c = cases[i];
        SCOPED_TRACE(c.alias.join(' ').toStdString());
        const std::string a = Path("alias/" + std::to_string(i) + "/short");
        const std::string b = Path("alias/" + std::to_string(i) + "/long");
        fs::create_directories(a);
        fs::create_directories(b);
        ASSERT_EQ(Cli(c.alias + QStringList{QStringLiteral("-o"), Q(a), Q(source)}).exitCode, 0);
        ASSERT_EQ(Cli(c.full + QStringList{QStringLiteral("-o"), Q(b), Q(source)}).exitCode, 0);
        const std::string bytes = Contents(a + "/a.mp3");
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, Contents(b + "/a.mp3"));
    }
    // Settings that differ make other bytes: the comparison can fail.
    EXPECT_NE(Contents(Path("alias/0/short/a.mp3")), Contents(Path("alias/2/short/a.mp3")));

    const CliRun version = Cli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("zota-cli ", 0), 0u) << version.out;
    EXPECT_EQ(Lines(version.out).size(), 1u);
}

struct ListLayoutCase {
    const char* name;
    std::vector<std::string> entries; // relative to the test's folder, or as typed when they climb
    QStringList args;                 // besides --files-from list -0 -o out
    std::vector<std::string> mp3s;    // below out
    std::vector<std::string> failed;  // entries reported as failed
};

void PrintTo(const ListLayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListLayout : public LibraryTest, public ::testing::WithParamInterface<ListLayoutCase> {
protected:
    // Two albums whose tracks share their names, and a folder beside them.
    void MakeAlbums()
    {
        Tone("lib/A/01.wav", 0.2, 2, 440);
        Tone("lib/A/02.wav", 0.2, 2, 550);
        Tone("lib/B/02.wav", 0.2, 2, 660);
        Tone("lib/B/CD 2/03.wav", 0.2, 2, 770);
        Tone("other/x.wav", 0.2, 2, 880);
    }

    // An entry as the list holds it: one with ".." steps as typed, relative
    // to the working folder, the others absolute.
    std::string Entry(const std::string& entry) const
    {
        return entry.find("..") != std::string::npos ? entry : Path(entry);
    }

    void WriteList(const std::vector<std::string>& entries) const
    {
        std::ofstream list(Path("list"), std::ios::binary);
        for (const std::string& entry : entries)
            list << Entry(entry) << '\0';
    }
};

// A list's entries all went straight into -o: two albums' 02.wav clashed.
TEST_P(ListLayout, EntriesKeepTheirFoldersBelowTheOutputFolder)
{
    const ListLayoutCase& c = GetParam();
    MakeAlbums();
    WriteList(c.entries);
    const CliRun run = Cli(QStringList{QStringLiteral("--files-from"), QStringLiteral("list"),
                                       QStringLiteral("-0"), QStringLiteral("-o"), QStringLiteral("out")}
                           << c.args);
    EXPECT_EQ(run.exitCode, c.failed.empty() ? 0 : 1) << run.err;
    EXPECT_EQ(FilesBelow(Path("out")), c.mp3s) << run.err;
    for (const std::string& entry : c.failed)
        EXPECT_TRUE(Contains(run.err, "zota-cli: " + Entry(entry) + ": ")) << entry << " in " << run.err;
    // Nothing written outside -o.
    for (const char* folder : {"lib/A", "lib/B", "other"})
        for (const std::string& file : FilesBelow(Path(folder)))
            EXPECT_EQ(fs::path(file).extension(), ".wav") << folder << "/" << file;
    if (std::find(c.mp3s.begin(), c.mp3s.end(), "B/02.mp3") != c.mp3s.end()) {
        EXPECT_NEAR(Frequency(Path("out/B/02.mp3")), 660, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LibraryTest, ListLayout,
    ::testing::Values(
        ListLayoutCase{"CommonFolder",
                       {"lib/A/01.wav", "lib/A/02.wav", "lib/B/02.wav", "lib/B/CD 2/03.wav"},
                       {},
                       {"A/01.mp3", "A/02.mp3", "B/02.mp3", "B/CD 2/03.mp3"},
                       {}},
        ListLayoutCase{"BaseGiven",
                       {"lib/A/02.wav", "lib/B/02.wav", "other/x.wav"},
                       {QStringLiteral("--base"), QStringLiteral(".")},
                       {"lib/A/02.mp3", "lib/B/02.mp3", "other/x.mp3"},
                       {}},
        ListLayoutCase{"BaseWithDotSteps",
                       {"lib/A/02.wav", "lib/B/02.wav"},
                       {QStringLiteral("--base=./lib/B/..//")},
                       {"A/02.mp3", "B/02.mp3"},
                       {}},
        // A ".." climbs out of the base: failed, never written above -o.
        ListLayoutCase{"OutsideTheBase",
                       {"lib/A/01.wav", "lib/B/02.wav", "other/x.wav", "lib/../other/x.wav"},
                       {QStringLiteral("--base"), QStringLiteral("lib")},
                       {"A/01.mp3", "B/02.mp3"},
                       {"other/x.wav", "lib/../other/x.wav"}},
        // Without --base the common folder takes in the climbing entry.
        ListLayoutCase{"ClimbingEntryWidensTheCommonFolder",
                       {"lib/B/02.wav", "lib/B/../../other/x.wav"},
                       {},
                       {"lib/B/02.mp3", "other/x.mp3"},
                       {}},
        ListLayoutCase{"FolderEntry",
                       {"lib/A", "lib/B/02.wav"},
                       {},
                       {"A/01.mp3", "A/02.mp3", "B/02.mp3"},
                       {}},
        ListLayoutCase{"FlatKeepsOneFolderAndReportsTheClash",
                       {"lib/A/02.wav", "lib/B/02.wav"},
                       {QStringLiteral("--flat")},
                       {"02.mp3"},
                       {"lib/B/02.wav"}}),
    [](const ::testing::TestParamInfo<ListLayoutCase>& info) { return std::string(info.param.name); });

// Every shard lays out the whole list's tree: a shard that holds only one
// album's files still puts them below the list's common folder.
TEST_F(LibraryTest, ListLayoutDoesNotDependOnTheShard)
{
    std::vector<std::string> entries;
    for (const char* album : {"lib/A/", "lib/B/"})
        for (int i = 0; i < 4; ++i)
            entries.push_back(Tone(album + std::to_string(i) + ".wav", 0.1));
    {
        std::ofstream list(Path("list"));
        for (const std::string& entry : entries)
            list << entry << "\n";
    }
    const auto planned = [&](const QStringList& extra) {
        const CliRun run = Cli(QStringList{QStringLiteral("--dry-run"), QStringLiteral("--no-tags"),
                                           QStringLiteral("--files-from"), QStringLiteral("list"),
                                           QStringLiteral("-o"), Q(Path("out"))} + extra);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::set<std::string> lines;
        for (const std::string& line : Lines(run.out))
            if (Contains(line, " -> "))
                lines.insert(line);
        return lines;
    };
    const std::set<std::string> whole = planned({});
    ASSERT_EQ(whole.size(), entries.size());
    for (const std::string& line : whole)
        EXPECT_TRUE(Contains(line, " -> " + Path("out/A/")) || Contains(line, " -> " + Path("out/B/")))
            << line;

    // A shard whose part of the list lies in album A only.
    std::optional<std::pair<unsigned, unsigned>> albumOnly;
    for (unsigned count = 2; count <= 32 && !albumOnly; ++count)
        for (unsigned index = 0; index < count && !albumOnly; ++index) {
            size_t inA = 0, inB = 0;
            for (const std::string& entry : entries)
                if (Fnv1a64(entry) % count == index)
                    ++(Contains(entry, "/lib/A/") ? inA : inB);
            if (inA > 0 && inB == 0)
                albumOnly = std::pair{index, count};
        }
    ASSERT_TRUE(albumOnly) << "no shard holds album A alone";
    std::set<std::string> union3;
    for (const auto& [index, count] : {*albumOnly, std::pair{0u, 3u}, std::pair{1u, 3u}, std::pair{2u, 3u}}) {
        const std::set<std::string> part =
            planned({QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(index).arg(count)});
        for (const std::string& line : part)
            EXPECT_EQ(whole.count(line), 1u) << "shard " << index << "/" << count << ": " << line;
        if (count == 3)
            union3.insert(part.begin(), part.end());
    }
    EXPECT_EQ(union3, whole);
}

TEST_F(LibraryTest, FilesFromStandardInputAndNulSeparatedLists)
{
    const std::string a = Tone("in/a.wav");
    const std::string b = Tone("in/b.wav");
    // A newline inside a name: only a NUL-separated list can carry it.
    const std::string odd = Tone("in/line\nbreak.wav");

    QProcess process;
    Start(process, {QStringLiteral("--dry-run"), QStringLiteral("--no-tags"),
                    QStringLiteral("--files-from"), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(QByteArray::fromStdString(a + "\n\n" + b + "\n"));
    process.closeWriteChannel();
    CliRun run = Finish(process, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Listed(run.out), (std::set<std::string>{a, b}));

    {
        std::ofstream list(Path("list0"), std::ios::binary);
        list << odd << '\0' << a << '\0';
    }
    run = Cli({QStringLiteral("--files-from=") + Q(Path("list0")), QStringLiteral("-0")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(DecodeAudio(Path("in/line\nbreak.mp3")).ok);
    EXPECT_TRUE(DecodeAudio(Path("in/a.mp3")).ok);

    // A list that names a missing file, and lists that cannot be read.
    std::ofstream(Path("list")) << Path("in/missing.wav") << "\n";
    run = Cli({QStringLiteral("--files-from"), Q(Path("list")), Q(b)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "missing.wav: no such file")) << run.err;
    EXPECT_TRUE(DecodeAudio(Path("in/b.mp3")).ok);
    for (const std::string& bad : {Path("in"), Path("no-such-list")}) {
        run = Cli({QStringLiteral("--files-from"), Q(bad)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(run.err, "--files-from " + bad)) << run.err;
    }
}

// Three shards of one tree or list: each source in exactly one, chosen by the
// documented hash of its path.
TEST_F(LibraryTest, ShardsCoverTheInputsExactlyOnce)
{
    std::set<std::string> all;
    for (int i = 0; i < 24; ++i)
        all.insert(Tone("tree/" + std::to_string(i % 4) + "/t" + std::to_string(i) + ".wav", 0.1));
    {
        std::ofstream list(Path("list"));
        for (const std::string& source : all)
            list << source << "\n";
    }
    for (const QStringList& inputs : {QStringList{QStringLiteral("-r"), Q(Path("tree"))},
                                      QStringList{QStringLiteral("--files-from"), Q(Path("list"))}}) {
        SCOPED_TRACE(inputs.join(' ').toStdString());
        std::multiset<std::string> seen;
        for (unsigned k = 0; k < 3; ++k) {
            const CliRun run = Cli(QStringList{QStringLiteral("--dry-run"), QStringLiteral("--no-tags"),
                                               QStringLiteral("--shard"),
                                               QString::number(k) + QStringLiteral("/3")} +
                                   inputs);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::set<std::string> part = Listed(run.out);
            EXPECT_GT(part.size(), 0u);
            for (const std::string& source : part) {
                EXPECT_EQ(Fnv1a64(source) % 3, k) << source;
                seen.insert(source);
            }
        }
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
        EXPECT_EQ(seen.size(), all.size()) << "a source in two shards";
    }
}

// With few files a shard can get none of them: that part of the work is done,
// not a run that found no audio.
TEST_F(LibraryTest, AShardWithNoneOfTheFilesSucceeds)
{
    const std::string source = Tone("tree/only.wav", 0.1);
    const unsigned other = 1 - unsigned(Fnv1a64(source) % 2);
    const CliRun run = Cli({QStringLiteral("--shard"), QString::number(other) + QStringLiteral("/2"),
                            QStringLiteral("-o"), Q(Path("out")), Q(Path("tree"))});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("falls in this shard"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no audio found"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out/only.mp3")));
}

// The README's many-machines recipe, on one machine: GNU Parallel runs three
// shards into one tree; the result is a single run's, no file encoded twice.
TEST_F(LibraryTest, GnuParallelShardsMakeWhatOneRunMakes)
{
    if (::system("parallel --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU Parallel is not installed (scripts/deps installs it)";
    for (int i = 0; i < 12; ++i)
        Tone("tree/" + std::string(i % 2 ? "odd" : "even") + "/t" + std::to_string(i) + ".wav", 0.3,
             2, 300 + 40 * i);
    ASSERT_EQ(Cli({QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("single")), Q(Path("tree"))})
                  .exitCode,
              0);

    QProcess parallel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Q(Path("config")));
    parallel.setProcessEnvironment(env);
    parallel.setWorkingDirectory(dir_.path());
    parallel.start(QStringLiteral("parallel"),
                   {QStringLiteral("--will-cite"), QStringLiteral(ZOTA_CLI_PATH), QStringLiteral("--json"),
                    QStringLiteral("-j1"), QStringLiteral("--shard"), QStringLiteral("{}/3"),
                    QStringLiteral("-r"), QStringLiteral("-o"), Q(Path("shards")), Q(Path("tree")),
                    QStringLiteral(":::"), QStringLiteral("0"), QStringLiteral("1"),
                    QStringLiteral("2")});
    const CliRun run = Finish(parallel, BoundMs);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::multiset<std::string> encoded;
    int summaries = 0;
    for (const std::string& line : Lines(run.out)) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (object.contains(QStringLiteral("summary")))
            ++summaries;
        else if (object.value(QStringLiteral("verdict")).toString() == QStringLiteral("encoded"))
            encoded.insert(object.value(QStringLiteral("source")).toString().toStdString());
    }
    EXPECT_EQ(summaries, 3);
    EXPECT_EQ(encoded.size(), 12u);
    EXPECT_EQ(std::set<std::string>(encoded.begin(), encoded.end()).size(), 12u)
        << "a file encoded twice";
    const std::vector<std::string> files = FilesBelow(Path("single"));
    ASSERT_EQ(files.size(), 12u);
    EXPECT_EQ(FilesBelow(Path("shards")), files);
    for (const std::string& file : files)
        EXPECT_EQ(Contents(Path("shards/" + file)), Contents(Path("single/" + file))) << file;
}

// Every line of standard output is one JSON object: a file's, or the summary
// at the end; errors stay on standard error.
TEST_F(LibraryTest, JsonReportsEveryFileAndASummaryAndNothingElse)
{
    const std::string good = Tone("in/good.wav", 0.5);
    const std::string done = Tone("in/done.wav", 0.5);
    std::ofstream(Path("in/done.mp3")) << "an earlier MP3";
    std::ofstream(Path("in/bad.wav")) << "text";
    const CliRun run = Cli({QStringLiteral("--json"), QStringLiteral("-q"), Q(good), Q(done),
                            Q(Path("in/bad.wav")), Q(Path("in/missing.wav"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "bad.wav")) << run.err;

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    std::map<std::string, QJsonObject> bySource;
    for (size_t i = 0; i < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i]), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i];
        ASSERT_TRUE(document.isObject()) << lines[i];
        const QJsonObject object = document.object();
        if (i + 1 == lines.size()) {
            const QJsonObject summary = object.value(QStringLiteral("summary")).toObject();
            EXPECT_EQ(summary.value(QStringLiteral("encoded")).toInt(), 1);
            EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 2);
            EXPECT_EQ(summary.value(QStringLiteral("skipped")).toInt(), 1);
            EXPECT_EQ(summary.value(QStringLiteral("stopped")).toInt(), 0);
            EXPECT_TRUE(summary.value(QStringLiteral("seconds")).isDouble());
            continue;
        }
        for (const char* key : {"source", "output", "verdict", "reason", "seconds", "input_bytes",
                                "output_bytes", "sample_rate", "channels"})
            EXPECT_TRUE(object.contains(QLatin1String(key))) << key << " in " << lines[i];
        bySource[object.value(QStringLiteral("source")).toString().toStdString()] = object;
    }
    const QJsonObject encoded = bySource[good];
    EXPECT_EQ(encoded.value(QStringLiteral("verdict")).toString(), QStringLiteral("encoded"));
    EXPECT_EQ(encoded.value(QStringLiteral("output")).toString().toStdString(), Path("in/good.mp3"));
    EXPECT_EQ(encoded.value(QStringLiteral("output_bytes")).toInteger(),
              qint64(fs::file_size(Path("in/good.mp3"))));
    EXPECT_EQ(encoded.value(QStringLiteral("input_bytes")).toInteger(), qint64(fs::file_size(good)));
    EXPECT_EQ(encoded.value(QStringLiteral("sample_rate")).toInt(), 44100);
    EXPECT_EQ(encoded.value(QStringLiteral("channels")).toInt(), 2);
    EXPECT_EQ(encoded.value(QStringLiteral("settings")).toObject().value(QStringLiteral("kbps")).toInt(),
              128);
    EXPECT_EQ(bySource[done].value(QStringLiteral("verdict")).toString(), QStringLiteral("skipped"));
    EXPECT_EQ(bySource[Path("in/bad.wav")].value(QStringLiteral("verdict")).toString(),
              QStringLiteral("failed"));
    EXPECT_FALSE(bySource[Path("in/bad.wav")].value(QStringLiteral("reason")).toString().isEmpty());
    EXPECT_EQ(bySource[Path("in/missing.wav")].value(QStringLiteral("verdict")).toString(),
              QStringLiteral("failed"));
}

} // namespace
