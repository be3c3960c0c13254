/*
 * Runs the encoder thread on real WAV tones in a temporary directory and checks what it reports
 * and writes. A test fills two parallel lists of sources and outputs, hands them to the thread
 * together with a recording view, and then turns an event loop until the thread finishes. The
 * worker's calls to the view are served by that loop on the test thread, so the records can be
 * read without locks once the run is over. A hook in the view lets a test throw, stop or detach in
 * the middle of a progress step.
 */
#include "encoder/run/EncodeThread.h"

#include "Debug.h"
#include "Exception.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

struct ProgressCall {
    int item;
    int64_t position;
    int64_t total;
};

// Records what the run asks of the window; runs on the GUI (test) thread.
class FakeView : public EncodeRunView {
public:
    void SyncStart(bool multipleFiles) override
    {
        starts.push_back(multipleFiles);
    }
    EncodeJob ItemJob(int itemIndex) override
    {
        configItems.push_back(itemIndex);
        EncodeJob job;
        job.config = DefaultEncoderConfig();
        job.deleteSource = deleteSource;
        return job;
    }
    void SyncProgress(int itemIndex, int64_t position, int64_t total) override
    {
        // Recorded before the hook runs, so a report stays on record even when the hook throws.
        progress.push_back({itemIndex, position, total});
        if (onProgress)
            onProgress();
    }
    void SyncDone() override { ++dones; }

    std::vector<bool> starts;
    std::vector<int> configItems;
    std::vector<ProgressCall> progress;
    int dones = 0;
    bool deleteSource = false;
    std::function<void()> onProgress;
};

class EncodeThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A global counter that outlives a test; without the reset the check for 3 after three
        // queued files would depend on the tests run before.
        EncodeItemIndex = 0;
        SetLogDirectory(Path(""));
        // Answers yes at once, so a question cannot block the run, and counts it for the error
        // test.
        SetQuestionHandler([this](const std::string&, const std::string&, QuestionIcon) {
            ++questions_;
            return true;
        });
    }
    // The handler captures this fixture, so it must be gone before the fixture is.
    void TearDown() override { SetQuestionHandler({}); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    QString Tone(const std::string& name, double seconds)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a string.
        EXPECT_TRUE(WriteTone(Path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, seconds, 440));
        return QString::fromStdString(Path(name));
    }
    void Queue(const QString& source)
    {
        sources_ << source;
        QString output = source;
        // Replaces each ".wav" in the whole path, not just the ending: a.wav becomes a.mp3 in the
        // same directory.
        output.replace(QStringLiteral(".wav"), QStringLiteral(".mp3"));
        outputs_ << output;
    }
    // Runs the thread to its end while the GUI loop serves its steps.
    void RunToEnd(TMP3EncodeThread& thread)
    {
        QEventLoop loop;
        // Connected before the start, so that even a run that ends at once still quits the loop.
        // The timer bounds a hung run at 60 s; the wait below then fails the test.
        QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        thread.start();
        loop.exec();
        ASSERT_TRUE(thread.wait(1000)) << "the run did not end";
    }

    QTemporaryDir dir_;
    // Created on the test thread and so bound to it, which is the thread the steps have to run on.
    QObject gui_;
    FakeView view_;
    QStringList sources_, outputs_;
    int questions_ = 0;
};

TEST_F(EncodeThreadTest, EmptyListsRunStartAndDoneOnly)
{
    TMP3EncodeThread thread(view_, &gui_, sources_, outputs_);
    RunToEnd(thread);
    EXPECT_EQ(view_.starts, std::vector<bool>{false});
    EXPECT_TRUE(view_.progress.empty());
    EXPECT_EQ(view_.dones, 1);
}

TEST_F(EncodeThreadTest, VanishedSourcesAreDroppedAndPositionsKept)
{
    Queue(Tone("a.wav", 0.5));
    Queue(QString::fromStdString(Path("missing.wav")));
    Queue(Tone("b.wav", 0.5));
    TMP3EncodeThread thread(view_, &gui_, sources_, outputs_);
    RunToEnd(thread);

    EXPECT_EQ(view_.starts, std::vector<bool>{true});
    // The missing file at index 1 asks for no job, and b.wav keeps index 2 instead of moving up to
    // 1.
    EXPECT_EQ(view_.configItems, (std::vector<int>{0, 2}));
    ASSERT_GE(view_.progress.size(), 2u);
    for (const int item : {0, 2}) {
        // Searches from the back, since the last report of an item is the one that must reach its
        // total.
        const auto last = std::find_if(view_.progress.rbegin(), view_.progress.rend(),
                                       [&](const ProgressCall& c) { return c.item == item; });
        ASSERT_NE(last, view_.progress.rend());
        EXPECT_EQ(last->position, last->total);
        EXPECT_GT(last->total, 0);
    }
    // The dropped file counts too: three queued, two encoded, index 3.
    EXPECT_EQ(EncodeItemIndex.load(), 3);
    EXPECT_TRUE(fs::exists(Path("a.mp3")));
    EXPECT_TRUE(fs::exists(Path("b.mp3")));
    EXPECT_EQ(view_.dones, 1);
    // The thread works on the fixture's own list and leaves it empty, so callers cannot read their
    // sources from it afterwards.
    EXPECT_TRUE(sources_.isEmpty());
}

TEST_F(EncodeThreadTest, ErrorInsideAStepEndsTheRunWithAReport)
{
    Queue(Tone("a.wav", 0.5));
    Queue(Tone("b.wav", 0.5));
    // Thrown on the test thread inside the first progress step; it has to reach the worker, which
    // asks one question, logs the error, skips b.wav and still reports done.
    view_.onProgress = [] { throw Exception("boom"); };
    TMP3EncodeThread thread(view_, &gui_, sources_, outputs_);
    RunToEnd(thread);

    EXPECT_EQ(questions_, 1);
    // Binary mode keeps the \r\n line ends that the search below expects.
    std::ifstream in(Path("zota.log"), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find(" Exception: Exception\r\n Msg:boom\r\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Path("b.mp3")));
    EXPECT_EQ(view_.dones, 1);
}

TEST_F(EncodeThreadTest, StopEndsTheRunAndKeepsTheSource)
{
    // Long enough that the first progress report comes well before the end; the result must then
    // decode to less than 19 of the 20 seconds.
    Queue(Tone("long.wav", 20.0));
    Queue(Tone("next.wav", 0.5));
    // Deletion is switched on so that the surviving source proves a stopped file does not count as
    // encoded.
    view_.deleteSource = true;
    TMP3EncodeThread thread(view_, &gui_, sources_, outputs_);
    view_.onProgress = [&] { thread.Terminate(); };
    RunToEnd(thread);

    EXPECT_TRUE(fs::exists(Path("long.wav")));
    const DecodedAudio mp3 = DecodeAudio(Path("long.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_LT(mp3.Seconds(), 19.0);
    EXPECT_FALSE(fs::exists(Path("next.mp3")));
    EXPECT_EQ(view_.dones, 1);
}

// The window has no tag control: its runs carry the source's tags over.
TEST_F(EncodeThreadTest, WindowRunsCarryTagsOver)
{
    const QString source = Tone("tagged.wav", 0.5);
    {
        // The block closes the WAV file before the encoder opens it.
        TagLib::RIFF::WAV::File wav(source.toStdString().c_str(), false);
        wav.InfoTag()->setFieldText("INAM", TagLib::String("Título", TagLib::String::UTF8));
        ASSERT_TRUE(wav.save(TagLib::RIFF::WAV::File::Info));
    }
    Queue(source);
    TMP3EncodeThread thread(view_, &gui_, sources_, outputs_);
    RunToEnd(thread);

    TagLib::MPEG::File mp3(Path("tagged.mp3").c_str(), false);
    ASSERT_TRUE(mp3.hasID3v2Tag());
    EXPECT_EQ(mp3.ID3v2Tag()->header()->majorVersion(), 3u);
    // The accented letter shows that the text survives the change of encoding, not only plain
    // ASCII.
    EXPECT_EQ(mp3.ID3v2Tag()->title().to8Bit(true), "Título");
    EXPECT_FALSE(mp3.hasID3v1Tag());
    EXPECT_EQ(view_.dones, 1);
}

TEST_F(EncodeThreadTest, DetachingWindowReleasesAWaitingWorker)
{
    Queue(Tone("long.wav", 20.0));
    auto thread = std::make_unique<TMP3EncodeThread>(view_, &gui_, sources_, outputs_);
    // The window goes away during a progress step: nothing may wait for it any more.
    view_.onProgress = [&] { thread->Detach(); };
    RunToEnd(*thread);
    // Unlike a stopped run, which reports done once, a detached one ends without calling the view
    // again.
    EXPECT_EQ(view_.dones, 0);
    thread.reset();
}

} // namespace
