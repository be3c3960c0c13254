// Files at once: several workers over one queue, their rows, their shared
// figures, one question at a time, stop, and what they write and delete.
#include "RunFixture.h"

#include "Debug.h"
#include "FileSizeCap.h"
#include "GuiQuestion.h"
#include "JobItem.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <sndfile.h>

#include <map>
#include <set>

namespace {

// Drives the encoder's window with two files encoding at once and judges the run by what it
// leaves: row texts, captions, questions asked and files in the work folder. The encoding tests
// share one path: make sources, open a window set to two, queue rows, start, wait for the end or
// break in midway, then look at the files. Progress steps recorded in the window's shown list tell
// which rows were running, so the order of queueing matters: itemIndex is compared with it. Where
// two files at once cannot be chosen, the tests that need it skip.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Cuts at the last dot, so a.wav and a.flac both give a.mp3, which the clash test relies on. The
// file name must have a dot: without one, a dot in a folder name would be taken instead.
std::string Mp3Of(const std::string& source)
{
    return source.substr(0, source.rfind('.')) + ".mp3";
}

// A file that cannot be opened reads as empty, so two missing files compare equal. Callers
// comparing two outputs first make sure that one of them really holds something.
QByteArray Contents(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper; the calling test records the failure and runs on. The
// bytes are flushed and the file closed when QFile goes out of scope.
void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The hidden filter is needed because names starting with a dot are left out of a plain listing.
QStringList TemporaryFiles(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::Files | QDir::Hidden)
        .filter(QStringLiteral(".zota-"));
}

} // namespace

class ParallelRunTest : public RunTest {
protected:
    // Files at once as the Options menu sets it; false when this machine
    // offers fewer choices.
    static bool ChooseFilesAtOnce(TZOTAMain& window, int files)
    {
        // The action is found by object name: files = 2 looks for FilesAtOnce2.
        auto* choice = window.findChild<QAction*>(QStringLiteral("FilesAtOnce%1").arg(files));
        if (!choice)
            return false;
        // Triggering takes the same route as a click in the menu; the check mark read afterwards
        // shows whether the choice was taken.
        choice->trigger();
        return choice->isChecked();
    }

    // Returns null when two files at once cannot be set. The skip is left to the caller, since
    // GTEST_SKIP returns only from the function it stands in and this one has to return a value.
    std::unique_ptr<TRecordingMain> ParallelWindow()
    {
        auto window = OpenRecordingWindow();
        if (!ChooseFilesAtOnce(*window, 2))
            return nullptr;
        return window;
    }
};

// The first two windows live in their own blocks so that they are destroyed before the store is
// read; a value written only on closing is then seen too.
TEST_F(ParallelRunTest, TheChoiceIsStoredAndOneIsTheDefault)
{
    {
        auto window = OpenWindow();
        auto* one = window->findChild<QAction*>(QStringLiteral("FilesAtOnce1"));
        ASSERT_NE(one, nullptr);
        EXPECT_TRUE(one->isChecked());
    }
    EXPECT_EQ(StoredValue(QStringLiteral("Parallel")), QStringLiteral("<missing>"))
        << "not written untouched";
    {
        auto window = OpenWindow();
        if (!ChooseFilesAtOnce(*window, 2))
            GTEST_SKIP() << "one core";
    }
    EXPECT_EQ(StoredValue(QStringLiteral("Parallel")), QStringLiteral("2"));
    auto window = OpenWindow();
    // The action must exist here: had it been missing, the block above would have skipped the
    // test.
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("FilesAtOnce2"))->isChecked());
}

// Takes zero, a negative, a huge number and a word. Exactly one choice must end up checked for
// each, but which one is left open, as the number of choices depends on the machine.
TEST_F(ParallelRunTest, StoredValuesBeyondTheCoresAreClamped)
{
    for (const char* stored : {"0", "-5", "100000", "abc"}) {
        SCOPED_TRACE(stored);
        // The store is written before the window opens, so that the window starts from the odd
        // value.
        WriteStore({{QStringLiteral("Parallel"), QLatin1String(stored)}});
        auto window = OpenWindow();
        const auto choices = window->findChildren<QAction*>();
        int checked = 0;
        for (const QAction* choice : choices) {
            if (choice->objectName().startsWith(QLatin1String("FilesAtOnce")) && choice->isChecked())
                ++checked;
        }
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(ParallelRunTest, TwoFilesAtOnceBothProgressAndMatchAOneAtATimeRun)
{
    // Two long files keep two workers busy together; the short third one has to wait for a free
    // worker.
    const std::vector<std::string> sources = {Tone("a.wav", Wav16, 44100, 2, 20.0, 440),
                                              Tone("b.wav", Wav16, 44100, 2, 20.0, 660),
                                              Tone("c.wav", Wav16, 44100, 1, 2.0, 880)};
    std::map<std::string, QByteArray> oneAtATime;
    {
        // No choice is made in this window, so it runs with the default of one file at a time and
        // gives the reference bytes.
        auto window = OpenRecordingWindow();
        for (const std::string& source : sources)
            window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
        for (const std::string& source : sources) {
            oneAtATime[source] = Contents(Mp3Of(source));
            ASSERT_FALSE(oneAtATime[source].isEmpty());
            // The reference MP3 is removed so that the second run must write its own; a leftover
            // would match itself.
            ASSERT_TRUE(QFile::remove(QString::fromStdString(Mp3Of(source))));
        }
    }

    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    for (const std::string& source : sources)
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    // Both first files reported a part of themselves before either was through.
    std::set<int> partly;
    bool overlapped = false;
    // Steps of row 0 at 10 of 100 and then row 1 at 5 of 100 put both in the set and make
    // overlapped true. Had row 0 reached 100 of 100 first, the loop would end with it false. The
    // check on total keeps a step of 0 of 0 from counting as a finished file.
    for (const ShownAtProgress& step : window->shown) {
        if (step.position > 0 && step.position < step.total)
            partly.insert(step.itemIndex);
        if (step.position >= step.total && step.total > 0)
            break;
        overlapped = partly.count(0) && partly.count(1);
    }
    EXPECT_TRUE(overlapped);
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        EXPECT_EQ(window->Jobs().JobAt(static_cast<int>(i))->text(ProgressColumn),
                  Localized(QStringLiteral("100.00%")));
        // Byte equality shows that encodes running side by side do not disturb one another's
        // output.
        EXPECT_EQ(Contents(Mp3Of(sources[i])), oneAtATime[sources[i]]);
    }
    // The run's figures count every running file: the last title says 100%.
    ASSERT_FALSE(window->shown.empty());
    EXPECT_TRUE(window->shown.back().caption.contains(Localized(QStringLiteral("100.00%"))))
        << window->shown.back().caption.toStdString();
    EXPECT_TRUE(Named<QAction>(*window, "EncodeAction")->isEnabled());
    EXPECT_FALSE(Named<QAction>(*window, "StopEncoding")->isEnabled());
}

// Two failing files among good ones: their questions come one after the
// other, and while one is open the other workers hand nothing over.
TEST_F(ParallelRunTest, AFailingFileAsksOneQuestionAtATimeWhileTheOthersWait)
{
    const std::string good = Tone("good.wav", Wav16, 44100, 2, 8.0, 440);
    const std::string bad = Work("bad.wav");
    const std::string worse = Work("worse.wav");
    WriteBytes(bad, "RIFF but not really");
    WriteBytes(worse, "not audio at all");
    const std::string after = Tone("after.wav", Wav16, 44100, 2, 1.0, 660);
    InstallGuiQuestionHandler();

    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    // The good file first, so that it runs while the bad ones ask.
    window->Jobs().AddJob(QString::fromStdString(good), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(bad), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(worse), QStringLiteral("44100"));
    window->Jobs().AddJob(QString::fromStdString(after), QStringLiteral("44100"));

    int boxes = 0;
    // The highest number of question boxes seen visible in one tick; two at once would make it 2.
    int mostOpen = 0;
    std::vector<size_t> stepsWhileOpen;
    QTimer answerer;
    answerer.setInterval(20);
    // The timer fires from the event loop, which keeps turning while a question box is open, so
    // the box can be answered from inside the run. The captured locals are declared before the
    // timer and so outlive it.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        int open = 0;
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Hidden top-level widgets are listed as well, hence the visibility check.
            if (widget->objectName() == QLatin1String("QuestionBox") && widget->isVisible()) {
                ++open;
                box = static_cast<QMessageBox*>(widget);
            }
        }
        mostOpen = std::max(mostOpen, open);
        // An unset property reads as false. Without this mark, a box held for 400 ms would be
        // counted at about twenty ticks of 20 ms, and as many clicks would be queued.
        if (!box || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        ++boxes;
        const size_t before = window->shown.size();
        // Hold the box a while, then note what the other worker did meanwhile.
        QTimer::singleShot(400, box, [&, box, before] {
            // Counted before the click, since answering lets the workers go on. With 5 steps
            // before and 6 now the entry is 1, which is allowed; 7 would give 2 and fail.
            stepsWhileOpen.push_back(window->shown.size() - before);
            box->button(QMessageBox::Yes)->click();
        });
    });
    answerer.start();
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    answerer.stop();

    // Two when the run counts its sizes, on the GUI thread, and two from the workers.
    EXPECT_EQ(boxes, 4);
    EXPECT_EQ(mostOpen, 1);
    for (const size_t steps : stepsWhileOpen)
        EXPECT_LE(steps, 1u) << "at most the hand-off already on its way";
    // The tolerance of 13 Hz is far below the gap between 440 and 660, so swapped outputs would
    // fail too.
    EXPECT_NEAR(ToneOf(Mp3Of(good)), 440, 13);
    EXPECT_NEAR(ToneOf(Mp3Of(after)), 660, 13);
    EXPECT_FALSE(FileExists(Mp3Of(bad)));
    EXPECT_FALSE(FileExists(Mp3Of(worse)));
}

TEST_F(ParallelRunTest, StopEndsEveryWorkerAndLosesNothing)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 20.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 20.0, 660);
    const std::string third = Tone("third.wav", Wav16, 44100, 2, 1.0, 880);
    // Gives the second row an output that already exists, while the first has none; the stop must
    // treat the two differently.
    WriteBytes(Mp3Of(second), "an earlier MP3");
    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    // With deletion of sources switched on, a stopped file wrongly taken as complete would show as
    // a missing source.
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    std::set<int> running;
    // Stops once two different rows have reported, so both workers are in the middle of a file.
    // The set stays at two, so later steps may call the stop again.
    window->onProgress = [&running](TRecordingMain& w, int) {
        running.insert(w.shown.back().itemIndex);
        if (running.size() == 2)
            w.StopEncodingExecute();
    };
    for (const std::string& source : {first, second, third})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_EQ(running.size(), 2u);
    for (const std::string& source : {first, second, third})
        EXPECT_TRUE(FileExists(source)) << source << ": a stopped file keeps its source";
    double seconds = 0;
    EXPECT_NEAR(ToneOf(Mp3Of(first), &seconds), 440, 13);
    // The part encoded so far is kept as a playable MP3, shorter than its 20 second source,
    // because no earlier file stood in its place. For the second row the earlier MP3 wins over the
    // partial one.
    EXPECT_LT(seconds, 19.0);
    EXPECT_EQ(Contents(Mp3Of(second)), QByteArray("an earlier MP3"));
    EXPECT_FALSE(FileExists(Mp3Of(third))) << "never started";
    EXPECT_TRUE(TemporaryFiles(Work("")).isEmpty()) << TemporaryFiles(Work("")).join(u' ').toStdString();
    EXPECT_TRUE(Named<QAction>(*window, "EncodeAction")->isEnabled());
}

// A full disk under two workers with the sources to delete: each file fails
// on its own, and no source, earlier MP3 or temporary file is lost or left.
TEST_F(ParallelRunTest, FullDiskFailsEveryFileAndLosesNothing)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 10.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 10.0, 660);
    WriteBytes(Mp3Of(second), "an earlier MP3");
    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    for (const std::string& source : {first, second})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    {
        // The cap comes after the sources are made: 10 s of 16-bit stereo at 44100 Hz is about
        // 1.76 million bytes, far above its 65536. The block limits it to the run.
        const FileSizeCap cap(64 * 1024);
        ASSERT_TRUE(cap.Active());
        window->EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(*window));
    }

    for (const std::string& source : {first, second})
        EXPECT_TRUE(FileExists(source)) << source;
    // Unlike a stopped file, a failed one leaves no partial MP3.
    EXPECT_FALSE(FileExists(Mp3Of(first)));
    EXPECT_EQ(Contents(Mp3Of(second)), QByteArray("an earlier MP3"));
    EXPECT_TRUE(TemporaryFiles(Work("")).isEmpty()) << TemporaryFiles(Work("")).join(u' ').toStdString();
    EXPECT_TRUE(Named<QAction>(*window, "EncodeAction")->isEnabled());
}

// Side by side, two rows meet on one MP3 and one source is queued twice:
// the plan decided before the start holds for every worker.
TEST_F(ParallelRunTest, ClashesAndDeleteSourceHoldAcrossWorkers)
{
    const std::string first = Tone("a.wav", Wav16, 44100, 2, 2.0, 440);
    const std::string second = Tone("a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0, 880);
    const std::string twice = Tone("twice.wav", Wav16, 44100, 2, 2.0, 660);
    const std::string alone = Tone("alone.wav", Wav16, 44100, 1, 2.0, 550);
    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    // Rows 0 and 1 share a.mp3, rows 2 and 3 share one source, and the last row has no conflict,
    // so it shows that deletion still works beside them.
    for (const std::string& source : {first, second, twice, twice, alone})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_NEAR(ToneOf(Work("a.mp3")), 440, 13) << "the earlier row keeps the output";
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second)) << "the clashing row is not encoded";
    EXPECT_NEAR(ToneOf(Work("twice.mp3")), 660, 13);
    EXPECT_TRUE(FileExists(twice)) << "a source queued twice is never deleted";
    EXPECT_NEAR(ToneOf(Work("alone.mp3")), 550, 13);
    EXPECT_FALSE(FileExists(alone));
    EXPECT_TRUE(TemporaryFiles(Work("")).isEmpty());
}

// The window going away mid-run waits for every worker and leaves no
// temporary file behind.
TEST_F(ParallelRunTest, DestroyingTheWindowMidRunEndsEveryWorker)
{
    const std::string first = Tone("first.wav", Wav16, 44100, 2, 20.0, 440);
    const std::string second = Tone("second.wav", Wav16, 44100, 2, 20.0, 660);
    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    std::set<int> running;
    // Only records the rows and does not stop, so the run is still going when the window is
    // destroyed.
    window->onProgress = [&running](TRecordingMain& w, int) { running.insert(w.shown.back().itemIndex); };
    for (const std::string& source : {first, second})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitFor([&] { return running.size() == 2; }));
    // Destroyed by hand while the set is still alive, as the progress callback refers to it. The
    // checks below follow without a wait, so the files must be settled once the destructor
    // returns.
    window.reset();

    EXPECT_TRUE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_TRUE(TemporaryFiles(Work("")).isEmpty()) << TemporaryFiles(Work("")).join(u' ').toStdString();
}

// WMA sources keep the reader library's one decode at a time while the
// encodes run side by side; each completes and its source goes only then.
TEST_F(ParallelRunTest, WmaFilesAmongParallelOnesCompleteAndAreDeletedOnlyThen)
{
    const std::string first = WmaCopy("v1_stereo_44100.wma");
    if (first.empty())
        GTEST_SKIP() << "no WMA support";
    const std::string second = Work("second.wma");
    // The same bytes under a second name, so that the two MP3s can be compared at the end.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(first), QString::fromStdString(second)));
    const std::string wav = Tone("tone.wav", Wav16, 44100, 2, 4.0, 440);
    auto window = ParallelWindow();
    if (!window)
        GTEST_SKIP() << "one core";
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    for (const std::string& source : {first, second, wav})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    for (const std::string& source : {first, second, wav}) {
        SCOPED_TRACE(source);
        // Also makes sure that both MP3s exist before they are compared below, where two missing
        // files would pass as equal.
        EXPECT_GT(ToneOf(Mp3Of(source)), 0.0);
        EXPECT_FALSE(FileExists(source));
    }
    EXPECT_EQ(Contents(Mp3Of(first)), Contents(Mp3Of(second))) << "the same WMA gives the same MP3";
    EXPECT_TRUE(TemporaryFiles(Work("")).isEmpty());
}
