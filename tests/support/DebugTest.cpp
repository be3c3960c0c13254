/*
 * Checks what an error report leaves behind: the bytes in the log, the question asked and the quit
 * requested when the answer is no. ReportErrorTest points the process-wide log folder and handlers
 * at a temporary folder and at lambdas that record into the fixture, and resets them after each
 * test. Its tests call ReportError and compare the log read back with the exact text expected. The
 * other tests cover where the log goes when no folder is set, steering the default through
 * environment variables that are put back at the end of a scope, and how its date is written.
 */
#include "DataDirectory.h"
#include "Debug.h"
#include "Exception.h"
#include "VersionText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Compared byte for byte, spelling and CR LF included, so it changes only together with the text
// ReportError passes to the question handler.
const char* const QuestionText =
    "The program encountered with an exception.\r\n"
    "All necessary information is gathered in file zota.log.\r\n"
    "Please contact the Product Technical Support for elimination of this problem\r\n"
    "\r\n"
    "Would you like to continue runnig this application?";

// Splits at CR LF only, so a lone LF stays inside its line. Empty text gives no lines, and
// "a\r\n\r\n" gives two: "a" and an empty one.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from != text.size())
        lines.push_back(text.substr(from));  // unterminated rest: a failure to spot
    return lines;
}

// The handlers installed here capture the fixture, so they must be gone before it is destroyed.
// Tests may replace a handler or the log folder freely, since TearDown resets them all.
class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetLogDirectory(dir.path().toStdString());
        ProgramVersion = "0.2.12 beta";
        // Runs on whichever thread reports, hence the lock around the two lists. The returned
        // answer decides whether the quit handler is called.
        SetQuestionHandler([this](const std::string& caption, const std::string& text, QuestionIcon) {
            std::lock_guard lock(mutex);
            captions.push_back(caption);
            texts.push_back(text);
            return answer.load();
        });
        SetQuitHandler([this] { ++quits; });
    }

    // Runs after a failed assertion too, so no later test inherits a handler that points into this
    // fixture, nor its log folder or version.
    void TearDown() override
    {
        SetReportObserver(nullptr);
        SetQuestionHandler(nullptr);
        SetQuitHandler(nullptr);
        SetLogDirectory("");
        ProgramVersion.clear();
    }

    // Binary mode keeps CR LF visible to the tests. A log that was never created reads as an empty
    // string.
    std::string Log() const
    {
        std::ifstream in(dir.filePath("zota.log").toStdString(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Replaces whatever the log held; writing an empty text still creates the file.
    void WriteLog(const std::string& text) const
    {
        std::ofstream(dir.filePath("zota.log").toStdString(), std::ios::binary) << text;
    }

    QTemporaryDir dir;
    // Guards captions and texts while reports run on several threads; the tests read them once
    // those threads have joined.
    std::mutex mutex;
    std::vector<std::string> captions;
    std::vector<std::string> texts;
    std::atomic<bool> answer{true};
    std::atomic<int> quits{0};
};

// Checks the seven lines of one record from index at, the last of them empty, so a second record
// starts at 7. A failed assertion here leaves only this helper, and the calling test goes on.
void ExpectRecordLines(const std::vector<std::string>& lines, size_t at, const std::string& className,
                       const std::string& message)
{
    ASSERT_GE(lines.size(), at + 7);
    EXPECT_EQ(lines[at], "---Exception info---");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The date itself depends on clock and locale, so it only has to be there.
    EXPECT_EQ(lines[at + 1].rfind(" DateTime: ", 0), 0u) << lines[at + 1];
    EXPECT_GT(lines[at + 1].size(), std::string(" DateTime: ").size());
    EXPECT_EQ(lines[at + 2], " Exception: " + className);
    EXPECT_EQ(lines[at + 3], " Msg:" + message);
    const std::string address = lines[at + 4];
    EXPECT_EQ(address.rfind(" Address: ", 0), 0u) << address;
    EXPECT_EQ(address.size(), std::string(" Address: ").size() + 8) << address;
    // The label " Address: " is 10 characters long, so the search starts at the first digit; with
    // 8 upper-case hex digits the line has 18.
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF", 10), std::string::npos) << address;
    EXPECT_EQ(lines[at + 5], "---Excepiton info---");
    EXPECT_EQ(lines[at + 6], "");
}

TEST_F(ReportErrorTest, TwoReportsLeaveTwoRecords)
{
    ReportError(BuildExceptionRecord(EConvertError("'abc' is not a valid integer value")));
    ReportError(BuildExceptionRecord(std::runtime_error("second")));
    const std::string log = Log();
    const auto lines = SplitLines(log);
    // Two records of seven lines each; an unterminated rest would add a fifteenth.
    ASSERT_EQ(lines.size(), 14u) << log;
    ExpectRecordLines(lines, 0, "EConvertError", "'abc' is not a valid integer value");
    ExpectRecordLines(lines, 7, "std::runtime_error", "second");
    // Every line break is CR LF.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(log.begin(), log.end(), '\r'));
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(ReportErrorTest, EmptyMessageLeavesMsgAlone)
{
    ReportError(BuildExceptionRecord(EInOutError("")));
    const auto lines = SplitLines(Log());
    ExpectRecordLines(lines, 0, "EInOutError", "");
    // The label ends at its colon, with no space or placeholder after it.
    EXPECT_EQ(lines[3], " Msg:");
}

TEST_F(ReportErrorTest, AddressIsTheRaiseSiteWithLeadingZeros)
{
    try {
        throw Exception("x");
    } catch (const Exception& e) {
        char expected[16];
        // Eight digits and the terminator fit in the 16 bytes. The expected address comes from the
        // exception itself, as it differs from build to build.
        std::snprintf(expected, sizeof expected, "%08X", e.RaiseAddress());
        EXPECT_NE(BuildExceptionRecord(e).find(std::string("\r\n Address: ") + expected + "\r\n"),
                  std::string::npos);
    }
    // No raise site known: still eight digits.
    EXPECT_NE(BuildExceptionRecord(std::logic_error("y")).find("\r\n Address: 00000000\r\n"),
              std::string::npos);
}

// A message with its own line break makes the record longer than seven lines, so the raw log is
// searched instead of using ExpectRecordLines.
TEST_F(ReportErrorTest, MessageIsKeptUnchanged)
{
    ReportError(BuildExceptionRecord(Exception("line one\r\nline two")));
    EXPECT_NE(Log().find("\r\n Msg:line one\r\nline two\r\n Address: "), std::string::npos);
}

TEST_F(ReportErrorTest, PlainTextGetsCrLf)
{
    ReportError("EncodeExecuteAction: No such file or directory");
    EXPECT_EQ(Log(), "EncodeExecuteAction: No such file or directory\r\n");
}

// The new text goes straight behind the old bytes, even in mid-line: the log then ends in
// "unterminated tailnew" and CR LF.
TEST_F(ReportErrorTest, ExistingLogIsNeverShortened)
{
    const std::string earlier = "earlier record\r\nunterminated tail";
    WriteLog(earlier);
    ReportError("new");
    EXPECT_EQ(Log(), earlier + "new\r\n");
}

TEST_F(ReportErrorTest, AsksTheExactQuestion)
{
    ReportError("text");
    ASSERT_EQ(captions.size(), 1u);
    // The version is the one SetUp put into ProgramVersion, with a "v" before it.
    EXPECT_EQ(captions[0], "TQ MP3 Encoder v0.2.12 beta");
    EXPECT_EQ(texts[0], QuestionText);
}

TEST_F(ReportErrorTest, ObserverSeesTheTextBeforeTheQuestion)
{
    std::vector<std::string> seen;
    // Notes how many questions had been asked when the observer ran: 0 proves that it comes first.
    // The second report, after the observer is removed, must add nothing to seen but still ask.
    SetReportObserver([&](const std::string& text) {
        seen.push_back(text + " (asked " + std::to_string(texts.size()) + ")");
    });
    ReportError("first");
    SetReportObserver(nullptr);
    ReportError("second");
    EXPECT_EQ(seen, std::vector<std::string>{"first (asked 0)"});
    EXPECT_EQ(texts.size(), 2u);
}

// The parameter is the answer to the question: true goes on, false asks to quit.
class ReportAnswerTest : public ReportErrorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReportAnswerTest, NoQuitsYesGoesOn)
{
    answer = GetParam();
    ReportError("text");
    EXPECT_EQ(quits.load(), GetParam() ? 0 : 1);
}

TEST_P(ReportAnswerTest, UnwritableLogStillAsks)
{
    // A regular file where the directory should be: no log can be created
    // there, even for root.
    const QString blocker = dir.filePath("not-a-folder");
    // Creates an empty zota.log whose copy becomes the blocking file. The original stays in the
    // temporary folder, so the last check can show that nothing was written there instead.
    WriteLog("");
    ASSERT_TRUE(QFile::copy(dir.filePath("zota.log"), blocker));
    SetLogDirectory(blocker.toStdString());
    answer = GetParam();
    ReportError("text");
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(quits.load(), GetParam() ? 0 : 1);
    EXPECT_EQ(Log(), "");
}

TEST_P(ReportAnswerTest, FromAnotherThread)
{
    answer = GetParam();
    std::thread::id quitThread;
    // Replaces the fixture's handler to note the calling thread as well. It refers to a local
    // variable, so nothing may report once the test body has returned.
    SetQuitHandler([&] { quitThread = std::this_thread::get_id(); ++quits; });
    std::thread worker([] { ReportError("worker"); });
    // Taken before the join, because a joined thread no longer has an id. The join also makes
    // quitThread readable here without a lock.
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(quits.load(), GetParam() ? 0 : 1);
    if (!GetParam()) {
        EXPECT_EQ(quitThread, workerId);
    }
    EXPECT_EQ(Log(), "worker\r\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, ReportAnswerTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Yes" : "No"); });

// Each thread writes lines of 2000 copies of its own letter, 4 times 25 making 100 lines. Two
// reports running into each other would give a line of the wrong length or with mixed letters.
TEST_F(ReportErrorTest, ReportsFromThreadsDoNotInterleave)
{
    constexpr int threads = 4;
    constexpr int reports = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            const std::string text(2000, static_cast<char>('a' + t));
            for (int i = 0; i < reports; ++i)
                ReportError(text);
        });
    }
    for (auto& worker : workers)
        worker.join();
    const auto lines = SplitLines(Log());
    ASSERT_EQ(lines.size(), size_t{threads * reports});
    for (const auto& line : lines) {
        // Has to stop the test on a wrong length, since the next check reads the first character.
        ASSERT_EQ(line.size(), 2000u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    }
}

struct LogPathCase {
    const char* directory;
    const char* path;
};

// Sets an environment variable for a scope; unset when value is null.
class ScopedEnv {
public:
    // The old value is read before the new one is set. Whether the variable existed is kept apart,
    // as an unset and an empty one both read as empty. The name is kept as a pointer and must
    // outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

class LogFilePathTest : public ::testing::TestWithParam<LogPathCase> {};

// A slash at the end of the folder must not be doubled, and an empty folder stands for the default
// data folder.
TEST_P(LogFilePathTest, JoinsDirectoryAndName)
{
    const ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    SetLogDirectory(GetParam().directory);
    EXPECT_EQ(LogFilePath(), GetParam().path);
    // Back to no folder, as the setting outlives the test.
    SetLogDirectory("");
}

INSTANTIATE_TEST_SUITE_P(Table, LogFilePathTest, ::testing::Values(
    // Not the current folder, where the program happened to be started.
    LogPathCase{"", "/xdg/data/zota/zota.log"},
    LogPathCase{"/opt/zota", "/opt/zota/zota.log"},
    LogPathCase{"/opt/zota/", "/opt/zota/zota.log"}));

struct DataFolderCase {
    const char* name;
    const char* xdgDataHome; // null: unset
    const char* expected;
};

class DefaultDataFolder : public ::testing::TestWithParam<DataFolderCase> {};

// An unset, empty or relative XDG_DATA_HOME counts as none, and the path is then built from HOME,
// which is fixed here so that the real one plays no part.
TEST_P(DefaultDataFolder, FollowsTheDataHomeWhenItIsAbsolute)
{
    const ScopedEnv home("HOME", "/home/user");
    const ScopedEnv data("XDG_DATA_HOME", GetParam().xdgDataHome);
    EXPECT_EQ(DefaultDataDirectory(), QLatin1String(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultDataFolder, ::testing::Values(
    DataFolderCase{"Set", "/srv/data/", "/srv/data/zota"},
    DataFolderCase{"Unset", nullptr, "/home/user/.local/share/zota"},
    DataFolderCase{"Empty", "", "/home/user/.local/share/zota"},
    DataFolderCase{"Relative", "data", "/home/user/.local/share/zota"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a settings file the log went into whatever folder the program was
// started from.
class LogWithoutDirectory : public ::testing::Test {
protected:
    // Moves the process into an empty folder of its own, so that any file a report drops into the
    // current folder can be found. The old folder is noted before the move.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("cwd"))));
        oldCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root_.filePath(QStringLiteral("cwd"))));
        SetLogDirectory("");
        SetQuestionHandler([this](const std::string&, const std::string&, QuestionIcon) {
            ++asked_;
            return true;
        });
    }
    // Leaves the temporary folder before root_ is destroyed and deletes it.
    void TearDown() override
    {
        SetQuestionHandler(nullptr);
        QDir::setCurrent(oldCwd_);
    }
    // Hidden entries are listed too, so a dot file would also be noticed.
    QStringList InCwd() const
    {
        return QDir(root_.filePath(QStringLiteral("cwd"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QTemporaryDir root_;
    QString oldCwd_;
    int asked_ = 0;
};

TEST_F(LogWithoutDirectory, GoesToTheDataFolderMadeForTheUser)
{
    // Neither "missing" nor "share" exists yet, so the whole path has to be created for the log.
    const QByteArray dataHome = root_.filePath(QStringLiteral("missing/share")).toUtf8();
    const ScopedEnv data("XDG_DATA_HOME", dataHome.constData());
    ReportError("first");
    LogWarning("second");
    QFile log(root_.filePath(QStringLiteral("missing/share/zota/zota.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("first\r\nsecond\r\n"));
    // None of these three permission bits may be set: the group and others cannot list the folder,
    // and others cannot write to it.
    EXPECT_EQ(QFileInfo(root_.filePath(QStringLiteral("missing/share/zota"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(InCwd(), QStringList());
    // Two lines in the log but one question: LogWarning writes without asking.
    EXPECT_EQ(asked_, 1);
}

// The function gets the existing data home and puts something other than a folder at "zota" inside
// it.
struct BlockedDataFolder {
    const char* name;
    std::function<void(const QString& dataHome)> block;
};

class LogWithoutDirectoryBlocked : public LogWithoutDirectory,
                                   public ::testing::WithParamInterface<BlockedDataFolder> {};

// Something else in the data folder's place: no log, nothing replaced, and
// still nothing in the current folder; the question is asked all the same.
TEST_P(LogWithoutDirectoryBlocked, WritesNothingAndStillAsks)
{
    const QString dataHome = root_.filePath(QStringLiteral("share"));
    // The data home itself is created, so only the "zota" entry stands in the way.
    ASSERT_TRUE(QDir().mkpath(dataHome));
    GetParam().block(dataHome);
    const QByteArray dataHomeBytes = dataHome.toUtf8();
    const ScopedEnv data("XDG_DATA_HOME", dataHomeBytes.constData());
    ReportError("text");
    // This check follows links, so it would also notice a folder created at the target of the
    // dangling link.
    EXPECT_FALSE(QFileInfo(dataHome + QStringLiteral("/zota")).isDir());
    // The target of the link in the second case: writing through the link would create it.
    EXPECT_FALSE(QFileInfo::exists(root_.filePath(QStringLiteral("elsewhere"))));
    EXPECT_EQ(InCwd(), QStringList());
    EXPECT_EQ(asked_, 1);
}

INSTANTIATE_TEST_SUITE_P(Places, LogWithoutDirectoryBlocked, ::testing::Values(
    BlockedDataFolder{"AFile", [](const QString& home) {
        QFile file(home + QStringLiteral("/zota"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }},
    BlockedDataFolder{"ALinkToNowhere", [](const QString& home) {
        // The target resolves to "elsewhere" beside the data home, which does not exist, so the
        // link dangles.
        ASSERT_TRUE(QFile::link(home + QStringLiteral("/../elsewhere"), home + QStringLiteral("/zota")));
    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected date is made with the system locale, so the test holds whatever date format the
// machine uses.
TEST(FormatLogDateTime, MidnightLeavesTheTimeOut)
{
    const QLocale locale = QLocale::system();
    const QDate day(2026, 3, 7);
    const std::string date = locale.toString(day, QLocale::ShortFormat).toStdString();
    EXPECT_EQ(FormatLogDateTime(QDateTime(day, QTime(0, 0))), date);
    const std::string afternoon = FormatLogDateTime(QDateTime(day, QTime(13, 45, 30)));
    EXPECT_EQ(afternoon.rfind(date + " ", 0), 0u) << afternoon;
    // Only the minutes are looked for, since the hour may be written as 13 or as 1 depending on
    // the locale.
    EXPECT_NE(afternoon.find("45"), std::string::npos) << afternoon;
    // Only midnight to the second drops the time; one second later it is written again.
    EXPECT_NE(FormatLogDateTime(QDateTime(day, QTime(0, 0, 1))), date);
}

} // namespace
