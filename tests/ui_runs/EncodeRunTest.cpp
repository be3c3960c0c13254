// Runs through the window: what each file becomes, what the window shows
// meanwhile and afterwards, stop, delete-source, sorting and a failing step.
#include "RunFixture.h"

#include "EncodedAudio.h"
#include "Exception.h"
#include "JobItem.h"
#include "encoder/source/SourceFacts.h"
#include "VersionText.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QTreeWidget>

#include <sndfile.h>

namespace {

// libsndfile's format word: the container and the sample type joined by OR.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The window's caption at rest. While a run shows its progress, the percentage is appended to it.
QString Caption()
{
    return QStringLiteral("TQ MP3 Encoder v") + QString::fromStdString(ProgramVersion);
}

// The path where the run is expected to write a source's MP3. The cut is at the last dot, so
// "a.b.wav" gives "a.b.mp3".
QString Mp3(const std::string& source)
{
    QString path = QString::fromStdString(source);
    return path.left(path.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".mp3");
}

// The state outside a run: the actions that prepare or start one are enabled, and stopping is not.
void ExpectActionsRestored(const TZOTAMain& window)
{
    for (const char* name : {"AddFiles", "EncodeAction", "EncoderOptions", "DeleteSourceAction", "DeleteItemAction"})
        EXPECT_TRUE(Named<QAction>(window, name)->isEnabled()) << name;
    EXPECT_FALSE(Named<QAction>(window, "StopEncoding")->isEnabled());
}

// The bytes column reads done/total, as in "176400/176400". An empty text splits into one part, so
// the size check comes before the indexing. A failed ASSERT leaves this helper but not the test
// that called it.
void ExpectComplete(const QTreeWidgetItem* row)
{
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(ProgressColumn), Localized(QStringLiteral("100.00%")));
    const QStringList bytes = row->text(BytesColumn).split(QLatin1Char('/'));
    ASSERT_EQ(bytes.size(), 2) << row->text(BytesColumn).toStdString();
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_GT(bytes[0].toLongLong(), 0);
}

} // namespace

TEST_F(RunTest, MixedListEncodesEachReadableFileAndShowsTheRun)
{
    // The rate is the text given to the row, the frequency is the tone to be found again in the
    // MP3.
    struct Source {
        std::string path;
        QString rate;
        double frequency;
    };
    std::vector<Source> sources = {
        {Tone("wave.wav", Wav16, 44100, 2, 1.0, 440), "44100", 440},
        {Tone("aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, 1.0, 660), "44100", 660},
        {Tone("flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.0, 880), "48000", 880},
    };
    // An empty path means there is no WMA sample to use, and the list then goes without it.
    if (const std::string wma = WmaCopy("v2_stereo_44100.wma"); !wma.empty())
        sources.push_back({wma, "44100", 440});
    // Named like a sound file but holding plain text, so that it fails when it is opened and not
    // by its name.
    const std::string notAudio = Work("notes.wav");
    {
        QFile file(QString::fromStdString(notAudio));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a sound\n");
    }

    auto window = OpenRecordingWindow();
    for (const Source& source : sources)
        window->Jobs().AddJob(QString::fromStdString(source.path), source.rate);
    window->Jobs().AddJob(QString::fromStdString(Work("missing.wav")), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(notAudio), QStringLiteral("0"));

    window->EncodeActionExecute();
    // Two rows beyond the good sources were added. One of them, the missing file's, must be gone
    // by the time the start returns, and the unreadable one stays to be tried.
    EXPECT_EQ(window->Jobs().JobCount(), static_cast<int>(sources.size()) + 1) << "the missing file stays";
    EXPECT_EQ(RowNamed(*window, QStringLiteral("missing.wav")), nullptr);
    EXPECT_TRUE(LogText().contains(QStringLiteral("EncodeExecuteAction: ")));
    ASSERT_TRUE(WaitForRunEnd(*window));

    for (const Source& source : sources) {
        SCOPED_TRACE(source.path);
        // Three percent leaves room for the measurement, about 13 Hz at 440, and still keeps the
        // tones of the list apart.
        EXPECT_NEAR(ToneOf(Mp3(source.path).toStdString()), source.frequency,
                    source.frequency * 0.03);
        ExpectComplete(RowNamed(*window, QFileInfo(QString::fromStdString(source.path)).fileName()));
    }
    const QTreeWidgetItem* bad = RowNamed(*window, QStringLiteral("notes.wav"));
    ASSERT_NE(bad, nullptr);
    // The row of an unreadable file keeps its starting texts: "0%" without decimals, and no byte
    // counts.
    EXPECT_EQ(bad->text(ProgressColumn), QStringLiteral("0%"));
    EXPECT_EQ(bad->text(BytesColumn), QString());

    ASSERT_FALSE(window->shown.empty());
    // The caption is escaped so that dots in the version match literally. \D stands for the
    // decimal separator, which follows the locale: "50.00%" or "50,00%".
    const QRegularExpression captionDuring(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(Caption()) + QStringLiteral(" \\d{1,3}\\D\\d\\d% done")));
    const QRegularExpression titleDuring(
        QRegularExpression::anchoredPattern(QStringLiteral("ZOTA \\d{1,3}\\D\\d\\d% done")));
    // A step may show a caption without a percentage, but at least one has to show it, and the
    // application title must then carry one too.
    bool percentShown = false;
    for (const ShownAtProgress& step : window->shown) {
        EXPECT_FALSE(step.encodeEnabled);
        EXPECT_TRUE(step.stopEnabled);
        EXPECT_TRUE(step.statisticsVisible);
        if (captionDuring.match(step.caption).hasMatch()) {
            percentShown = true;
            EXPECT_TRUE(titleDuring.match(step.title).hasMatch()) << step.title.toStdString();
        }
    }
    EXPECT_TRUE(percentShown);

    // With the run over, caption, title and icon text are back at rest and the status panel has
    // taken the place of the statistics.
    EXPECT_EQ(window->windowTitle(), Caption());
    EXPECT_EQ(TZOTAMain::ApplicationTitle(), QStringLiteral("ZOTA"));
    EXPECT_EQ(window->windowIconText(), QStringLiteral("ZOTA"));
    EXPECT_FALSE(Named<QFrame>(*window, "StatisticsPanel")->isVisible());
    EXPECT_TRUE(Named<QFrame>(*window, "StatusPanel")->isVisible());
    // The speed stays readable after the run. Its number depends on the machine, so just the text
    // around it is compared.
    EXPECT_TRUE(Named<QLabel>(*window, "SpeedLabel")->text().startsWith(QStringLiteral("Speed: ")));
    EXPECT_TRUE(Named<QLabel>(*window, "SpeedLabel")->text().endsWith(QStringLiteral("Kb/s")));
    ExpectActionsRestored(*window);
}

TEST_F(RunTest, EmptyListStartsAndEndsARun)
{
    auto window = OpenRecordingWindow();
    window->EncodeActionExecute();
    // A worker is created even with nothing to do, so the run ends by the same path as a full one.
    EXPECT_NE(window->Session().Worker(), nullptr);
    ASSERT_TRUE(WaitForRunEnd(*window));
    // Without a file there is no progress step, so the window recorded nothing in between.
    EXPECT_TRUE(window->shown.empty());
    EXPECT_EQ(window->windowTitle(), Caption());
    EXPECT_FALSE(Named<QFrame>(*window, "StatisticsPanel")->isVisible());
    ExpectActionsRestored(*window);
}

// Between the start and the worker's first step the action is still enabled.
TEST_F(RunTest, SecondStartBeforeTheFirstStepIsIgnored)
{
    const std::string source = Tone("tone.wav", Wav16, 44100, 2, 1.0, 440);
    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    EncodeRun* const first = window->Session().Worker();
    ASSERT_NE(first, nullptr);
    // Goes through the action as a click would, instead of calling the window's method directly.
    Named<QAction>(*window, "EncodeAction")->trigger();
    // The same pointer shows that the running worker was not replaced.
    EXPECT_EQ(window->Session().Worker(), first);
    ASSERT_TRUE(WaitForRunEnd(*window));
    // One second of sound gives a single step here; a second run over the same row would have
    // added its own.
    EXPECT_EQ(window->shown.size(), 1u);
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ProgressColumn), Localized(QStringLiteral("100.00%")));
}

TEST_F(RunTest, StopEndsTheRunWithAShorterMp3AndKeepsTheSource)
{
    // Ten seconds are long enough for the stop at step 1 to fall in the middle of this file, with
    // the next one still waiting.
    const std::string longer = Tone("long.wav", Wav16, 44100, 2, 10.0, 440);
    const std::string next = Tone("next.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    // Deleting is turned on so that the sources found afterwards prove something: a stopped file
    // does not count as encoded.
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    ASSERT_TRUE(window->Session().DeleteSource());
    window->onProgress = [](TRecordingMain& w, int step) {
        if (step == 1)
            w.StopEncodingExecute();
    };
    window->Jobs().AddJob(QString::fromStdString(longer), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(next), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    double seconds = 0;
    EXPECT_NEAR(ToneOf(Mp3(longer).toStdString(), &seconds), 440, 13);
    // The bounds show that sound was written before the stop and that the rest of the ten seconds
    // was not.
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 9.0);
    EXPECT_TRUE(FileExists(longer));
    EXPECT_TRUE(FileExists(next));
    EXPECT_FALSE(FileExists(Mp3(next).toStdString()));
    // The row keeps the progress it had reached and is not rounded up to complete.
    EXPECT_NE(RowNamed(*window, QStringLiteral("long.wav"))->text(ProgressColumn),
              Localized(QStringLiteral("100.00%")));
    ExpectActionsRestored(*window);
}

TEST_F(RunTest, DeleteSourceRemovesOnlyCompletelyEncodedSources)
{
    const std::string wav = Tone("tone.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string wma = WmaCopy("v1_stereo_44100.wma");
    // Starts with the letters of a WAV header but has no valid one, so it cannot be encoded and
    // must survive.
    const std::string bad = Work("bad.wav");
    {
        QFile file(QString::fromStdString(bad));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF but not really");
    }
    auto window = OpenRecordingWindow();
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    window->Jobs().AddJob(QString::fromStdString(wav), QStringLiteral("44100"));
    if (!wma.empty())
        window->Jobs().AddJob(QString::fromStdString(wma), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(bad), QStringLiteral("0"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_FALSE(FileExists(wav));
    // The source is gone, so the MP3 has to be there with a tone in it, or the sound would be
    // lost.
    EXPECT_GT(ToneOf(Mp3(wav).toStdString()), 0.0);
    if (!wma.empty()) {
        EXPECT_FALSE(FileExists(wma));
        EXPECT_GT(ToneOf(Mp3(wma).toStdString()), 0.0);
    }
    EXPECT_TRUE(FileExists(bad));
}

// Every failed file is reported by name and the run goes on; a clash is not
// encoded; nothing that existed is lost. Before, two sources with one MP3 path
// overwrote each other, a corrupt source truncated the MP3 already there, and
// a source queued twice was deleted after its first encode.
TEST_F(RunTest, FailuresAndClashesAreReportedAndLoseNothing)
{
    // This and the next source both lead to a.mp3. Their tones differ, so the MP3 tells which of
    // them was written.
    const std::string first = Tone("a.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string second = Tone("a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 880);
    const std::string twice = Tone("twice.wav", Wav16, 44100, 2, 1.0, 660);
    const std::string corrupt = Work("song.wav");
    // The MP3 already at the place where the corrupt song.wav would put its own.
    const std::string earlier = Work("song.mp3");
    {
        QFile file(QString::fromStdString(corrupt));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF but not really");
        QFile mp3(QString::fromStdString(earlier));
        ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
        mp3.write("an earlier MP3");
    }
    auto window = OpenRecordingWindow();
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    for (const std::string& source : {first, second, twice, twice, corrupt})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    const QString log = LogText();
    // The report names the refused source and also the one that holds the MP3 path, so the user
    // can tell what clashed.
    EXPECT_TRUE(log.contains(QString::fromStdString(second + ": not encoded")) &&
                log.contains(QString::fromStdString(first)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString(corrupt + ": "))) << log.toStdString();
    // 440 and not 880: the source that comes first in the list gets the path.
    EXPECT_NEAR(ToneOf(Work("a.mp3")), 440, 13);
    // The first source was encoded completely and is deleted; the second was refused and has to
    // stay.
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_NEAR(ToneOf(Work("twice.mp3")), 660, 13);
    EXPECT_TRUE(FileExists(twice)) << "a source queued twice is never deleted";
    EXPECT_TRUE(FileExists(corrupt));
    QFile mp3(QString::fromStdString(earlier));
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    // Compared byte for byte: a failed encode must not even shorten the file that was there.
    EXPECT_EQ(mp3.readAll(), QByteArray("an earlier MP3"));
    // Hidden files are listed too, since a name that starts with a dot would otherwise not show
    // up. No file with ".zota-" in its name may be left behind.
    const QStringList left = QDir(QString::fromStdString(Work(""))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.filter(QStringLiteral(".zota-")).isEmpty()) << left.join(u' ').toStdString();
}

// Rows are addressed by identity: a sort in the middle of a run moves them.
TEST_F(RunTest, SortingDuringARunKeepsProgressOnItsOwnRow)
{
    // Added first although its name sorts last, so the sort during the run has to exchange the two
    // rows.
    const std::string b = Tone("b.wav", Wav16, 44100, 2, 1.5, 440);
    const std::string a = Tone("a.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    window->onProgress = [](TRecordingMain& w, int step) {
        // Sorts at one step, while b.wav is the file being encoded or has just been.
        if (step == 1)
            w.Jobs().ListView1ColumnClick(NameColumn);
    };
    window->Jobs().AddJob(QString::fromStdString(b), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(a), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    // Row 0 held b.wav at the start, so this proves that the sort took place.
    ASSERT_EQ(window->Jobs().JobAt(0)->text(NameColumn), QStringLiteral("a.wav"));
    // The lengths differ so that exchanged rows would show. One second is 44100 frames of 2
    // channels with 2 bytes each, 176400 bytes; the 1.5 seconds of b.wav make 264600.
    EXPECT_EQ(RowNamed(*window, QStringLiteral("a.wav"))->text(BytesColumn),
              QStringLiteral("176400/176400"));
    EXPECT_EQ(RowNamed(*window, QStringLiteral("b.wav"))->text(BytesColumn),
              QStringLiteral("264600/264600"));
}

TEST_F(RunTest, ExceptionInAProgressStepEndsTheRunWithAReport)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    // The hook would throw at each step, so a run that went on would ask more than once.
    window->onProgress = [](TRecordingMain&, int) { throw Exception("progress step failed"); };
    window->Jobs().AddJob(QString::fromStdString(first), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(second), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_TRUE(LogText().contains(QStringLiteral("progress step failed")));
    EXPECT_EQ(questions.size(), 1u);
    // The failure ends the whole run and not just the current file: the second source is never
    // encoded.
    EXPECT_FALSE(FileExists(Mp3(second).toStdString()));
    EXPECT_EQ(window->windowTitle(), Caption());
    ExpectActionsRestored(*window);
}

// The sample rate handed to the encoder comes from the row's BPS text.
struct RateCase {
    const char* name;
    const char* bps;
    int mp3Rate;      // 0: the encoder refuses, nothing is written
    double frequency; // the 440 Hz source played at that rate
    // GoogleTest finds this by argument lookup and prints the case's name in place of its raw
    // bytes.
    friend void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }
};

// RunTest is already a test fixture, so the parameter comes from the interface class;
// TestWithParam would bring in a second ::testing::Test base.
class RunRateTest : public RunTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RunRateTest, BpsTextGivesTheEncoderItsRate)
{
    const RateCase& c = GetParam();
    const std::string source = Tone("tone.wav", Wav16, 44100, 2, 1.0, 440);
    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(QString::fromStdString(source), QString::fromLatin1(c.bps));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    int rate = 0;
    // A tone of 0 stands for no MP3 to measure, which is what the refused case expects.
    const double tone = ToneOf(Mp3(source).toStdString(), nullptr, &rate);
    if (c.mp3Rate == 0) {
        EXPECT_EQ(tone, 0.0);
        // The refused row stays at its starting text, and its source is kept.
        EXPECT_EQ(window->Jobs().JobAt(0)->text(ProgressColumn), QStringLiteral("0%"));
        EXPECT_TRUE(FileExists(source));
        return;
    }
    EXPECT_EQ(rate, c.mp3Rate);
    EXPECT_NEAR(tone, c.frequency, c.frequency * 0.03);
}

// Text that is no number falls back to 44100, while a written "0" is passed on and refused. At
// 22050 the same samples play at half speed, so 440 Hz becomes 440 * 22050 / 44100 = 220 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, RunRateTest,
                         ::testing::Values(RateCase{"NotANumber", "abc", 44100, 440},
                                           RateCase{"Half", "22050", 22050, 220},
                                           RateCase{"Zero", "0", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a music library holds beyond libsndfile's formats (AAC and ALAC in
// MP4, WavPack, FLAC in Matroska, AC-3) is read through FFmpeg on the same run.
TEST_F(RunTest, LibraryFormatsEncodeToTheirToneAndLength)
{
    // The fixture's name is the key to its codec, rate and file extension.
    struct Source {
        const char* fixture;
        double frequency;
    };
    // Each format has a tone of its own, so an MP3 made from the wrong source would be noticed.
    const std::vector<Source> kinds = {
        {"AacM4a", 440}, {"AlacM4a", 550}, {"WavPack", 660}, {"FlacMka", 770}, {"Ac3", 880}};
    auto window = OpenRecordingWindow();
    std::vector<std::string> paths;
    for (const Source& kind : kinds) {
        const zota::test::EncodedFixture& fixture = zota::test::EncodedFixtureNamed(kind.fixture);
        const std::string path = Work(std::string(kind.fixture) + "." + fixture.extension);
        const zota::test::EncodeOutcome written =
            zota::test::WriteEncodedAudio(path, fixture.kind, 1.0, kind.frequency);
        // A fixture that could not be written stops the test here, with the writer's error, before
        // it can look like a failed encode.
        ASSERT_TRUE(written) << kind.fixture << ": " << written.error;
        // The row gets the rate the fixture was written with; another one would shift the tone and
        // the length.
        window->Jobs().AddJob(QString::fromStdString(path),
                              QString::number(fixture.kind.rate));
        paths.push_back(path);
    }

    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    // The paths were collected in the order of the kinds, so one index serves both lists.
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].fixture);
        double seconds = 0;
        EXPECT_NEAR(ToneOf(Mp3(paths[i]).toStdString(), &seconds), kinds[i].frequency,
                    kinds[i].frequency * 0.03);
        // Within one MP3 frame and the lossy codecs' own edges.
        EXPECT_NEAR(seconds, 1.0, 0.06);
        ExpectComplete(RowNamed(*window, QFileInfo(QString::fromStdString(paths[i])).fileName()));
    }
}

// The facts a row keeps from its adding can go stale: the encode must read
// the file as it is when its turn comes, never as it was probed.
TEST_F(RunTest, SourceReplacedAfterAddingIsEncodedAsItIsNow)
{
    const std::string source = Tone("changed.wav", Wav16, 44100, 2, 0.5, 440);
    auto window = OpenRecordingWindow();
    // This row is added with the facts read from the file and not with a rate text; they describe
    // half a second of 440 Hz.
    window->Jobs().AddJob(QString::fromStdString(source),
                          DescribeSource(source, SourceDetail::WithSize));
    // Tone returns the path it wrote, so equal paths prove that the file behind the row was
    // replaced and not a second one made.
    ASSERT_EQ(Tone("changed.wav", Wav16, 44100, 2, 1.5, 660), source);

    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    double seconds = 0;
    EXPECT_NEAR(ToneOf(Mp3(source).toStdString(), &seconds), 660, 660 * 0.03);
    // The old length was 0.5 seconds, far outside this tolerance, so an encode that trusted the
    // stored size would fail here.
    EXPECT_NEAR(seconds, 1.5, 0.1);
}
