// zota-cli's --verify, --delete-source's check before the delete, and
// --check of MP3s made earlier, damaged in every way a copy can be.
#include "CliFixture.h"
#include "TestAudio.h"

#include <sndfile.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

class VerifyCli : public CliFixture {
protected:
    // A WAV tone titled title.
    std::string Titled(const std::string& name, double seconds, const std::string& title)
    {
        // The last argument follows the length, 380 for 2.0 s and 400 for 2.5 s, so songs of
        // different lengths differ in more than their duration.
        const std::string path = Tone(name, seconds, 2, 300 + 40 * seconds);
        // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
        // method returns the path.
        EXPECT_TRUE(zota::test::SetSndStrings(path, {{SF_STR_TITLE, title}}));
        return path;
    }

    // A line that is not JSON becomes an empty object instead of an error, and its fields then
    // read as "", false or 0. Tests therefore check the number of lines before they index them.
    static std::vector<QJsonObject> JsonLines(const std::string& out)
    {
        std::vector<QJsonObject> objects;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return objects;
    }

    // The change may alter the size, as the file is truncated and written anew. The stream is a
    // temporary, closed at the end of its statement, so the next run of the program reads the
    // complete file.
    static void Rewrite(const std::string& path, const std::function<void(std::string&)>& change)
    {
        std::string bytes = Contents(path);
        change(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// Two sources give three JSON lines: one for each file, then the summary.
TEST_F(VerifyCli, VerifiedRunSaysSoPerFileAndInTheSummary)
{
    Titled("in/a.wav", 0.6, "First");
    Tone("in/b.wav", 0.4, 1);
    const CliRun json = Cli({"--verify", "--json", "-o", Q(Path("out")), Q(Path("in"))});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<QJsonObject> lines = JsonLines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i]["verdict"].toString(), "encoded");
        EXPECT_TRUE(lines[i]["verified"].toBool()) << json.out;
        EXPECT_FALSE(lines[i].contains("verify_reason"));
    }
    EXPECT_EQ(lines[2]["summary"].toObject()["verified"].toInt(), 2);

    // Unasked, nothing is verified, and the lines say why.
    const CliRun plain = Cli({"--json", "-o", Q(Path("plain")), Q(Path("in"))});
    // Leaving the MP3s unverified is no failure: the exit code stays 0, and only "verified" and
    // "verify_reason" tell the runs apart.
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::vector<QJsonObject> unverified = JsonLines(plain.out);
    ASSERT_EQ(unverified.size(), 3u);
    EXPECT_FALSE(unverified[0]["verified"].toBool());
    EXPECT_FALSE(unverified[0]["verify_reason"].toString().isEmpty());
    EXPECT_EQ(unverified[2]["summary"].toObject()["verified"].toInt(), 0);

    // The first run's MP3s are still in "out"; overwriting has both encoded again, as the "2
    // encoded" below expects.
    const CliRun text = Cli({"--verify", "--existing", "overwrite", "-o", Q(Path("out")), Q(Path("in"))});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find(", verified)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("2 encoded, 0 failed, 2 verified; "), std::string::npos) << text.out;
}

// --verify is not given, yet the line must say verified: --delete-source brings the check with it.
// Without -o the MP3 lands beside its source.
TEST_F(VerifyCli, DeleteSourceVerifiesUnasked)
{
    const std::string source = Tone("gone.wav", 0.5);
    const CliRun run = Cli({"--delete-source", "--json", Q(source)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]["verified"].toBool()) << run.out;
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(fs::exists(Path("gone.mp3")));
}

// The copy on a phone years later: one MP3 with flipped bytes, one cut to
// 60 %, one deleted, one replaced by another song's, one retitled; the rest ok.
TEST_F(VerifyCli, CheckReportsEveryMp3OfAFolderByItsDamage)
{
    // "other" is there to be copied over "replaced"; its 2.5 s against 1.5 s is what makes the
    // swap show as a wrong length. It stays intact itself.
    const std::vector<std::pair<std::string, double>> songs = {
        {"flipped", 2.0}, {"cut", 2.0}, {"deleted", 1.0}, {"replaced", 1.5}, {"retitled", 1.0}, {"whole", 1.2},
        {"other", 2.5}};
    for (const auto& [name, seconds] : songs)
        Titled("music/" + name + ".wav", seconds, "Song " + name);
    const CliRun encode = Cli({"-q", "-o", Q(Path("stick")), Q(Path("music"))});
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    // The undamaged copy must pass with the same folders, so the exit code 1 further down comes
    // from the damage done in between.
    const CliRun clean = Cli({"--check", "-o", Q(Path("stick")), Q(Path("music"))});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;

    const auto mp3 = [&](const std::string& name) { return Path("stick/" + name + ".mp3"); };
    Rewrite(mp3("flipped"), [](std::string& b) {
        // Eight single bytes, 97 apart from the middle on. XOR with a value other than zero
        // changes each of them, and the file keeps its size.
        for (size_t i = 0; i < 8; ++i)
            b[b.size() / 2 + i * 97] = char(b[b.size() / 2 + i * 97] ^ 0xA5);
    });
    // The multiplication comes first on purpose: 6 / 10 in integers would be 0 and empty the file.
    ASSERT_EQ(::truncate(mp3("cut").c_str(), off_t(fs::file_size(mp3("cut")) * 6 / 10)), 0);
    fs::remove(mp3("deleted"));
    fs::copy_file(mp3("other"), mp3("replaced"), fs::copy_options::overwrite_existing);
    Rewrite(mp3("retitled"), [](std::string& b) {
        // The tag stores the title as UTF-16, a zero byte after each of these letters: 8 letters
        // and the 7 zeros between them make 15 bytes. The length is spelled out because the string
        // would otherwise end at the first zero.
        const std::string from("r\0e\0t\0i\0t\0l\0e\0d", 15);
        const size_t at = b.find(from);
        // On failure this leaves only the lambda, before npos could be used as an index; Rewrite
        // then writes the bytes back unchanged.
        ASSERT_NE(at, std::string::npos);
        // One byte for one byte, so no size in the tag or file shifts. "Song Retitled" against
        // "Song retitled" must already count as different tags.
        b[at] = 'R';
    });

    // A cut file may be reported for its length or as damaged, so either status passes; the others
    // have exactly one.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"flipped", {"damaged"}}, {"cut", {"length", "damaged"}}, {"deleted", {"missing"}},
        {"replaced", {"length"}}, {"retitled", {"tags"}},        {"whole", {"ok"}},
        {"other", {"ok"}}};
    const CliRun json = Cli({"--check", "--json", "-o", Q(Path("stick")), Q(Path("music"))});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const std::vector<QJsonObject> lines = JsonLines(json.out);
    // Lines follow the sources, so the deleted MP3 has one too: seven songs and the summary make
    // eight.
    ASSERT_EQ(lines.size(), songs.size() + 1) << json.out;
    for (size_t i = 0; i < songs.size(); ++i) {
        // Songs are matched by the source's stem, not by position, so the test does not depend on
        // the order of the report.
        const std::string name = fs::path(lines[i]["source"].toString().toStdString()).stem();
        SCOPED_TRACE(name);
        const std::vector<std::string>& allowed = expected.at(name);
        const std::string status = lines[i]["check"].toString().toStdString();
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), status), allowed.end())
            << status << ": " << lines[i]["reason"].toString().toStdString();
        // Both sides are booleans: a reason is given exactly when the status is not "ok".
        EXPECT_EQ(lines[i]["reason"].toString().isEmpty(), status == "ok");
    }
    const QJsonObject summary = lines.back()["summary"].toObject();
    EXPECT_TRUE(summary["check"].toBool());
    // "whole" and "other". The length and damaged counts are left unchecked, since "cut" may fall
    // under either.
    EXPECT_EQ(summary["ok"].toInt(), 2);
    EXPECT_EQ(summary["missing"].toInt(), 1);
    EXPECT_EQ(summary["tags"].toInt(), 1);

    // One line per file in text as well, and nothing was written or deleted.
    const CliRun text = Cli({"--check", "-o", Q(Path("stick")), Q(Path("music"))});
    EXPECT_EQ(text.exitCode, 1);
    // A missing MP3 is reported under its source's path.
    EXPECT_NE(text.out.find("missing " + Path("music/deleted.wav")), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ok " + Path("music/whole.wav")), std::string::npos) << text.out;
    EXPECT_FALSE(fs::exists(mp3("deleted")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("music")), fs::directory_iterator()), long(songs.size()));
}

// A FIFO where the MP3 should be, or as the source, is never opened: the
// check ends and names it.
TEST_F(VerifyCli, CheckOpensNoFifo)
{
    Tone("in/a.wav", 0.3);
    ASSERT_EQ(Cli({"-q", "-o", Q(Path("out")), Q(Path("in"))}).exitCode, 0);
    fs::remove(Path("out/a.mp3"));
    // mkfifo fails on a name already taken, hence the removal before it. Opening a FIFO to read
    // waits for a writer, and none comes here, so a check that opened it would hang.
    ASSERT_EQ(::mkfifo(Path("out/a.mp3").c_str(), 0600), 0);
    const CliRun run = Cli({"--check", "--json", "-o", Q(Path("out")), Q(Path("in"))}, 30000);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<QJsonObject> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Something does stand under the name, so the status is "damaged" and not "missing".
    EXPECT_EQ(lines[0]["check"].toString(), "damaged");
    EXPECT_TRUE(lines[0]["reason"].toString().contains("not a regular file"));
}

// The MP3s are found by the same naming options an encode takes.
TEST_F(VerifyCli, CheckFindsTheMp3sByTheEncodesNamingOptions)
{
    // The titles differ from the file names, so "Opening.mp3" can be found only through the
    // {title} template.
    Titled("album/one.wav", 0.5, "Opening");
    Titled("album/two.wav", 0.5, "Closing");
    const QStringList naming{"--name", "{title}", "-o", Q(Path("named"))};
    ASSERT_EQ(Cli(QStringList{"-q"} + naming + QStringList{Q(Path("album"))}).exitCode, 0);
    EXPECT_TRUE(fs::exists(Path("named/Opening.mp3")));
    const CliRun named = Cli(QStringList{"--check"} + naming + QStringList{Q(Path("album"))});
    EXPECT_EQ(named.exitCode, 0) << named.out << named.err;
    // Another layout finds nothing there.
    const CliRun flat = Cli({"--check", "-o", Q(Path("named")), Q(Path("album"))});
    EXPECT_EQ(flat.exitCode, 1);
    EXPECT_NE(flat.out.find("missing"), std::string::npos) << flat.out;
    // Checking encodes nothing and may not delete.
    EXPECT_EQ(Cli({"--check", "--delete-source", Q(Path("album"))}).exitCode, 2);
    // Exit code 2 marks options that do not go together, apart from the 1 of a check that found
    // something wrong.
    EXPECT_EQ(Cli({"--check", "--dry-run", Q(Path("album"))}).exitCode, 2);
}

} // namespace
