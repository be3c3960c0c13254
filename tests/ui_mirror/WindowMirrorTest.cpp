// File > Mirror a library...: the dialog's choices, and mirrors of a library
// the test builds through the window's run, into the state zota-cli keeps:
// each front end finds the other's copy in step, a tag edit is a retag, a
// destination another mirror holds is refused, and pruning takes only what
// the mirror made and nobody changed.
#include "RunFixture.h"

#include "Mp3Frames.h"
#include "TestAudio.h"
#include "ui/mirror/MirrorDialog.h"
#include "ui/mirror/WindowMirror.h"
#include "encoder/output/ExistingOutput.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Both values are needed to tell that a file was left alone: a rewrite in place keeps the inode
// but moves the time, and a replacement by a new file changes the inode even if the time is
// carried over.
struct Stamp {
    ino_t inode = 0;
    int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp TimesOf(const std::string& path)
{
    struct stat info {};
    // A path that cannot be read gives zeros, which differ from the stamp of an existing file.
    if (::stat(path.c_str(), &info) != 0)
        return {};
    // The seconds are widened to 64 bits before the multiplication, so that the nanoseconds do not
    // overflow where time_t is narrower.
    return {info.st_ino, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void SetTags(const std::string& flac, const std::map<std::string, std::string>& fields)
{
    TagLib::FLAC::File file(flac.c_str(), false);
    TagLib::PropertyMap map;
    for (const auto& [key, value] : fields)
        map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    // The comment block is created if the file has none. The new fields replace the whole set, so
    // a caller that edits one field has to pass the others again.
    file.xiphComment(true)->setProperties(map);
    EXPECT_TRUE(file.save());
}

std::string Mp3Title(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    return file.isValid() && file.tag() ? file.tag()->title().to8Bit(true) : std::string();
}

// A file that cannot be decoded gives 0, which is far from each expected pitch and so fails the
// comparison at the caller.
double Sounds(const std::string& mp3)
{
    const DecodedAudio audio = DecodeAudio(mp3);
    return audio.ok ? DominantFrequency(audio.Channel(0), audio.sampleRate) : 0;
}

struct CliRun {
    // The -1 stays if the program does not finish, so a timeout cannot be mistaken for the 0 or 1
    // that the tests expect.
    int exitCode = -1;
    std::string out;
    std::string err;
};

CliRun RunCli(const QStringList& arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(ZOTA_CLI_PATH), arguments);
    CliRun run;
    // This blocks the calling thread without running the window's event loop, so the window
    // handles no events until zota-cli has ended. After two minutes the program is killed and
    // waited for, so that it does not outlive the test.
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.exitCode = cli.exitCode();
    run.out = cli.readAllStandardOutput().toStdString();
    run.err = cli.readAllStandardError().toStdString();
    return run;
}

class WindowMirrorTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        lib_ = Work("lib");
        out_ = Work("out");
    }

    // Two albums: a tagged FLAC and a WAV with a cover, and a FLAC alone.
    void BuildLibrary()
    {
        fs::create_directories(lib_ + "/Album");
        fs::create_directories(lib_ + "/Single");
        // The three sources have different pitches, 660, 440 and 880 Hz, so that the sound of an
        // MP3 tells which source it was made from.
        Tone("lib/Album/01.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 660);
        SetTags(lib_ + "/Album/01.flac", {{"TITLE", "One"}, {"ARTIST", "Band"}, {"ALBUM", "Record"}});
        Tone("lib/Album/02.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440);
        // The cover only has to arrive byte for byte, so its content need not be an image.
        std::ofstream(lib_ + "/Album/cover.jpg", std::ios::binary) << "not really a JPEG";
        Tone("lib/Single/s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 0.5, 880);
        SetTags(lib_ + "/Single/s.flac", {{"TITLE", "Solo"}, {"ARTIST", "Lone"}});
    }

    // Fields not set here keep the defaults of MirrorRequest, and CliMirror has to pass options
    // that match them.
    MirrorRequest Request(bool prune = false) const
    {
        MirrorRequest request;
        request.source = QString::fromStdString(lib_);
        request.destination = QString::fromStdString(out_);
        request.prune = prune;
        return request; // 128 kbit/s, joint stereo, names from the folders
    }

    // The window's mirror to its end; its counts.
    MirrorCounts WindowMirror(TZOTAMain& window, const MirrorRequest& request)
    {
        // An empty text means that the mirror has started. Any other is the reason why it was
        // refused.
        const QString problem = window.StartMirror(request);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The mirror and the session that does its encodes are both waited for, so that the counts
        // are final and a following mirror finds the window idle.
        EXPECT_TRUE(WaitFor([&] { return !window.Mirror().Running() && !window.Session().IsRunning(); }));
        return window.Mirror().Counts();
    }

    // zota-cli with the settings the window's default request records.
    CliRun CliMirror(const QStringList& more = {})
    {
        // The bitrate and the mode repeat the settings of Request(), so that zota-cli can find the
        // window's MP3s unchanged. With other settings the two sides would not be asking for the
        // same files.
        return RunCli(QStringList{QStringLiteral("--mirror"), QStringLiteral("-v"), QStringLiteral("-b"),
                                  QStringLiteral("128"), QStringLiteral("-m"), QStringLiteral("j")} +
                      more + QStringList{QStringLiteral("-o"), QString::fromStdString(out_), QString::fromStdString(lib_)});
    }

    std::string lib_;
    std::string out_;
};

} // namespace

TEST_F(WindowMirrorTest, TheDialogKeepsItsConfirmedChoicesAndRefusesWhatCannotBeMirrored)
{
    BuildLibrary();
    fs::create_directories(out_);
    const auto window = OpenWindow();
    // The accepted case must stay last: the loop expects the store to have no MirrorSource after
    // each refused one, and a confirmed source would remain there.
    const struct {
        const char* what;
        QString source;
        QString destination;
        bool namesFromTags;
        QString nameTemplate;
        bool accepted;
    } cases[] = {
        {"a source that is no folder", QString::fromStdString(lib_ + "/none"), QString::fromStdString(out_), false, {}, false},
        {"no destination", QString::fromStdString(lib_), QString(), false, {}, false},
        {"the source inside the destination", QString::fromStdString(lib_ + "/Album"), QString::fromStdString(lib_), false, {}, false},
        {"a name template with an unknown field", QString::fromStdString(lib_), QString::fromStdString(out_), true,
         QStringLiteral("{nonsense}/{title}"), false},
        {"choices that can be taken", QString::fromStdString(lib_), QString::fromStdString(out_), true,
         QStringLiteral("{artist}/{title}"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMirrorDialog dialog(window.get());
        MirrorRequest request;
        request.source = c.source;
        request.destination = c.destination;
        // These values accompany the refused cases too, and are read back at the end from a new
        // dialog to show that the confirmed ones were stored.
        request.bitrate = 12;
        request.mode = 2;
        request.namesFromTags = c.namesFromTags;
        request.nameTemplate = c.nameTemplate;
        request.prune = true;
        dialog.SetRequest(request);
        EXPECT_EQ(dialog.Problem().isEmpty(), c.accepted) << dialog.Problem().toStdString();
        // With a problem, accept must not finish the dialog, so its result stays at the initial
        // value, which is not Accepted.
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(StoredValue(QStringLiteral("MirrorSource")) != QStringLiteral("<missing>"), c.accepted);
    }
    // A new dialog starts from what was confirmed.
    TMirrorDialog again(window.get());
    const MirrorRequest stored = again.Request();
    EXPECT_EQ(stored.source, QString::fromStdString(lib_));
    EXPECT_EQ(stored.destination, QString::fromStdString(out_));
    EXPECT_EQ(stored.bitrate, 12);
    EXPECT_EQ(stored.mode, 2);
    EXPECT_TRUE(stored.namesFromTags);
    EXPECT_EQ(stored.nameTemplate, QStringLiteral("{artist}/{title}"));
    EXPECT_TRUE(stored.prune);
}

TEST_F(WindowMirrorTest, TheFileMenuEntryMirrorsWithTheDialogsChoices)
{
    BuildLibrary();
    const auto window = OpenWindow();
    QAction* entry = Named<QAction>(*window, "MirrorLibrary");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Named<QMenu>(*window, "File1")->actions().contains(entry));
    MirrorRequest request = Request();
    request.bitrate = 12; // 160 kbit/s
    request.mode = 2;     // mono
    request.namesFromTags = true;
    request.nameTemplate = QStringLiteral("{artist}/{title}");
    bool answered = false;
    // The timer is set before the entry is triggered, because the trigger does not return until
    // the modal dialog closes. It then fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TMirrorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->SetRequest(request);
        // A failed ASSERT leaves only the lambda, so this flag tells the test itself whether the
        // dialog was really found and answered.
        answered = true;
        dialog->accept();
    });
    entry->trigger();
    ASSERT_TRUE(answered);
    // The trigger returns when the dialog closes, while the mirror it started is still at work.
    ASSERT_TRUE(WaitFor([&] { return !window->Mirror().Running() && !window->Session().IsRunning(); }));
    EXPECT_EQ(window->Mirror().Counts().encoded, 3u);
    EXPECT_EQ(window->Jobs().JobCount(), 3) << "a row for each encode";
    // The tags ARTIST "Band" and TITLE "One" fill the template, so the source folder Album does
    // not appear in the path.
    const std::string named = out_ + "/Band/One.mp3";
    ASSERT_TRUE(fs::exists(named));
    const Mp3Scan scan = ScanMp3(named);
    // Equal largest and smallest bitrates mean that the frames all use 160 kbit/s.
    EXPECT_EQ(scan.maxBitrateKbps, 160);
    EXPECT_EQ(scan.minBitrateKbps, 160);
    EXPECT_EQ(DecodeAudio(named).channels, 1);
    EXPECT_NEAR(Sounds(named), 660, 15);
    EXPECT_TRUE(fs::exists(out_ + "/Lone/Solo.mp3"));
    // The WAV has no tags: every field of the template is missing, so its own name.
    EXPECT_TRUE(fs::exists(out_ + "/02.mp3"));
    EXPECT_EQ(StoredValue(QStringLiteral("MirrorBitrate")), QStringLiteral("12"));
}

class WindowAndCli : public WindowMirrorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowAndCli, OneFrontEndsMirrorIsInStepForTheOther)
{
    const bool windowFirst = GetParam();
    BuildLibrary();
    // The window's first mirror two files at once: the rows are written by either worker.
    if (windowFirst)
        WriteStore({{QStringLiteral("Parallel"), QStringLiteral("2")}});
    const auto window = OpenWindow();
    if (windowFirst) {
        const MirrorCounts first = WindowMirror(*window, Request());
        EXPECT_EQ(first.encoded, 3u);
        EXPECT_EQ(first.copied, 1u) << "the cover";
        EXPECT_EQ(first.failed, 0u) << window->Mirror().Reasons().join(QLatin1Char('\n')).toStdString();
    } else {
        const CliRun first = CliMirror();
        ASSERT_EQ(first.exitCode, 0) << first.err;
    }
    for (const char* mp3 : {"/Album/01.mp3", "/Album/02.mp3", "/Single/s.mp3"})
        ASSERT_TRUE(fs::exists(out_ + mp3)) << mp3;
    EXPECT_NEAR(Sounds(out_ + "/Album/01.mp3"), 660, 15);
    EXPECT_NEAR(Sounds(out_ + "/Single/s.mp3"), 880, 15);
    EXPECT_EQ(FileContents(out_ + "/Album/cover.jpg"), "not really a JPEG");
    std::map<std::string, Stamp> before;
    // The .zota folder is left out, since it holds the mirror's own state and not a copy from the
    // library.
    for (const auto& entry : fs::recursive_directory_iterator(out_))
        if (entry.is_regular_file() && entry.path().string().find("/.zota/") == std::string::npos)
            before[entry.path().string()] = TimesOf(entry.path().string());

    // The other front end: everything unchanged, nothing written.
    if (windowFirst) {
        const CliRun second = CliMirror();
        EXPECT_EQ(second.exitCode, 0) << second.err;
        // The cover is not in this number: the 3 are the tracks.
        EXPECT_NE(second.out.find("mirror: 3 unchanged, 0 failed"), std::string::npos) << second.out;
        EXPECT_EQ(second.out.find("encoded"), std::string::npos) << second.out;
    } else {
        const MirrorCounts second = WindowMirror(*window, Request());
        EXPECT_EQ(second.unchanged, 3u);
        EXPECT_EQ(second.encoded + second.reEncoded + second.retagged + second.copied + second.moved, 0u);
        EXPECT_EQ(second.failed, 0u) << window->Mirror().Reasons().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(window->Jobs().JobCount(), 0) << "no encode, no row";
    }
    std::map<std::string, Stamp> after;
    // Only the paths from before are looked up again. One that has vanished gets an empty stamp
    // and so makes the maps differ.
    for (const auto& [path, stamp] : before)
        after[path] = TimesOf(path);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Orders, WindowAndCli, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WindowFirst" : "CliFirst"; });

TEST_F(WindowMirrorTest, ATitleEditIsARetagThatKeepsTheAudioFrames)
{
    BuildLibrary();
    const auto window = OpenWindow();
    ASSERT_EQ(WindowMirror(*window, Request()).encoded, 3u);
    const std::string mp3 = out_ + "/Album/01.mp3";
    EXPECT_EQ(Mp3Title(mp3), "One");
    // The tags are cut off because they are what a retag changes. What remains must be the same
    // bytes afterwards, while a new encode would have written them anew.
    const std::string frames = FramesBetweenTags(mp3);
    ASSERT_FALSE(frames.empty());

    // Only the title differs, but the artist and album are repeated because SetTags replaces the
    // whole set.
    SetTags(lib_ + "/Album/01.flac", {{"TITLE", "Uno"}, {"ARTIST", "Band"}, {"ALBUM", "Record"}});
    const int rowsBefore = window->Jobs().JobCount();
    const MirrorCounts counts = WindowMirror(*window, Request());
    EXPECT_EQ(counts.retagged, 1u);
    EXPECT_EQ(counts.unchanged, 2u);
    EXPECT_EQ(counts.encoded + counts.reEncoded + counts.failed, 0u)
        << window->Mirror().Reasons().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->Jobs().JobCount(), rowsBefore) << "a retag is no encode";
    EXPECT_EQ(Mp3Title(mp3), "Uno");
    // The comparison is made inside EXPECT_TRUE, so a failure does not print the binary frames.
    EXPECT_TRUE(FramesBetweenTags(mp3) == frames) << "the audio frames are byte for byte the same";
    // And zota-cli finds the retag recorded.
    const CliRun cli = CliMirror();
    EXPECT_NE(cli.out.find("mirror: 3 unchanged, 0 failed"), std::string::npos) << cli.out << cli.err;
}

// The window's own choices for an Encode (keep both, skip, album gain) are
// not a mirror's: its re-encode replaces the MP3 it made under the same name,
// and zota-cli then finds everything in step.
TEST_F(WindowMirrorTest, TheWindowsExistingChoiceDoesNotReachAMirrorsReEncode)
{
    for (const ExistingOutput existing : {ExistingOutput::Rename, ExistingOutput::Skip}) {
        SCOPED_TRACE(int(existing));
        // Each round starts from nothing. Removing the destination also takes the mirror's state
        // in .zota with it, so the first mirror has three encodes to do again.
        fs::remove_all(out_);
        fs::create_directories(out_);
        fs::remove_all(lib_);
        BuildLibrary();
        const auto window = OpenWindow();
        ASSERT_EQ(WindowMirror(*window, Request()).encoded, 3u);
        // The choices are set only after the first mirror, when there are MP3s they could affect.
        window->Session().SetExisting(existing);
        window->Session().SetReplayGain(RunGain::Album);
        // The new tone is longer and has another pitch, so 550 Hz in the MP3 proves the re-encode.
        // Had the file been skipped, it would still sound at 440 Hz, and a rename would have left
        // a second file, "02 (1).mp3".
        Tone("lib/Album/02.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.7, 550);
        const MirrorCounts counts = WindowMirror(*window, Request());
        EXPECT_EQ(counts.reEncoded, 1u) << window->Mirror().Reasons().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(counts.unchanged, 2u);
        EXPECT_FALSE(fs::exists(out_ + "/Album/02 (1).mp3"));
        EXPECT_NEAR(Sounds(out_ + "/Album/02.mp3"), 550, 15);
        const CliRun cli = CliMirror();
        EXPECT_NE(cli.out.find("mirror: 3 unchanged, 0 failed"), std::string::npos) << cli.out << cli.err;
    }
}

TEST_F(WindowMirrorTest, ADestinationAnotherMirrorHoldsIsRefused)
{
    BuildLibrary();
    const auto window = OpenWindow();
    // The folder has to exist first, because opening the lock file creates the file but not its
    // folder.
    fs::create_directories(out_ + "/.zota");
    {
        // As a running zota-cli mirror holds it.
        const int lock = ::open((out_ + "/.zota/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        // A flock lock belongs to the opened file, not to the process, so it also keeps out a
        // second open of the same file by the window in this process.
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        const QString problem = window->StartMirror(Request());
        ::close(lock);
        EXPECT_TRUE(problem.contains(QStringLiteral("another mirror into this destination is running")))
            << problem.toStdString();
        EXPECT_FALSE(window->Mirror().Running());
        EXPECT_EQ(window->Jobs().JobCount(), 0);
        // The refusal comes before any output, so not even the first album folder exists.
        EXPECT_FALSE(fs::exists(out_ + "/Album"));
    }

    // And zota-cli, while the window's mirror encodes a quarter of an hour of silence.
    ASSERT_TRUE(WriteSilentWav(lib_ + "/Album/long.wav", 900));
    ASSERT_TRUE(window->StartMirror(Request()).isEmpty());
    // zota-cli may only start once the window's run is under way, or it could find the destination
    // free.
    ASSERT_TRUE(WaitFor([&] { return window->Session().IsRunning(); }));
    const CliRun cli = CliMirror();
    EXPECT_EQ(cli.exitCode, 1);
    EXPECT_NE(cli.err.find("another mirror into this destination is running"), std::string::npos) << cli.err;
    window->StopEncodingExecute();
    ASSERT_TRUE(WaitFor([&] { return !window->Mirror().Running() && !window->Session().IsRunning(); }));
    // At least one encode is cut short, the long one. How many others had ended by then depends on
    // timing, so the number is not fixed.
    EXPECT_GE(window->Mirror().Counts().stopped, 1u);
    EXPECT_FALSE(fs::exists(out_ + "/Album/long.mp3")) << "a stopped encode leaves no MP3";

    // The lock went with the window's mirror: zota-cli finishes the work.
    fs::remove(lib_ + "/Album/long.wav");
    const CliRun after = CliMirror();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    for (const char* mp3 : {"/Album/01.mp3", "/Album/02.mp3", "/Single/s.mp3"})
        EXPECT_TRUE(fs::exists(out_ + mp3)) << mp3;
}

TEST_F(WindowMirrorTest, PruningRemovesOnlyWhatTheMirrorMadeAndNobodyChanged)
{
    BuildLibrary();
    Tone("lib/Album/03.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 550);
    // Someone's own file where the mirror would put 03.mp3, and one beside.
    fs::create_directories(out_ + "/Album");
    // The mirror has no record of having made this file, so it may neither overwrite it now nor
    // prune it later.
    std::ofstream(out_ + "/Album/03.mp3", std::ios::binary) << "mine";
    std::ofstream(out_ + "/Album/hand.mp3", std::ios::binary) << "mine too";
    const auto window = OpenWindow();
    const MirrorCounts first = WindowMirror(*window, Request(true));
    // Of the four tracks three are encoded, and the fourth is counted as failed.
    EXPECT_EQ(first.encoded, 3u);
    EXPECT_EQ(first.failed, 1u) << "03.mp3 is someone else's";
    EXPECT_EQ(FileContents(out_ + "/Album/03.mp3"), "mine");

    // Two sources go: one MP3 as the mirror made it, one edited by hand since.
    fs::remove(lib_ + "/Album/02.wav");
    fs::remove(lib_ + "/Single/s.flac");
    // The appended bytes make the MP3 differ from what the mirror wrote, which is what protects it
    // from pruning.
    std::ofstream(out_ + "/Single/s.mp3", std::ios::binary | std::ios::app) << "edited";
    fs::remove(lib_ + "/Album/03.wav");
    const MirrorCounts second = WindowMirror(*window, Request(true));
    // Three sources are gone, but just 02.mp3 is removed. s.mp3 is counted as kept because it was
    // edited, and 03.mp3 appears in neither number because it never was the mirror's.
    EXPECT_EQ(second.pruned, 1u);
    EXPECT_EQ(second.kept, 1u);
    EXPECT_FALSE(fs::exists(out_ + "/Album/02.mp3"));
    EXPECT_TRUE(fs::exists(out_ + "/Single/s.mp3")) << "changed by hand: kept";
    EXPECT_EQ(FileContents(out_ + "/Album/03.mp3"), "mine");
    EXPECT_EQ(FileContents(out_ + "/Album/hand.mp3"), "mine too");
    EXPECT_TRUE(fs::exists(out_ + "/Album/01.mp3"));
    EXPECT_TRUE(fs::exists(out_ + "/Album/cover.jpg"));
}

TEST_F(WindowMirrorTest, AWindowClosedDuringItsMirrorLeavesNothingHalfMadeAndZotaCliFinishes)
{
    BuildLibrary();
    ASSERT_TRUE(WriteSilentWav(lib_ + "/Album/long.wav", 900));
    {
        // The window lives only in this block, so its destructor runs at the closing brace, in the
        // middle of an encode.
        const auto window = OpenWindow();
        ASSERT_TRUE(window->StartMirror(Request()).isEmpty());
        // Closed while an encode of the mirror runs: its row says so still.
        ASSERT_TRUE(WaitFor([&] { return LeftoverTemporaries(out_) > 0; }));
    }
    // The destructor must have ended the encode and removed its temporary file by the time the
    // block is left, since nothing waits here.
    EXPECT_EQ(LeftoverTemporaries(out_), 0);
    EXPECT_FALSE(fs::exists(out_ + "/Album/long.mp3"));
    // Without the long source, zota-cli has only the three short tracks left to bring into step.
    fs::remove(lib_ + "/Album/long.wav");
    const CliRun cli = CliMirror();
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    for (const char* mp3 : {"/Album/01.mp3", "/Album/02.mp3", "/Single/s.mp3"})
        EXPECT_TRUE(fs::exists(out_ + mp3)) << mp3;
    // Each source once, and nothing the mirror no longer knows of.
    const CliRun again = CliMirror();
    // A second run with nothing to do shows that the state is consistent after the interruption:
    // three tracks, none of them listed twice or left over.
    EXPECT_NE(again.out.find("mirror: 3 unchanged, 0 failed"), std::string::npos) << again.out << again.err;
}
