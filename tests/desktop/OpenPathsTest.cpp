// Files and folders given to the program: listed as a drop lists them, never
// encoded, and kept for the end of a run that is going on.
#include "DesktopFixture.h"

#include "JobItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace {

TEST_F(DesktopTest, FilesAndFoldersAreListedAndNothingIsEncoded)
{
    WriteStore();
    const QString a = Wav(QStringLiteral("a.wav"));
    const QString b = Wav(QStringLiteral("folder/b.wav"));
    const QString c = Wav(QStringLiteral("folder/deeper/c.wav"));
    Junk(QStringLiteral("folder/notes.txt"));
    auto window = OpenWindow();

    window->OpenPaths({a, Root() + QStringLiteral("/folder"), Root() + QStringLiteral("/missing.wav")});
    QCoreApplication::processEvents();

    QStringList listed = ListedPaths(*window);
    listed.sort();
    EXPECT_EQ(listed.join(u'|').toStdString(), (QStringList{a, b, c}).join(u'|').toStdString());
    EXPECT_EQ(window->Session().Worker(), nullptr) << "giving files starts no encode";
    EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("/a.mp3")));

    // The same file again (a second "Open with") adds no second row.
    window->OpenPaths({a});
    EXPECT_EQ(window->Jobs().JobCount(), 3);
}

TEST_F(DesktopTest, PathsGivenDuringARunAreListedWhenItEnds)
{
    WriteStore();
    const QString a = Wav(QStringLiteral("a.wav"));
    auto window = OpenWindow();
    FakeRun run;
    window->Session().SetWorker(&run);
    window->DisableActions();

    window->OpenPaths({a});
    EXPECT_EQ(window->Jobs().JobCount(), 0) << "the job list does not change under a run";

    window->Session().SyncDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(ListedPaths(*window), QStringList{a});
}

// A folder handed over while another was being scanned used to be dropped:
// the scan refuses a second one.
TEST_F(DesktopTest, AFolderGivenDuringAScanIsListedAfterIt)
{
    WriteStore();
    QStringList expected;
    for (int i = 0; i < 40; ++i)
        expected << Wav(QStringLiteral("first/%1.wav").arg(i, 2, 10, QLatin1Char('0')));
    expected << Wav(QStringLiteral("second/late.wav"));
    auto window = OpenWindow();

    // Delivered from the event loop that the first scan keeps turning.
    QMetaObject::invokeMethod(
        window.get(), [&window, this] { window->OpenPaths({Root() + QStringLiteral("/second")}); },
        Qt::QueuedConnection);
    window->OpenPaths({Root() + QStringLiteral("/first")});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QStringList listed = ListedPaths(*window);
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed.join(u'|').toStdString(), expected.join(u'|').toStdString());
}

}  // namespace
