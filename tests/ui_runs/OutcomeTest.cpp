// What a run leaves on each row and at the bottom of the window: the outcome
// texts and tooltips, completed rows passed over by the next run, and the
// summary line with the run's failures from the exception log.
#include "RunFixture.h"

#include "JobItem.h"
#include "run/RowOutcome.h"
#include "run/SummaryLine.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QTreeWidget>

#include <sndfile.h>

#include <set>

namespace {

// Most tests here follow one path: write sources into the test's work folder, open a recording
// window, add them as jobs, call EncodeActionExecute and wait for the run to end before reading
// row texts, tooltips, the summary line or the finished MP3. The window's shown list gathers the
// progress steps and has to be cleared between runs when a test asks what the latest run did. An
// onProgress callback lets a test act in the middle of a run, for instance to stop it. The MP3s
// are judged by the pitch heard in them, so each source gets a tone that tells it apart.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// An existing file is overwritten from the start, and the bytes are on disk on return because the
// QFile closes as it goes out of scope. A failed open marks the test as failed but leaves only
// this helper, so the caller runs on.
void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Triggering flips the option, so it must be off beforehand: a window that started with it on
// would end up unchecked and fail the last assertion.
void ShowOutcomes(TZOTAMain& window)
{
    auto* option = window.findChild<QAction*>(QStringLiteral("RowOutcomes"));
    ASSERT_NE(option, nullptr);
    option->trigger();
    ASSERT_TRUE(option->isChecked());
}

// The pointer belongs to the window and must not be used after it is gone. It is null when no
// child has this type and object name.
SummaryLine* SummaryOf(const TZOTAMain& window)
{
    return window.findChild<SummaryLine*>(QStringLiteral("SummaryLine"));
}

// One reason as the engine words it, and what must be left once the row's own source and output
// paths are taken out.
struct ReasonCase {
    const char* reason;
    const char* shortReason;
};

// The source and output paths are the same for every case, so a case varies only in how its reason
// mentions them.
class ShortReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ShortReasonTest, LeavesOutThePaths)
{
    EXPECT_EQ(ShortReason(QLatin1String(GetParam().reason), QStringLiteral("/in/a.wav"),
                          QStringLiteral("/out/a.mp3")),
              QLatin1String(GetParam().shortReason));
}

// The row's own source prefix goes, and an output path right after it becomes the word "output".
// The third reason starts with /in/b.wav, which is not this row's source, so it stays whole even
// though it names both of the row's paths. Text without a path, and empty text, pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ShortReasonTest,
    ::testing::Values(ReasonCase{"/in/a.wav: not an audio file", "not an audio file"},
                      ReasonCase{"/in/a.wav: /out/a.mp3 exists and is a folder",
                                 "output exists and is a folder"},
                      ReasonCase{"/in/b.wav: /out/a.mp3 is also the MP3 of /in/a.wav",
                                 "/in/b.wav: /out/a.mp3 is also the MP3 of /in/a.wav"},
                      ReasonCase{"something else", "something else"},
                      ReasonCase{"", ""}));

// Durations are in milliseconds and are cut down to whole seconds, not rounded: 42,999 gives 0:42.
// Hours appear only when there are some: 3,723,000 ms is 3600 + 120 + 3 seconds, so 1:02:03. A
// negative duration counts as zero.
TEST(SummaryDuration, MinutesAndHours)
{
    EXPECT_EQ(SummaryLine::Duration(0), QStringLiteral("0:00"));
    EXPECT_EQ(SummaryLine::Duration(42'999), QStringLiteral("0:42"));
    EXPECT_EQ(SummaryLine::Duration(61'000), QStringLiteral("1:01"));
    EXPECT_EQ(SummaryLine::Duration(3'723'000), QStringLiteral("1:02:03"));
    EXPECT_EQ(SummaryLine::Duration(-5), QStringLiteral("0:00"));
}

} // namespace

TEST_F(RunTest, EachRowShowsItsOutcomeWithTheFullReasonAsTooltip)
{
    const std::string good = Tone("good.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string bad = Work("bad.wav");
    WriteBytes(bad, "RIFF but not really");
    const std::string blocked = Tone("blocked.wav", Wav16, 44100, 2, 1.0, 660);
    // A folder already holding the output's name makes this file fail although its source is good.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Work("blocked.mp3"))));
    // Twenty seconds of audio leave time for the stop to arrive while this file is still being
    // encoded.
    const std::string longer = Tone("long.wav", Wav16, 44100, 2, 20.0, 880);
    const std::string never = Tone("never.wav", Wav16, 44100, 2, 1.0, 550);
    auto window = OpenRecordingWindow();
    ShowOutcomes(*window);
    // The order matters: long.wav must be at index 3 for the stop below, and never.wav must come
    // after it so that it has not begun when the run stops.
    for (const std::string& source : {good, bad, blocked, longer, never})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    // Stops the run once long.wav, index 3 counted from zero, has really advanced. This relies on
    // the step being added to shown before the callback is called.
    window->onProgress = [](TRecordingMain& w, int) {
        if (w.shown.back().itemIndex == 3 && w.shown.back().position > 0)
            w.StopEncodingExecute();
    };
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    // The progress text is compared as a prefix, so a reason may follow it. An empty tipContains
    // demands that there be no tooltip at all, as for the row that succeeded.
    const struct {
        const char* name;
        QString progress;
        QString tipContains;
    } rows[] = {
        {"good.wav", Localized(QStringLiteral("100.00%")), QString()},
        {"bad.wav", QStringLiteral("failed: "), QString::fromStdString(bad)},
        {"blocked.wav", QStringLiteral("failed: output exists and is a folder"),
         QString::fromStdString(Work("blocked.mp3"))},
        {"long.wav", QStringLiteral("stopped"), QStringLiteral("stopped")},
        {"never.wav", QStringLiteral("stopped"), QStringLiteral("not started")},
    };
    for (const auto& expected : rows) {
        SCOPED_TRACE(expected.name);
        const QTreeWidgetItem* row = RowNamed(*window, QLatin1String(expected.name));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->text(ProgressColumn).startsWith(expected.progress))
            << row->text(ProgressColumn).toStdString();
        EXPECT_EQ(row->toolTip(PathColumn), row->text(PathColumn)) << "the path stays the path's tooltip";
        // The three result columns carry the same tooltip, so the reason can be read from
        // whichever the pointer rests on.
        for (const int column : {ProgressColumn, BytesColumn, BPSColumn}) {
            if (expected.tipContains.isEmpty())
                EXPECT_TRUE(row->toolTip(column).isEmpty());
            else
                EXPECT_TRUE(row->toolTip(column).contains(expected.tipContains))
                    << row->toolTip(column).toStdString();
        }
    }
    // The prefix check above would also pass on a bare "failed: ", so the length shows that some
    // reason was added.
    EXPECT_GT(RowNamed(*window, QStringLiteral("bad.wav"))->text(ProgressColumn).size(),
              QStringLiteral("failed: ").size())
        << "a reason follows";
    const SummaryLine* summary = SummaryOf(*window);
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    // good.wav is encoded, bad.wav and blocked.wav fail, and long.wav and never.wav count as
    // stopped, the second without having started. The text ends at "0:" because the seconds vary,
    // which still requires the run to take less than a minute.
    EXPECT_TRUE(summary->Text().startsWith(QStringLiteral("1 encoded, 2 failed, 2 stopped in 0:")))
        << summary->Text().toStdString();
}

// Options > Verify each MP3: every MP3 is decoded back before it takes its
// name, and its row, its tooltip and the summary line say it was verified.
TEST_F(RunTest, VerifyOptionSaysVerifiedOnEachRowAndInTheSummary)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string second = Tone("second.wav", Wav16, 22050, 1, 0.7, 660);
    auto window = OpenRecordingWindow();
    auto* verify = window->findChild<QAction*>(QStringLiteral("VerifyMp3"));
    ASSERT_NE(verify, nullptr);
    EXPECT_FALSE(verify->isChecked()) << "off by default";
    verify->trigger();
    window->Jobs().AddJob(QString::fromStdString(first), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(second), QStringLiteral("22050"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    for (const char* name : {"first.wav", "second.wav"}) {
        SCOPED_TRACE(name);
        const QTreeWidgetItem* row = RowNamed(*window, QLatin1String(name));
        ASSERT_NE(row, nullptr);
        // The row outcomes option is not switched on here, so "verified" has to show without it,
        // in place of the percentage.
        EXPECT_EQ(row->text(ProgressColumn), QStringLiteral("verified"));
        EXPECT_EQ(row->toolTip(ProgressColumn), QStringLiteral("verified"));
    }
    // The verified count comes last, after the duration, so the end of the line is compared and
    // the varying time does not matter.
    EXPECT_TRUE(SummaryOf(*window)->Text().endsWith(QStringLiteral("; 2 verified")))
        << SummaryOf(*window)->Text().toStdString();
}

// Each step builds on the state the one before left: both rows start out completed, then one thing
// at a time is changed and only the row it concerns may be encoded again.
TEST_F(RunTest, CompletedRowsArePassedOverUntilTheirSourceOrSettingsChange)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 1.0, 660);
    auto window = OpenRecordingWindow();
    ShowOutcomes(*window);
    for (const std::string& source : {first, second})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ASSERT_FALSE(window->shown.empty());

    // Nothing to do: no run, and the line says so.
    window->shown.clear();
    window->EncodeActionExecute();
    // There is no wait before this check, because with nothing to encode the call must return
    // without having started a worker.
    EXPECT_EQ(window->Session().Worker(), nullptr);
    EXPECT_TRUE(window->shown.empty());
    EXPECT_EQ(SummaryOf(*window)->Text(), QStringLiteral("Every file in the list is already encoded"));
    EXPECT_EQ(window->Jobs().JobAt(0)->text(ProgressColumn), Localized(QStringLiteral("100.00%")));

    // A changed source and changed settings are encoded again; the rest is not.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(first)));
    // The new source has the same path but another pitch and length, so the MP3 made from it can
    // be told from the old one.
    Tone("first.wav", Wav16, 44100, 2, 2.0, 880);
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    // shown was cleared before the run that did nothing, so it holds only this run's steps. A set
    // folds the many steps of a file into one index.
    std::set<int> encoded;
    for (const ShownAtProgress& step : window->shown)
        encoded.insert(step.itemIndex);
    EXPECT_EQ(encoded, std::set<int>{0});
    // An index of 0 only says that one file ran; the 880 Hz tone shows that it was first.wav,
    // encoded from its new content.
    EXPECT_NEAR(ToneOf(Work("first.mp3")), 880, 13);
    EXPECT_TRUE(SummaryOf(*window)->Text().startsWith(QStringLiteral("1 encoded, 0 failed, 0 stopped")));

    window->shown.clear();
    // Changes the bitrate in the row's own settings while its source and MP3 stay as they were, so
    // only the settings can cause the new encode.
    static_cast<JobItem*>(RowNamed(*window, QStringLiteral("second.wav")))->Config()->dwBitrate = 64;
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ASSERT_FALSE(window->shown.empty());
    // The index counts the files of the run and not the rows of the list: second.wav is the second
    // row, yet it is 0 here because first.wav was passed over.
    EXPECT_EQ(window->shown.front().itemIndex, 0) << "the only file of this run";
    EXPECT_TRUE(SummaryOf(*window)->Text().startsWith(QStringLiteral("1 encoded")));

    // A deleted MP3 is made again, and so is one cut short in place.
    window->shown.clear();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Work("first.mp3"))));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_NEAR(ToneOf(Work("first.mp3")), 880, 13);

    window->shown.clear();
    QFile cut(QString::fromStdString(Work("first.mp3")));
    // Half of the MP3 is left under the right name, so checking only that the output exists would
    // wrongly pass this row over.
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ASSERT_FALSE(window->shown.empty());
    EXPECT_EQ(window->shown.front().itemIndex, 0);
    double seconds = 0;
    // The remaining half would still sound at 880 Hz, so the length is measured too: about 2.0
    // seconds means the file was written whole again.
    EXPECT_NEAR(ToneOf(Work("first.mp3"), &seconds), 880, 13);
    EXPECT_NEAR(seconds, 2.0, 0.05);
}

// A stopped row keeps no mark: the next run encodes it again.
TEST_F(RunTest, StoppedRowIsEncodedAgainByTheNextRun)
{
    const std::string source = Tone("long.wav", Wav16, 44100, 2, 20.0, 440);
    auto window = OpenRecordingWindow();
    ShowOutcomes(*window);
    window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    // Asks for the stop at each progress step, so the run ends early in its only file.
    window->onProgress = [](TRecordingMain& main, int) { main.StopEncodingExecute(); };
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_TRUE(SummaryOf(*window)->Text().startsWith(QStringLiteral("0 encoded, 0 failed, 1 stopped")))
        << SummaryOf(*window)->Text().toStdString();

    // Without this the second run would be stopped by the same callback.
    window->onProgress = nullptr;
    window->shown.clear();
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_FALSE(window->shown.empty());
    EXPECT_TRUE(SummaryOf(*window)->Text().startsWith(QStringLiteral("1 encoded")))
        << SummaryOf(*window)->Text().toStdString();
}

// Without the option the rows keep their designed texts: a failed row stays
// at "0%" and every row is encoded again; the reason is still the tooltip.
TEST_F(RunTest, WithoutTheOptionRowsKeepTheirDesignedTexts)
{
    const std::string good = Tone("good.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string bad = Work("bad.wav");
    WriteBytes(bad, "RIFF but not really");
    auto window = OpenRecordingWindow();
    for (const std::string& source : {good, bad})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    // The second pass is the one that shows completed rows are not passed over while the option is
    // off. Clearing shown first keeps the first run's steps from satisfying the check.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        window->shown.clear();
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        EXPECT_FALSE(window->shown.empty());
        const QTreeWidgetItem* failed = RowNamed(*window, QStringLiteral("bad.wav"));
        // The text must be exactly "0%", so the reason may appear only in the tooltip checked
        // next.
        EXPECT_EQ(failed->text(ProgressColumn), QStringLiteral("0%"));
        EXPECT_TRUE(failed->toolTip(ProgressColumn).contains(QString::fromStdString(bad)));
    }
    // Running without touching the option must not write a value for it to the settings.
    EXPECT_EQ(StoredValue(QStringLiteral("Outcomes")), QStringLiteral("<missing>"));
}

// Two runs fail on different files, so that the log holds a line from before the run whose
// failures are opened.
TEST_F(RunTest, TheFailureCountOpensTheRunsLinesOfTheLog)
{
    const std::string earlier = Work("earlier.wav");
    WriteBytes(earlier, "not audio");
    auto window = OpenRecordingWindow();
    window->Jobs().AddJob(QString::fromStdString(earlier), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    // Empties the list from the top until JobAt returns null. The list is told of the deletion
    // while the row still exists, and deleting the row then takes it out of the tree, so the next
    // JobAt(0) gives the following one.
    while (JobItem* row = window->Jobs().JobAt(0)) {
        window->Jobs().ListView1Deletion(*row);
        delete row;
    }

    const std::string bad = Work("bad.wav");
    WriteBytes(bad, "RIFF but not really");
    const std::string good = Tone("good.wav", Wav16, 44100, 1, 1.0, 440);
    window->Jobs().AddJob(QString::fromStdString(good), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(bad), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    SummaryLine* summary = SummaryOf(*window);
    EXPECT_TRUE(summary->Text().startsWith(QStringLiteral("1 encoded, 1 failed, 0 stopped")));
    // The label inside the line holds the text with its link markup, while Text() compares as
    // plain words.
    const QLabel* text = summary->findChild<QLabel*>(QStringLiteral("RunSummary"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("<a href")));
    // Emits the label's signal directly, which stands for a click on the failure count. A signal
    // is not const, hence the cast.
    emit const_cast<QLabel*>(text)->linkActivated(QStringLiteral("log"));
    const auto* log = summary->findChild<QPlainTextEdit*>(QStringLiteral("RunLog"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->toPlainText().contains(QString::fromStdString(bad))) << log->toPlainText().toStdString();
    // The earlier failure is in the same log, so its absence shows that only this run's lines are
    // picked out.
    EXPECT_FALSE(log->toPlainText().contains(QString::fromStdString(earlier))) << "an earlier run's line";

    // The next run takes the line away until it ends.
    window->Jobs().AddJob(QString::fromStdString(good), QStringLiteral("44100"));
    // The check runs inside the encode, at each progress step, since after the run the line is
    // visible again.
    window->onProgress = [summary](TRecordingMain&, int) { EXPECT_FALSE(summary->isVisible()); };
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_TRUE(summary->isVisible());
}

namespace {

// A FLAC whose title holds a byte that is not UTF-8, as some taggers write.
void BreakTitle(const std::string& flac)
{
    QFile file(QString::fromStdString(flac));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // A FLAC file opens with this four-byte marker, followed by the STREAMINFO block; the fixed
    // offsets below depend on that layout.
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    // The byte 0xFF cannot occur in UTF-8. The escape ends before the T because T is not a hex
    // digit, so the field is 15 bytes long.
    const QByteArray field("TITLE=Bad\xffTitle");
    QByteArray block;
    // Lengths inside a Vorbis comment are little-endian, unlike those in FLAC's own block headers:
    // 4 becomes 04 00 00 00.
    const auto le32 = [&block](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block.append(char(v >> (8 * i)));
    };
    // The block is built in the fixed order of a Vorbis comment: vendor length and vendor, number
    // of fields, then the field's length and the field. That makes 4 + 4 + 4 + 4 + 15 = 31 bytes.
    le32(4);
    block.append("test");
    le32(1);
    le32(uint32_t(field.size()));
    block.append(field);
    // The top bit of a block header marks the last metadata block. If STREAMINFO had it, it must
    // pass to the inserted block, or a reader would stop before the title and take the new block
    // for audio.
    const bool streamInfoLast = uint8_t(bytes[4]) & 0x80;
    bytes[4] = char(bytes[4] & 0x7F);
    QByteArray header;
    // Type 4 is a Vorbis comment, so this byte is 0x84 when the block is the last one and 0x04
    // otherwise.
    header.append(char(4 | (streamInfoLast ? 0x80 : 0)));
    // The block's length is 24 bits, high byte first: 31 is written as 00 00 1F.
    header.append(char(block.size() >> 16));
    header.append(char(block.size() >> 8));
    header.append(char(block.size()));
    // Offset 42 is just past STREAMINFO: 4 bytes of marker, 4 of block header and 34 of content.
    bytes.insert(42, header + block);
    WriteBytes(flac, bytes);
}

} // namespace

// Tags the MP3 could not hold whole were dropped in silence and the source
// deleted; the row now says what was left out, and the source stays.
TEST_F(RunTest, TagsLeftOutShowInTheRowAndKeepTheSource)
{
    const std::string flac = Tone("bad.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
    BreakTitle(flac);
    auto window = OpenRecordingWindow();
    ShowOutcomes(*window);
    auto* deleteSource = window->findChild<QAction*>(QStringLiteral("DeleteSourceAction"));
    ASSERT_NE(deleteSource, nullptr);
    // Deleting sources is switched on because the source's survival would otherwise say nothing
    // about the tags.
    deleteSource->trigger();
    window->Jobs().AddJob(QString::fromStdString(flac), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    const QTreeWidgetItem* row = RowNamed(*window, QStringLiteral("bad.flac"));
    ASSERT_NE(row, nullptr);
    // The file still counts as encoded, so the percentage comes first and a note may follow it.
    EXPECT_TRUE(row->text(ProgressColumn).startsWith(Localized(QStringLiteral("100.00%"))))
        << row->text(ProgressColumn).toStdString();
    EXPECT_TRUE(row->toolTip(ProgressColumn).contains(QStringLiteral("invalid characters in title")))
        << row->toolTip(ProgressColumn).toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(flac)));
}

// A status tip was drawn over the summary line: after Stop, or with the
// pointer resting on the toolbar as a run ended.
TEST_F(RunTest, StatusTipsNeverCoverTheSummaryLine)
{
    auto window = OpenRecordingWindow();
    auto* toolbar = Named<QToolBar>(*window, "MainToolbar");
    QAction* stop = Named<QAction>(*window, "StopEncoding");
    QAction* encode = Named<QAction>(*window, "EncodeAction");
    // The session is put through start and end directly, with no files, so the tip can be placed
    // exactly between the two.
    window->Session().SyncStart(false);
    stop->showStatusText(toolbar->widgetForAction(stop)); // the pointer on Stop
    window->Session().SyncDone();
    SummaryLine* summary = SummaryOf(*window);
    ASSERT_TRUE(summary->isVisible());
    // QStatusBar hides its ordinary widgets while a temporary message shows, so an empty message
    // is what keeps the summary readable.
    EXPECT_TRUE(summary->currentMessage().isEmpty()) << summary->currentMessage().toStdString();
    encode->showStatusText(toolbar->widgetForAction(encode));
    // A second tip goes straight to the window with its own text, so the check does not depend on
    // what the action sends.
    QStatusTipEvent tip(QStringLiteral("Encode"));
    QApplication::sendEvent(window.get(), &tip);
    EXPECT_TRUE(summary->currentMessage().isEmpty()) << summary->currentMessage().toStdString();
    EXPECT_TRUE(summary->findChild<QLabel*>(QStringLiteral("RunSummary"))->isVisible());
}

// With the outcomes shown, every failed file still asked its question, one
// modal box per file, naming neither the file nor the cause.
TEST_F(RunTest, WithOutcomesAFailedFileAsksNothingAndNeitherDoesItsOwnRaisedError)
{
    const std::string good = Tone("good.wav", Wav16, 44100, 2, 1.0, 440);
    const std::string bad = Work("bad.wav");
    WriteBytes(bad, "RIFF but not really");
    // Off first: the option, once chosen, is stored for the next window.
    for (const bool outcomes : {false, true}) {
        SCOPED_TRACE(outcomes);
        // The questions are collected by the fixture and not the window, so they would carry over
        // from the previous pass.
        questions.clear();
        auto window = OpenRecordingWindow();
        if (outcomes)
            ShowOutcomes(*window);
        window->Jobs().AddJob(QString::fromStdString(good), QStringLiteral("44100"));
        window->Jobs().AddJob(QString::fromStdString(bad), QStringLiteral("44100"));
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        // With outcomes off there must be at least one question, with them on none, so emptiness
        // has to equal the option.
        EXPECT_EQ(questions.empty(), outcomes) << questions.size();
        EXPECT_TRUE(SummaryOf(*window)->Text().startsWith(QStringLiteral("1 encoded, 1 failed, 0 stopped")))
            << SummaryOf(*window)->Text().toStdString();
        if (outcomes) {
            EXPECT_TRUE(RowNamed(*window, QStringLiteral("bad.wav"))->text(ProgressColumn).startsWith(QStringLiteral("failed: ")));
        }
        // The log names the failed file either way; the option only changes what is asked and
        // shown.
        EXPECT_TRUE(LogText().contains(QString::fromStdString(bad)));

        // An error raised in the encode (a folder two levels down cannot be
        // made) kept its question as designed; with outcomes shown it is the
        // file's own failure, on its row, and the run would go on.
        questions.clear();
        // Clears both earlier rows so that the row added next is surely at index 0, where its
        // result path is set.
        while (JobItem* row = window->Jobs().JobAt(0)) {
            window->Jobs().ListView1Deletion(*row);
            delete row;
        }
        window->Jobs().AddJob(QString::fromStdString(good), QStringLiteral("44100"));
        // Neither x nor y exists in the work folder, so the output's folder is two levels short.
        window->Jobs().JobAt(0)->setText(ResultPathColumn, QString::fromStdString(Work("x/y/good.mp3")));
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        // Exactly one question with outcomes off, since the list now holds a single file, and none
        // with them on.
        ASSERT_EQ(questions.size(), outcomes ? 0u : 1u);
        EXPECT_NE(LogText().indexOf(QStringLiteral("Exception info")), -1);
        if (outcomes) {
            EXPECT_TRUE(window->Jobs().JobAt(0)->text(ProgressColumn).startsWith(QStringLiteral("failed: ")));
        }
    }
}
