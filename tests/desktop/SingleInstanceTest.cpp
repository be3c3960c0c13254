// One window per user: a later start hands its files over and ends; the
// socket lives in a folder only the user can enter, and nothing but paths
// gets through it.
#include "DesktopFixture.h"

#include "app/OpenRequest.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Spin(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The program's environment: this test's (runtime folder, settings, locale).
void PrepareProgram(QProcess& program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#if defined(__SANITIZE_ADDRESS__)
    // As in the batch tests: LeakSanitizer's tracer crashes at the exit of the
    // whole GUI program (a tool fault); the code is leak-checked in-process.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
#endif
    program.setProcessEnvironment(env);
}

// Runs the program as a second start would be run, without blocking this
// (the first) program's event loop.
int RunSecondStart(const QStringList& arguments, const QString& workingDir, QString* output = nullptr)
{
    QProcess program;
    PrepareProgram(program);
    program.setWorkingDirectory(workingDir);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZOTA_PROGRAM_PATH), arguments);
    if (!program.waitForStarted() || !Spin([&] { return program.state() == QProcess::NotRunning; })) {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(program.readAll());
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

class ServingWindow : public DesktopTest {
protected:
    void Serve(TZOTAMain& window)
    {
        instance_.emplace(PrivateRuntimeFolder());
        ASSERT_EQ(instance_->HandOverOrServe({}, [&window](const QStringList& paths) { window.OpenPaths(paths); }),
                  SingleInstance::Start::Serving);
    }
    void TearDown() override
    {
        instance_.reset();
        DesktopTest::TearDown();
    }
    std::optional<SingleInstance> instance_;
};

TEST_F(ServingWindow, ASecondStartHandsItsFilesToTheWindowAndEnds)
{
    WriteStore();
    const QString b = Wav(QStringLiteral("b.wav"));
    auto window = OpenWindow();
    Serve(*window);
    const QString storeBefore = QString::number(QFileInfo(StorePath()).lastModified().toMSecsSinceEpoch());

    QString output;
    // A relative name, as a shell hands it over: read from the second start's folder.
    EXPECT_EQ(RunSecondStart({QStringLiteral("b.wav")}, Root(), &output), 0) << output.toStdString();
    EXPECT_TRUE(Spin([&] { return window->Jobs().JobCount() == 1; }));
    EXPECT_EQ(ListedPaths(*window), QStringList{b});
    EXPECT_EQ(QString::number(QFileInfo(StorePath()).lastModified().toMSecsSinceEpoch()), storeBefore)
        << "the second start wrote the settings file";
}

// The window answered only after adding the paths: with 4,000 of them listed
// already that took longer than the sender waits, so the sender ended with 1
// saying the window had not taken the files it had taken.
TEST_F(ServingWindow, TheSenderHasItsAnswerBeforeTheWindowListsThePaths)
{
    WriteStore();
    auto window = OpenWindow();
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("/many")));
    QStringList paths;
    for (int i = 0; i < 4000; ++i) {
        paths << Root() + QStringLiteral("/many/%1.wav").arg(i);
        ASSERT_TRUE(QFile(paths.back()).open(QIODevice::WriteOnly));
        window->Jobs().AddJob(paths.back(), QStringLiteral("44100"));
    }
    instance_.emplace(PrivateRuntimeFolder());
    QLocalSocket sender;
    QByteArray answerWhenListing;
    bool listed = false;
    const auto receiver = [&](const QStringList& handed) {
        // Read past this loop: the answer must be on its way already.
        answerWhenListing = sender.readAll();
        if (!answerWhenListing.contains('\n') && sender.waitForReadyRead(2000))
            answerWhenListing += sender.readAll();
        window->OpenPaths(handed);
        listed = true;
    };
    ASSERT_EQ(instance_->HandOverOrServe({}, receiver), SingleInstance::Start::Serving);
    sender.connectToServer(instance_->SocketPath());
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write(OpenRequest::Encode(paths));
    ASSERT_TRUE(Spin([&] { return listed; }));
    EXPECT_EQ(answerWhenListing, QByteArray(OpenRequest::Accepted));
    EXPECT_EQ(window->Jobs().JobCount(), 4000) << "every path was listed already";
}

TEST_F(ServingWindow, RefusedMessagesChangeNothingAndTheNextStartStillGetsThrough)
{
    WriteStore();
    const QString b = Wav(QStringLiteral("b.wav"));
    auto window = OpenWindow();
    Serve(*window);

    const auto send = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(instance_->SocketPath());
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        QByteArray answer;
        Spin([&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() != QLocalSocket::ConnectedState;
        }, 8000);
        return answer + socket.readAll();
    };
    EXPECT_EQ(send(QByteArrayLiteral("ZOTA-OPEN 1\n1\nrelative.wav") + QByteArray(1, '\0')),
              QByteArray(OpenRequest::Refused));
    // Cut off while still writing: the answer may be lost with the connection.
    EXPECT_NE(send(QByteArray(OpenRequest::MaxBytes + 16, 'x')), QByteArray(OpenRequest::Accepted));
    EXPECT_NE(send(QByteArrayLiteral("ZOTA-OPEN 1\n1\n/") + QByteArray(OpenRequest::MaxBytes, 'a')),
              QByteArray(OpenRequest::Accepted));

    // One that connects and says nothing is dropped and holds nobody up.
    QLocalSocket silent;
    silent.connectToServer(instance_->SocketPath());
    ASSERT_TRUE(silent.waitForConnected(2000));

    EXPECT_EQ(window->Jobs().JobCount(), 0);
    EXPECT_EQ(RunSecondStart({b}, Root()), 0);
    EXPECT_TRUE(Spin([&] { return window->Jobs().JobCount() == 1; }));
    EXPECT_TRUE(Spin([&] { return silent.state() == QLocalSocket::UnconnectedState; },
                     SingleInstance::TimeoutMs + 5000));
}

TEST_F(DesktopTest, TheProgramListsItsFilesAndThoseOfALaterStart)
{
    WriteStore();
    const QString a = Wav(QStringLiteral("a.wav"));
    const QString b = Wav(QStringLiteral("folder/b.wav"));
    const QString c = Wav(QStringLiteral("c.wav"));
    QProcess first;
    PrepareProgram(first);
    first.setWorkingDirectory(Root());
    first.start(QStringLiteral(ZOTA_PROGRAM_PATH), {QStringLiteral("a.wav"), QStringLiteral("folder/")});
    ASSERT_TRUE(first.waitForStarted());
    QString said;
    const auto saidLine = [&](const QString& path) {
        return Spin([&] {
            said += QString::fromLocal8Bit(first.readAllStandardOutput());
            return said.contains(QStringLiteral("listed: ") + path + QLatin1Char('\n'));
        });
    };
    EXPECT_TRUE(saidLine(a)) << said.toStdString();
    EXPECT_TRUE(saidLine(b)) << said.toStdString();

    EXPECT_EQ(RunSecondStart({c}, Root()), 0);
    EXPECT_TRUE(saidLine(c)) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "one window, still open";

    first.terminate();
    EXPECT_TRUE(Spin([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/a.mp3"))) << "nothing was encoded";
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/c.mp3")));
}

// A program that crashed leaves its socket file behind; the next start must
// not take it for a running window.
TEST_F(DesktopTest, AStaleSocketDoesNotBlockTheStart)
{
    const QString folder = PrivateRuntimeFolder();
    ASSERT_EQ(folder, RuntimeDir());
    SingleInstance probe(folder);
    const QByteArray path = QFile::encodeName(probe.SocketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(probe.SocketPath()));

    EXPECT_EQ(probe.HandOverOrServe({}, nullptr), SingleInstance::Start::Serving);
    QLocalSocket socket;
    socket.connectToServer(probe.SocketPath());
    EXPECT_TRUE(socket.waitForConnected(2000)) << "the new receiver listens on the old name";
}

TEST_F(DesktopTest, AWindowThatDoesNotAnswerIsNotReplacedByASecondOne)
{
    SingleInstance first(PrivateRuntimeFolder());
    QStringList got;
    ASSERT_EQ(first.HandOverOrServe({}, [&](const QStringList& paths) { got = paths; }),
              SingleInstance::Start::Serving);
    // The sender blocks; the first receiver answers on this thread's loop.
    std::optional<SingleInstance::Start> second;
    QMetaObject::invokeMethod(qApp, [&] {
        SingleInstance other(PrivateRuntimeFolder());
        second = other.HandOverOrServe({QStringLiteral("/a.wav")}, nullptr);
    }, Qt::QueuedConnection);
    // Nested: the blocking sender cannot be answered by the loop it blocks,
    // so it reports the window as not answering instead of opening a second one.
    ASSERT_TRUE(Spin([&] { return second.has_value(); }, 30000));
    EXPECT_EQ(*second, SingleInstance::Start::Failed);
}

struct FolderCase {
    const char* what;
    std::function<QString(const QString& scratch)> runtimeDir;  // XDG_RUNTIME_DIR to set
    std::function<void(const QString& fallback)> plant;         // done to <temp>/zota-<uid> first
    bool usable;                                                // a folder is handed out
};

class RuntimeFolder : public DesktopTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RuntimeFolder, OnlyAFolderNobodyElseCanEnterIsUsed)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    SetEnv("TMPDIR", scratch.filePath(QStringLiteral("tmp")).toUtf8());
    QDir().mkpath(scratch.filePath(QStringLiteral("tmp")));
    const QString fallback = scratch.filePath(QStringLiteral("tmp/zota-%1").arg(::getuid()));
    const FolderCase& c = GetParam();
    SetEnv("XDG_RUNTIME_DIR", c.runtimeDir(scratch.path()).toUtf8());
    if (c.plant)
        c.plant(fallback);

    QString why;
    const QString folder = PrivateRuntimeFolder(&why);
    EXPECT_EQ(!folder.isEmpty(), c.usable) << c.what << ": " << folder.toStdString() << why.toStdString();
    if (folder.isEmpty()) {
        EXPECT_FALSE(why.isEmpty());
        return;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << c.what;
    EXPECT_EQ(info.st_uid, ::getuid());
}

QString MakeFolder(const QString& path, QFile::Permissions permissions)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, permissions);
    return path;
}

constexpr QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolder,
    ::testing::Values(
        FolderCase{"a private runtime folder", [](const QString& s) { return MakeFolder(s + "/run", Private); },
                   nullptr, true},
        FolderCase{"no runtime folder: the fallback is made private",
                   [](const QString&) { return QString(); }, nullptr, true},
        FolderCase{"a runtime folder others can enter: the fallback instead",
                   [](const QString& s) {
                       return MakeFolder(s + "/open", Private | QFile::ReadOther | QFile::ExeOther |
                                                          QFile::WriteOther);
                   },
                   nullptr, true},
        FolderCase{"a relative runtime folder: the fallback instead",
                   [](const QString&) { return QStringLiteral("run"); }, nullptr, true},
        FolderCase{"a fallback that others can write into is refused",
                   [](const QString&) { return QString(); },
                   [](const QString& f) { MakeFolder(f, Private | QFile::WriteOther | QFile::ExeOther); }, false},
        FolderCase{"a fallback that is a link is refused", [](const QString&) { return QString(); },
                   [](const QString& f) {
                       MakeFolder(f + ".target", Private);
                       QFile::link(f + ".target", f);
                   },
                   false},
        FolderCase{"a fallback that is a file is refused", [](const QString&) { return QString(); },
                   [](const QString& f) {
                       QFile file(f);
                       file.open(QIODevice::WriteOnly);
                   },
                   false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
