// What the desktop hears of a run, on a private session bus of the test's
// own: a notification server records each Notify call and each launcher
// update, on a thread of its own as a real server would answer.
#include "RunFixture.h"

#include "app/DesktopReport.h"
#include "app/ZotaApplication.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <sndfile.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The two arguments of a Notify call that the tests look at; the server drops the others.
struct Notified {
    QString summary;
    QString body;
};

// What is kept of one Update signal: the application it speaks for, the fraction done and whether
// the bar is to be seen.
struct LauncherUpdate {
    QString app;
    double progress = 0;
    bool visible = false;
};

// Answers org.freedesktop.Notifications.Notify and hears the launcher's signal.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Hands out a copy made under the lock, so a test can walk it while the server's thread goes
    // on appending.
    std::vector<Notified> Calls()
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<LauncherUpdate> Updates()
    {
        const std::lock_guard lock(mutex_);
        return updates_;
    }

public slots:
    // D-Bus calls this on the server's thread. The return value goes back to the caller as the
    // notification's id; counting after the push makes the first id 1, as 0 is not a valid id.
    uint Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
                int /*timeout*/)
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back({summary, body});
        return uint(calls_.size());
    }
    // The properties come as a map, and a key that is absent reads as 0 or false instead of
    // failing.
    void Update(const QString& app, const QVariantMap& properties)
    {
        const std::lock_guard lock(mutex_);
        updates_.push_back({app, properties.value(QStringLiteral("progress")).toDouble(),
                            properties.value(QStringLiteral("progress-visible")).toBool()});
    }

private:
    // Guards both lists below: the slots write them on the server's thread, the test reads them on
    // its own.
    std::mutex mutex_;
    std::vector<Notified> calls_;
    std::vector<LauncherUpdate> updates_;
};

class DesktopBusTest : public RunTest {
protected:
    static void SetUpTestSuite()
    {
        // The bus must be ours before anything in this process reaches a session bus.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Whichever step fails from here on, address_ stays empty, and SetUp turns that into a
        // skip.
        if (!daemon.isEmpty() && busFolder_->isValid()) {
            const QString config = busFolder_->filePath(QStringLiteral("bus.conf"));
            QFile file(config);
            if (file.open(QIODevice::WriteOnly)) {
                // The socket lies in the temporary folder. The policy lets any client own any
                // name, so the test can claim the notification service for itself.
                file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                          "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                               .arg(busFolder_->path())
                               .toUtf8());
                file.close();
                // --nofork keeps the daemon as this QProcess's own child, which kill() can end
                // later; --print-address=1 makes it write its address to standard output.
                daemon_->start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                        QStringLiteral("--print-address=1")});
                if (daemon_->waitForStarted() && daemon_->waitForReadyRead(10000))
                    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
            }
        }
        // Qt reads this variable when it first connects to the session bus, so it has to be set
        // before the base class sets up its part.
        if (!address_.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        RunTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        RunTest::TearDownTestSuite();
        // If no daemon was started, both calls return at once.
        daemon_->kill();
        daemon_->waitForFinished();
    }

    void SetUp() override
    {
        RunTest::SetUp();
        // The skip leaves SetUp here, but TearDown still runs, with no connection, no server and a
        // thread that never started.
        if (address_.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        server_ = std::make_unique<NotificationServer>();
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("server")));
        ASSERT_TRUE(bus_->isConnected());
        thread_.start();
        // Moved before it is registered: Qt delivers calls to the thread an object lives in, so
        // none is answered on the test's thread, which may be busy with the window.
        server_->moveToThread(&thread_);
        ASSERT_TRUE(bus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_.get(),
                                         QDBusConnection::ExportAllSlots));
        // The name comes after the object, so a caller that finds the service finds something to
        // answer at its path.
        ASSERT_TRUE(bus_->registerService(QStringLiteral("org.freedesktop.Notifications")));
        // The empty service and path match the signal from any sender.
        ASSERT_TRUE(bus_->connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), server_.get(), SLOT(Update(QString, QVariantMap))));
    }
    void TearDown() override
    {
        // Deliveries end first, then the thread, and the server is deleted last: no call can reach
        // a destroyed object, and no running thread still owns it.
        if (bus_) {
            bus_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        }
        thread_.quit();
        thread_.wait();
        server_.reset();
        RunTest::TearDown();
    }

    // A run of one file that the window never shows, on a clock that reads
    // millisecondsInAll by its end.
    void RunUnseen(TRecordingMain& window, const std::string& source, int64_t millisecondsInAll)
    {
        // Shared because the clock and the progress hook both stay in the window after this
        // function returns.
        auto reading = std::make_shared<int64_t>(0);
        window.Session().Clock() = RunClock([reading] { return *reading; });
        // Time stands at 0 until a progress step sets it to the full amount, so the elapsed time
        // does not depend on how fast the machine encodes.
        window.onProgress = [reading, millisecondsInAll](TRecordingMain&, int) { *reading = millisecondsInAll; };
        window.Jobs().AddJob(QString::fromStdString(source), QStringLiteral("44100"));
        window.EncodeActionExecute();
        ASSERT_TRUE(WaitForRunEnd(window));
        // Empties the list so that the next run in this window has one file again. The loop relies
        // on the delete taking the row out of the list.
        while (JobItem* row = window.Jobs().JobAt(0)) {
            window.Jobs().ListView1Deletion(*row);
            delete row;
        }
    }

    // One daemon serves the whole suite; the server, its connection and its thread are made anew
    // for each test.
    static inline std::unique_ptr<QTemporaryDir> busFolder_ = std::make_unique<QTemporaryDir>();
    static inline std::unique_ptr<QProcess> daemon_ = std::make_unique<QProcess>();
    static inline QString address_;
    std::unique_ptr<NotificationServer> server_;
    std::unique_ptr<QDBusConnection> bus_;
    QThread thread_;
};

} // namespace

TEST_F(DesktopBusTest, ALongUnseenRunEndsWithOneNotificationAndTheLauncherFollowsIt)
{
    const std::string source = Tone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, 440);
    auto window = std::make_unique<TRecordingMain>(); // the windowless start's: never shown
    // One millisecond short of the limit, so this run must stay silent; the next one is a second
    // over it.
    RunUnseen(*window, source, NotifyAfterMs - 1);
    RunUnseen(*window, source, NotifyAfterMs + 1000);
    ASSERT_TRUE(WaitFor([&] { return !server_->Calls().empty(); }, 10000)) << "no Notify call";
    // The short run's would have come first, on the same connection.
    const std::vector<Notified> calls = server_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, QStringLiteral("ZOTA"));
    EXPECT_TRUE(calls[0].body.startsWith(QStringLiteral("1 encoded, 0 failed, 0 stopped"))) << calls[0].body.toStdString();

    // Signals can still be on their way when the run has ended, so wait until the latest one hides
    // the bar.
    ASSERT_TRUE(WaitFor([&] {
        const auto updates = server_->Updates();
        return !updates.empty() && !updates.back().visible;
    }, 10000));
    const std::vector<LauncherUpdate> updates = server_->Updates();
    bool shownDuring = false;
    for (const LauncherUpdate& update : updates) {
        EXPECT_EQ(update.app, QStringLiteral("application://zota.desktop"));
        EXPECT_GE(update.progress, 0.0);
        EXPECT_LE(update.progress, 1.0);
        // Both must hold in the same update: a visible bar at 0 would not show that the fraction
        // moved.
        shownDuring = shownDuring || (update.visible && update.progress > 0);
    }
    EXPECT_TRUE(shownDuring) << "the run's fraction while it went";
    EXPECT_FALSE(updates.back().visible) << "the bar goes with the run";
}

TEST_F(DesktopBusTest, NoNotificationWhenTurnedOff)
{
    const std::string source = Tone("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
    auto window = std::make_unique<TRecordingMain>();
    window->findChild<QAction*>(QStringLiteral("Notify"))->setChecked(false);
    RunUnseen(*window, source, NotifyAfterMs + 1000);
    // A run that is told comes after it on the same connection: only its call arrives.
    window->findChild<QAction*>(QStringLiteral("Notify"))->setChecked(true);
    // Exactly the limit, which is already long enough.
    RunUnseen(*window, source, NotifyAfterMs);
    ASSERT_TRUE(WaitFor([&] { return !server_->Calls().empty(); }, 10000));
    EXPECT_EQ(server_->Calls().size(), 1u);
}

// The first three fields are the arguments of ShouldNotify in their order, told is the answer
// expected.
struct NotifyCase {
    bool on;
    bool active;
    int64_t elapsedMs;
    bool told;
};

class ShouldNotifyTable : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(ShouldNotifyTable, OnlyALongRunNobodyWatched)
{
    const NotifyCase& c = GetParam();
    EXPECT_EQ(ShouldNotify(c.on, c.active, c.elapsedMs), c.told);
}

// The limit itself counts as long, one millisecond less does not. The last two rows run ten times
// the limit, yet an active window or the setting turned off is enough to keep silent.
INSTANTIATE_TEST_SUITE_P(Cases, ShouldNotifyTable,
                         ::testing::Values(NotifyCase{true, false, NotifyAfterMs, true},
                                           NotifyCase{true, false, NotifyAfterMs - 1, false},
                                           NotifyCase{true, true, NotifyAfterMs * 10, false},
                                           NotifyCase{false, false, NotifyAfterMs * 10, false}));

// Other sizes may be there as well; the test asks just for these.
TEST(ProgramIcon, OffersEverySizeFrom16To256)
{
    const QList<QSize> sizes = ProgramIcon().availableSizes();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

#include "DesktopBusTest.moc"
