// The window's work per file stays the same however long the list is, counted
// as work done (folder listings, row removals), never as time; and the one
// pass over the output folder still removes what killed runs left, and
// nothing else.
#include "RunFixture.h"

#include "platform/io/UniqueFd.h"
#include "ui/JobItem.h"
#include "ui/JobList.h"

#include <QAction>
#include <QFile>
#include <QSocketNotifier>

#include <sndfile.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// How often a folder itself is opened (every listing of it starts so), read
// from inotify as the event loop runs; opens of the files inside are not counted.
class FolderOpens {
public:
    explicit FolderOpens(const std::string& folder)
        : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (!inotify_.valid() ||
            ::inotify_add_watch(inotify_.get(), folder.c_str(), IN_OPEN | IN_ONLYDIR) < 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(inotify_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }

    bool Watching() const { return notifier_ != nullptr; }
    // The opens so far; a failure when the kernel's queue overflowed and lost some.
    int Count()
    {
        Drain();
        EXPECT_FALSE(overflowed_) << "inotify's queue overflowed: folder opens were lost";
        return opens_;
    }

private:
    void Drain()
    {
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    overflowed_ = true;
                else if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0)
                    ++opens_;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

    UniqueFd inotify_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int opens_ = 0;
    bool overflowed_ = false;
};

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

} // namespace

class ListGrowthTest : public RunTest, public ::testing::WithParamInterface<int> {
protected:
    // count copies of one short tone in folder (made here), as paths.
    std::vector<std::string> Sources(const std::string& folder, int count)
    {
        fs::create_directories(Work(folder));
        const std::string tone = Tone(folder + "/0.wav", Wav16, 8000, 1, 0.05, 440);
        std::vector<std::string> sources{tone};
        for (int i = 1; i < count; ++i) {
            sources.push_back(Work(folder + "/" + std::to_string(i) + ".wav"));
            fs::copy_file(tone, sources.back());
        }
        return sources;
    }

    // Lists sources, runs them with the given files at once and returns how
    // often their folder was opened during the run; -1 when that could not be
    // counted, -2 when the run did not end.
    int FolderOpensOfARun(const std::string& folder, const std::vector<std::string>& sources,
                          int filesAtOnce)
    {
        auto window = OpenRecordingWindow();
        if (filesAtOnce > 1) {
            auto* choice = window->findChild<QAction*>(QStringLiteral("FilesAtOnce%1").arg(filesAtOnce));
            if (!choice)
                return -1;
            choice->trigger();
        }
        for (const std::string& source : sources)
            window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("8000"));
        FolderOpens opens(Work(folder));
        if (!opens.Watching())
            return -1;
        window->EncodeActionExecute();
        if (!WaitForRunEnd(*window, 120000))
            return -2;
        for (const std::string& source : sources)
            EXPECT_TRUE(FileExists(source.substr(0, source.size() - 4) + ".mp3")) << source;
        return opens.Count();
    }
};

// Each file's writer used to list the whole output folder for killed runs'
// temporaries: ten times the files, ten times the listings per file.
TEST_P(ListGrowthTest, TheOutputFolderIsListedOnceHoweverManyFiles)
{
    const int filesAtOnce = GetParam();
    const int few = FolderOpensOfARun("few", Sources("few", 30), filesAtOnce);
    const int many = FolderOpensOfARun("many", Sources("many", 300), filesAtOnce);
    if (few == -1 || many == -1)
        GTEST_SKIP() << "folder opens cannot be counted here (inotify, or " << filesAtOnce
                     << " files at once not offered)";
    ASSERT_NE(few, -2) << "the run over 30 files did not end";
    ASSERT_NE(many, -2) << "the run over 300 files did not end";
    EXPECT_EQ(many, few) << "folder listings grew with the list";
    EXPECT_LE(few, 1);
}

INSTANTIATE_TEST_SUITE_P(FilesAtOnce, ListGrowthTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "AtOnce" + std::to_string(info.param); });

// Rows whose source is gone leave the list as the run starts; they used to
// leave one by one, each removal a pass over every row. A block of them is
// one removal however long the list.
class GoneSourcesTest : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(GoneSourcesTest, EachBlockOfRowsWhoseSourceIsGoneLeavesInOneRemoval)
{
    const int rows = GetParam();
    const std::string a = Tone("a.wav", Wav16, 8000, 1, 0.1, 440);
    const std::string b = Tone("b.wav", Wav16, 8000, 1, 0.1, 660);
    auto window = OpenRecordingWindow();
    JobList& jobs = window->Jobs();
    jobs.AddJob(QString::fromStdString(a), QStringLiteral("8000"));
    for (int i = 1; i < rows; ++i) {
        if (i == rows / 2)
            jobs.AddJob(QString::fromStdString(b), QStringLiteral("8000"));
        else
            jobs.AddJob(QString::fromStdString(Work("gone" + std::to_string(i) + ".wav")),
                        QStringLiteral("8000"));
    }
    int removals = 0;
    QObject::connect(jobs.model(), &QAbstractItemModel::rowsAboutToBeRemoved, [&] { ++removals; });

    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_EQ(removals, 2);
    ASSERT_EQ(jobs.JobCount(), 2);
    EXPECT_EQ(jobs.JobAt(0)->text(NameColumn), QStringLiteral("a.wav"));
    EXPECT_EQ(jobs.JobAt(1)->text(NameColumn), QStringLiteral("b.wav"));
    EXPECT_NEAR(ToneOf(Work("a.mp3")), 440, 13);
    EXPECT_NEAR(ToneOf(Work("b.mp3")), 660, 13);
    EXPECT_FALSE(jobs.IsListed(QString::fromStdString(Work("gone1.wav"))));
}

INSTANTIATE_TEST_SUITE_P(Rows, GoneSourcesTest, ::testing::Values(100, 1000),
                         [](const auto& info) { return std::to_string(info.param); });

// The pass before the run removes a killed run's unheld temporary of a queued
// output; a held one, one of an output not in the run, a link and a folder
// under such names stay, and so does what the link points to.
TEST_F(RunTest, TheRunsOnePassRemovesOnlyAbandonedTemporariesOfItsOutputs)
{
    const std::string a = Tone("a.wav", Wav16, 8000, 1, 0.2, 440);
    const std::string b = Tone("b.wav", Wav16, 8000, 1, 0.2, 550);
    const auto put = [this](const std::string& name, const char* text) {
        QFile file(QString::fromStdString(Work(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(text);
    };
    put(".a.mp3.zota-AAAAAA", "abandoned");
    put(".b.mp3.zota-BBBBBB", "abandoned");
    put(".c.mp3.zota-CCCCCC", "of an output not in the run");
    put("outside.txt", "kept");
    fs::create_symlink(Work("outside.txt"), Work(".a.mp3.zota-LINKED"));
    fs::create_directory(Work(".b.mp3.zota-FOLDER"));
    // Another writer at work: its lock is what tells it from an abandoned one.
    put(".b.mp3.zota-HELDHD", "being written");
    const UniqueFd held(::open(Work(".b.mp3.zota-HELDHD").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    auto window = OpenRecordingWindow();
    for (const std::string& source : {a, b})
        window->Jobs().AddJob(QString::fromStdString(source), QStringLiteral("8000"));
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));

    EXPECT_NEAR(ToneOf(Work("a.mp3")), 440, 13);
    EXPECT_NEAR(ToneOf(Work("b.mp3")), 550, 13);
    EXPECT_FALSE(FileExists(Work(".a.mp3.zota-AAAAAA")));
    EXPECT_FALSE(FileExists(Work(".b.mp3.zota-BBBBBB")));
    EXPECT_TRUE(FileExists(Work(".c.mp3.zota-CCCCCC")));
    EXPECT_TRUE(fs::is_symlink(Work(".a.mp3.zota-LINKED")));
    EXPECT_TRUE(fs::is_directory(Work(".b.mp3.zota-FOLDER")));
    EXPECT_TRUE(FileExists(Work(".b.mp3.zota-HELDHD")));
    EXPECT_EQ(fs::file_size(Work("outside.txt")), 4u);
}
