// The Options that change what a run makes, each taken from the settings
// file as a user's earlier choice leaves it: names from tags, album
// ReplayGain, what becomes of an MP3 already there, and a damaged source
// that fails alone while outcomes are shown.
#include "RunFixture.h"

#include "ChoiceMenu.h"
#include "GainFrames.h"
#include "JobItem.h"
#include "TestAudio.h"
#include "run/FilesAtOnceMenu.h"
#include "run/SummaryLine.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>

#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/tpropertymap.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

void Tag(const std::string& flac, const std::map<std::string, std::string>& fields)
{
    TagLib::FLAC::File file(flac.c_str(), false);
    TagLib::PropertyMap map;
    for (const auto& [name, value] : fields)
        map.insert(name, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    file.xiphComment(true)->setProperties(map);
    ASSERT_TRUE(file.save());
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

void WriteFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(Q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST_F(RunTest, NamesFromTagsGiveTheTemplatedPathsBelowTheDestination)
{
    WriteStore({{QStringLiteral("NameTemplate"), QStringLiteral("{albumartist|artist}/{album}/{track:02} {title}")}});
    fs::create_directories(Work("in"));
    const std::string tagged = Tone("in/a.flac", Flac16, 44100, 2, 1.0, 440);
    Tag(tagged, {{"ARTIST", "Band"}, {"ALBUM", "Set"}, {"TRACKNUMBER", "3"}, {"TITLE", "Three / Four"}});
    const std::string untagged = Tone("in/plain.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(Q(tagged), QStringLiteral("44100"));
    window->Jobs().AddJob(Q(untagged), QStringLiteral("44100"));
    const struct {
        const char* row;
        std::string output;
        double tone;
    } expected[] = {
        // A '/' in a tag never makes a folder of its own.
        {"a.flac", Work("in/Band/Set/03 Three _ Four.mp3"), 440},
        // Every field missing: the source's own name, not "Unknown/Unknown/Unknown".
        {"plain.wav", Work("in/plain.mp3"), 660},
    };
    for (const auto& e : expected)
        EXPECT_EQ(RowNamed(*window, QLatin1String(e.row))->text(ResultPathColumn), Q(e.output)) << e.row;
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    for (const auto& e : expected)
        EXPECT_NEAR(ToneOf(e.output), e.tone, 13) << e.output;
}

class AlbumGainRun : public RunTest, public ::testing::WithParamInterface<const char*> {};

// One file at a time, and side by side, where the album's last file may end on any worker.
TEST_P(AlbumGainRun, GivesOneAlbumGainAcrossAnAlbumKeptOnTwoDiscFolders)
{
    WriteStore({{QStringLiteral("ReplayGain"), QStringLiteral("2")}, {QStringLiteral("Parallel"), QLatin1String(GetParam())}});
    fs::create_directories(Work("CD1"));
    fs::create_directories(Work("CD2"));
    const std::string one = Tone("CD1/1.flac", Flac16, 44100, 2, 2.0, 440);
    const std::string two = Tone("CD2/1.flac", Flac16, 44100, 2, 2.0, 3000);
    for (const std::string& disc : {one, two})
        Tag(disc, {{"ARTIST", "Band"}, {"ALBUM", "Set"}});
    const std::string loose = Tone("CD2/loose.wav", Wav16, 44100, 2, 2.0, 880);
    auto window = OpenRecordingWindow();
    for (const std::string& source : {one, two, loose})
        window->Jobs().AddJob(Q(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    const auto first = GainFrames(Work("CD1/1.mp3"));
    const auto second = GainFrames(Work("CD2/1.mp3"));
    ASSERT_TRUE(first.count("REPLAYGAIN_ALBUM_GAIN")) << "the album's frames";
    ASSERT_TRUE(second.count("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_EQ(first.at("REPLAYGAIN_ALBUM_GAIN"), second.at("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_NE(first.at("REPLAYGAIN_TRACK_GAIN"), second.at("REPLAYGAIN_TRACK_GAIN"));
    // Without an album tag a file goes by its folder, whose only such file it is.
    const auto alone = GainFrames(Work("CD2/loose.mp3"));
    ASSERT_TRUE(alone.count("REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_EQ(alone.at("REPLAYGAIN_ALBUM_GAIN"), alone.at("REPLAYGAIN_TRACK_GAIN"));
    for (const std::string& mp3 : {Work("CD1/1.mp3"), Work("CD2/1.mp3"), Work("CD2/loose.mp3")})
        EXPECT_GT(ToneOf(mp3), 0) << mp3 << " decodes";
}

INSTANTIATE_TEST_SUITE_P(FilesAtOnce, AlbumGainRun, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("Parallel") + info.param; });

struct ExistingCase {
    const char* stored;
    const char* progress; // the row's text after the run
    bool keepsName;       // the MP3 already there keeps every byte
    const char* written;  // the MP3 this run makes; "" for none
};

class ExistingMp3 : public RunTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingMp3, IsTreatedAsStored)
{
    const ExistingCase& c = GetParam();
    WriteStore({{QStringLiteral("Existing"), QLatin1String(c.stored)}});
    const std::string source = Tone("song.wav", Wav16, 44100, 2, 1.0, 440);
    const QByteArray before("an earlier MP3, kept by the user");
    WriteFile(Work("song.mp3"), before);
    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(Q(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    const std::string old = zota::test::FileContents(Work("song.mp3"));
    EXPECT_EQ(old == before.toStdString(), c.keepsName);
    if (*c.written)
        EXPECT_NEAR(ToneOf(Work(c.written)), 440, 13) << c.written;
    else
        EXPECT_FALSE(FileExists(Work("song (1).mp3")));
    EXPECT_TRUE(window->Jobs().JobAt(0)->text(ProgressColumn).startsWith(QLatin1String(c.progress)))
        << window->Jobs().JobAt(0)->text(ProgressColumn).toStdString();
    EXPECT_TRUE(FileExists(Work("song.wav")));
    const auto* summary = window->findChild<SummaryLine*>(QStringLiteral("SummaryLine"));
    EXPECT_EQ(summary->Text().contains(QStringLiteral("(1 skipped: the MP3 exists)")), !*c.written)
        << summary->Text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stored, ExistingMp3,
    ::testing::Values(ExistingCase{"0", "100", false, "song.mp3"}, // overwrite, as designed
                      ExistingCase{"1", "skipped", true, ""},
                      ExistingCase{"2", "100", true, "song (1).mp3"}),
    [](const auto& info) { return std::string("Existing") + info.param.stored; });

// A cut FLAC's read error, raised inside the encode loop, ended the whole
// one-at-a-time run although outcomes were shown.
TEST_F(RunTest, WithOutcomesACutFlacFailsAloneAndTheRunGoesOn)
{
    WriteStore({{QStringLiteral("Outcomes"), QStringLiteral("1")}});
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string cut = Tone("cut.flac", Flac16, 44100, 2, 8.0, 550);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const std::string last = Tone("last.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    for (const std::string& source : {first, cut, last})
        window->Jobs().AddJob(Q(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_NEAR(ToneOf(Work("first.mp3")), 440, 13);
    EXPECT_NEAR(ToneOf(Work("last.mp3")), 660, 13);
    EXPECT_FALSE(FileExists(Work("cut.mp3")));
    EXPECT_TRUE(RowNamed(*window, QStringLiteral("cut.flac"))->text(ProgressColumn).startsWith(QStringLiteral("failed: ")))
        << RowNamed(*window, QStringLiteral("cut.flac"))->text(ProgressColumn).toStdString();
    EXPECT_TRUE(questions.empty()) << questions.size();
    const auto* summary = window->findChild<SummaryLine*>(QStringLiteral("SummaryLine"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->Text().startsWith(QStringLiteral("2 encoded, 1 failed, 0 stopped"))) << summary->Text().toStdString();
    EXPECT_FALSE(LogText().isEmpty()) << "the designed record of the read error";
}

// One entry turns on every option beyond the design, the other turns them
// off again; each is stored, as any choice of the user.
TEST_F(RunTest, ModernAndDesignedDefaults)
{
    const auto value = [](TZOTAMain& window, const char* menu) {
        return window.findChild<ChoiceMenu*>(QLatin1String(menu))->Value();
    };
    const auto checked = [](TZOTAMain& window, const char* name) {
        return window.findChild<QAction*>(QLatin1String(name))->isChecked();
    };
    // Modern first, then Designed in a window that read the Modern ones back.
    const struct {
        const char* entry;
        bool on;
        int replayGain;
        int existing;
    } steps[] = {{"ModernDefaults", true, 2, 1}, {"DesignedDefaults", false, 0, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.entry);
        {
            auto window = OpenRecordingWindow();
            EXPECT_EQ(value(*window, "ReplayGain"), step.on ? 0 : 2) << "as stored before";
            window->findChild<QAction*>(QLatin1String(step.entry))->trigger();
            for (const char* option : {"RowOutcomes", "AllAudioFormats", "FitColumns", "VerifyMp3"})
                EXPECT_EQ(checked(*window, option), step.on) << option;
            EXPECT_EQ(value(*window, "ReplayGain"), step.replayGain);
            EXPECT_EQ(value(*window, "Existing"), step.existing);
        }
        EXPECT_EQ(StoredValue(QStringLiteral("ReplayGain")), QString::number(step.replayGain));
        EXPECT_EQ(StoredValue(QStringLiteral("Existing")), QString::number(step.existing));
        EXPECT_EQ(StoredValue(QStringLiteral("Outcomes")), QString::number(step.on ? 1 : 0));
        EXPECT_EQ(StoredValue(QStringLiteral("Verify")), QString::number(step.on ? 1 : 0));
        if (FilesAtOnceMenu::Most() > 1) { // one core: files at once stays its default, unstored
            EXPECT_EQ(StoredValue(QStringLiteral("Parallel")),
                      QString::number(step.on ? FilesAtOnceMenu::Most() : 1));
        }
        EXPECT_EQ(StoredValue(QStringLiteral("Notify")), QStringLiteral("<missing>")) << "not chosen";
    }
}

// The windowless start takes the stored Options as the window does: a name
// from tags, and an MP3 already under that name kept beside the new one.
TEST_F(RunTest, TheWindowlessStartTakesTheStoredOptions)
{
    WriteStore({{QStringLiteral("NameTemplate"), QStringLiteral("{artist}/{title}")},
                {QStringLiteral("Existing"), QStringLiteral("2")}});
    const std::string tagged = Tone("a.flac", Flac16, 44100, 2, 1.0, 440);
    Tag(tagged, {{"ARTIST", "Band"}, {"TITLE", "One"}});
    fs::create_directories(Work("Band"));
    const std::string kept = "an MP3 the user keeps";
    WriteFile(Work("Band/One.mp3"), QByteArray::fromStdString(kept));
    QProcess program;
    ASSERT_TRUE(RunProgram(tagged, program)) << "the program did not end after its automatic run";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(zota::test::FileContents(Work("Band/One.mp3")), kept);
    EXPECT_NEAR(ToneOf(Work("Band/One (1).mp3")), 440, 13);
}

// What holds the name is no finished MP3 to skip (a folder), or the next free
// name is taken by something else (a dangling link): neither is touched.
TEST_F(RunTest, ExistingOptionsLeaveWhatHoldsTheNameAsItIs)
{
    const std::string source = Tone("song.wav", Wav16, 44100, 2, 1.0, 440);
    {
        WriteStore({{QStringLiteral("Existing"), QStringLiteral("1")}, {QStringLiteral("Outcomes"), QStringLiteral("1")}});
        fs::create_directory(Work("song.mp3"));
        auto window = OpenRecordingWindow();
        window->Jobs().AddJob(Q(source), QStringLiteral("44100"));
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        EXPECT_TRUE(fs::is_directory(Work("song.mp3")));
        EXPECT_TRUE(window->Jobs().JobAt(0)->text(ProgressColumn).startsWith(QStringLiteral("failed: ")))
            << window->Jobs().JobAt(0)->text(ProgressColumn).toStdString();
        fs::remove(Work("song.mp3"));
    }
    {
        WriteStore({{QStringLiteral("Existing"), QStringLiteral("2")}});
        WriteFile(Work("song.mp3"), {});
        fs::create_symlink(Work("nowhere"), Work("song (1).mp3"));
        auto window = OpenRecordingWindow();
        window->Jobs().AddJob(Q(source), QStringLiteral("44100"));
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        EXPECT_TRUE(fs::is_symlink(Work("song (1).mp3")));
        EXPECT_FALSE(fs::exists(Work("nowhere")));
        EXPECT_EQ(fs::file_size(Work("song.mp3")), 0u);
        EXPECT_NEAR(ToneOf(Work("song (2).mp3")), 440, 13);
    }
}
