// The directory panel: the folder scan, its title, F4, hostile trees and drops.
#include "AddFixture.h"

#include "JobItem.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two ways a user can start a scan of the selected folder; ScanTrigger runs its test once with
// each.
enum class Trigger { EnterInTree, DoubleClickOnImage };

// The event is handled before this returns, and the tests read the list straight afterwards, so
// the scan has to be over by then.
void StartScan(TZOTAMain& window, Trigger trigger)
{
    if (trigger == Trigger::EnterInTree)
        QTest::keyClick(Named<QTreeView>(window, "DirectoryTreeView"), Qt::Key_Return);
    else
        QTest::mouseDClick(Named<QLabel>(window, "DirSelectLogo"), Qt::LeftButton);
}

// Records the panel title whenever the window lets events through.
class TitleWatch {
public:
    // Keeps a reference to the label, which must outlive the watch. The timer's callback holds
    // this object's address; both end together, as the timer is a member.
    explicit TitleWatch(const QLabel& title)
    {
        // An interval of zero fires each time the event loop gets a turn. A title set and replaced
        // between two turns is not seen.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, &title] {
            // The same title twice running is kept once, so the list shows the changes in order.
            if (texts.isEmpty() || texts.last() != title.text())
                texts << title.text();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

void Drop(TZOTAMain& window, const QStringList& paths, bool& accepted)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // An item view receives its drag events on the viewport, not on the view itself.
    QWidget* target = window.Jobs().viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    accepted = enter.isAccepted();
    // Sent even if the enter event was refused, so a test can show that the drop adds nothing
    // either. Both events are handled before the call returns, so the local mime data lives long
    // enough.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

class ScanTrigger : public AddTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(ScanTrigger, FindsLowerCaseWavFilesBelowTheFolderOnceEach)
{
    const QString song = Wav(QStringLiteral("song.wav"));
    const QString track = Wav(QStringLiteral("sub/deeper/track.wav"), 22050);
    // Near misses: other spellings of the suffix, the suffix followed by another, and a different
    // one. All hold real audio, so only their names can keep them out.
    for (const char* other : {"SONG.WAV", "song.Wav", "song.wav.bak", "notes.txt"})
        Wav(QString::fromLatin1(other));
    // A folder whose name matches is no file to encode.
    QDir().mkpath(Root() + QStringLiteral("/folder.wav"));
    auto window = OpenWindow();
    SelectFolder(*window, Root());

    StartScan(*window, GetParam());

    QStringList paths = ListedPaths(*window);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{song, track}));
    // Looked up in the unsorted list, because only there is the position also the row number.
    const int trackRow = ListedPaths(*window).indexOf(track);
    ASSERT_GE(trackRow, 0);
    // 22050 differs from the default of Wav, so a rate taken from the other file would show.
    EXPECT_EQ(window->Jobs().JobAt(trackRow)->text(BPSColumn), QStringLiteral("22050"));

    // Everything found is listed already: a second scan adds nothing.
    StartScan(*window, GetParam());
    EXPECT_EQ(window->Jobs().JobCount(), 2);
    EXPECT_FALSE(window->IsScanning());
}

INSTANTIATE_TEST_SUITE_P(Panel, ScanTrigger,
                         ::testing::Values(Trigger::EnterInTree, Trigger::DoubleClickOnImage),
                         [](const ::testing::TestParamInfo<Trigger>& info) {
                             // GoogleTest adds this to the test name, which allows no spaces or
                             // punctuation.
                             return info.param == Trigger::EnterInTree ? "Enter" : "DoubleClick";
                         });

TEST_F(AddTest, ScanCountsInThePanelTitleThenShowsItsCaptionAgain)
{
    for (int i = 1; i <= 5; ++i)
        Wav(QStringLiteral("f%1.wav").arg(i));
    auto window = OpenWindow();
    // Changes one text in a copy of the window's own, so the counts below do not depend on the
    // built-in wording.
    WindowTexts texts = window->Texts();
    texts.scanningDir = QStringLiteral("Scanning");
    window->SetTexts(texts);
    SelectFolder(*window, Root());
    // Has to be watching before the scan starts, since the whole scan runs inside the key press
    // below.
    TitleWatch watch(*Named<QLabel>(*window, "DirPanelName"));

    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);

    const QStringList counts{QStringLiteral("Scanning: 1"), QStringLiteral("Scanning: 2"),
                             QStringLiteral("Scanning: 3"), QStringLiteral("Scanning: 4"),
                             QStringLiteral("Scanning: 5")};
    // Looks for each count and does not compare the whole list, which also holds the caption from
    // before the scan.
    for (const QString& count : counts)
        EXPECT_TRUE(watch.texts.contains(count)) << count.toStdString();
    // The leading space belongs to the caption.
    EXPECT_EQ(Named<QLabel>(*window, "DirPanelName")->text(), QStringLiteral(" Directory panel"));
    EXPECT_EQ(window->Jobs().JobCount(), 5);
}

TEST_F(AddTest, OtherKeysAndNoFolderStartNoScan)
{
    Wav(QStringLiteral("song.wav"));
    auto window = OpenWindow();
    SelectFolder(*window, Root());
    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Space);
    EXPECT_EQ(window->Jobs().JobCount(), 0);
    // An invalid index leaves the panel without a selected folder, so Return has nothing to scan.
    Named<QTreeView>(*window, "DirectoryTreeView")->setCurrentIndex(QModelIndex());
    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);
    EXPECT_EQ(window->Jobs().JobCount(), 0);
}

TEST_F(AddTest, F4HidesAndShowsThePanelAndItsSplitter)
{
    auto window = OpenWindow();
    // A shortcut fires only in the active window, so the test waits for that and stops if it does
    // not come.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F4);
    QCoreApplication::processEvents(); // the splitter lays out its handles on its next pass
    EXPECT_FALSE(Named<QFrame>(*window, "DirPanel")->isVisible());
    EXPECT_FALSE(Named<QSplitterHandle>(*window, "DirSplitter")->isVisible());
    EXPECT_FALSE(Named<QAction>(*window, "ToggleDirPanel")->isChecked());
    QTest::keyClick(window.get(), Qt::Key_F4);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Named<QFrame>(*window, "DirPanel")->isVisible());
    EXPECT_TRUE(Named<QSplitterHandle>(*window, "DirSplitter")->isVisible());
    EXPECT_TRUE(Named<QAction>(*window, "ToggleDirPanel")->isChecked());
}

// Links back up the tree, a folder without access, a pipe named like a WAV,
// a name that is not UTF-8: the scan ends and adds only what it can name.
TEST_F(AddTest, HostileTreeNeitherHangsNorCrashes)
{
    const QString song = Wav(QStringLiteral("song.wav"));
    const QByteArray root = QFile::encodeName(Root());
    QDir().mkpath(Root() + QStringLiteral("/a/b"));
    // Two loops: this link leads straight to the root, and ../.. from a/b leads there as well. A
    // scan that followed either without keeping track would not end.
    ASSERT_EQ(symlink(root.constData(), (root + "/loop").constData()), 0);
    ASSERT_EQ(symlink("../..", (root + "/a/b/up").constData()), 0);
    // A link to a real file counts as a file of its own, so it is expected beside song.wav
    // although the audio is the same.
    ASSERT_EQ(symlink((root + "/song.wav").constData(), (root + "/a/linked.wav").constData()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/dangling.wav").constData()), 0);
    // Opening a pipe for reading waits until someone writes to it, so the scan has to pass it over
    // without opening it.
    ASSERT_EQ(mkfifo((root + "/pipe.wav").constData(), 0600), 0);
    Wav(QStringLiteral("locked/hidden.wav"));
    // Closed only after the file inside was written, as nothing could be created there afterwards
    // except by root.
    ASSERT_EQ(chmod((root + "/locked").constData(), 0), 0);
    {
        // The byte e9 followed by a dot is not valid UTF-8, so the name cannot be turned into text
        // and back.
        const QByteArray latin1 = root + "/caf\xe9.wav";
        FILE* file = std::fopen(latin1.constData(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    auto window = OpenWindow();
    SelectFolder(*window, Root());

    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);

    QStringList paths = ListedPaths(*window);
    paths.sort();
    QStringList expected{song, Root() + QStringLiteral("/a/linked.wav")};
    if (geteuid() == 0) // root reads the locked folder all the same
        expected << Root() + QStringLiteral("/locked/hidden.wav");
    expected.sort();
    EXPECT_EQ(paths, expected);
    // Gives access back, so the temporary folder and what is in it can be removed.
    chmod((root + "/locked").constData(), 0700);
}

TEST_F(AddTest, SecondScanDuringAScanIsRefused)
{
    for (int i = 0; i < 20; ++i)
        Wav(QStringLiteral("f%1.wav").arg(i));
    auto window = OpenWindow();
    SelectFolder(*window, Root());
    int nested = 0;
    QTimer again;
    again.setInterval(0);
    QObject::connect(&again, &QTimer::timeout, [&] {
        // Counts only turns that fall within a scan, and presses the key in the first three of
        // them. More presses would add nothing to the test.
        if (window->IsScanning() && nested++ < 3)
            window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);
    });
    again.start();
    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);
    again.stop();
    // Shows that a second scan was really tried; without it the count below could hold for want of
    // an attempt.
    EXPECT_GT(nested, 0);
    // Each file once: the refused attempts neither added rows twice nor ended the first scan.
    EXPECT_EQ(window->Jobs().JobCount(), 20);
}

TEST_F(AddTest, ClosingTheWindowEndsTheScan)
{
    for (int i = 0; i < 50; ++i)
        Wav(QStringLiteral("f%1.wav").arg(i));
    auto window = OpenWindow();
    SelectFolder(*window, Root());
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Closes only once the scan has begun, so the close always falls in the middle of it.
        if (window->IsScanning())
            window->close();
    });
    closer.start();
    window->Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);
    closer.stop();
    // The window is closed but not destroyed, as the test still owns it, so its state can be read.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->IsScanning());
    // Fewer rows than files shows that the scan stopped early and did not run to its end behind a
    // closed window.
    EXPECT_LT(window->Jobs().JobCount(), 50);
    EXPECT_EQ(Named<QLabel>(*window, "DirPanelName")->text(), QStringLiteral(" Directory panel"));
}

TEST_F(AddTest, DroppedFilesAndFoldersAreAdded)
{
    const QString single = Wav(QStringLiteral("single.wav"));
    // The right extension with unreadable contents, so it must be dropped although its name fits.
    const QString junk = Junk(QStringLiteral("junk.wav"));
    const QString inside = Wav(QStringLiteral("folder/in.wav"));
    const QString deeper = Wav(QStringLiteral("folder/x/deep.wav"));
    const QString aiff = Root() + QStringLiteral("/folder/skip.aiff");
    // Holds WAV data under another extension, so only the name keeps it out. The folder exists by
    // now because the files above were written into it.
    QFile::copy(single, aiff);
    auto window = OpenWindow();
    bool accepted = false;

    Drop(*window, {single, junk, Root() + QStringLiteral("/folder")}, accepted);

    EXPECT_TRUE(accepted);
    QStringList paths = ListedPaths(*window);
    ASSERT_EQ(paths.size(), 3);
    // The file dropped by itself has to be the first row. The order of the two from the folder is
    // left open, so the full comparison is made on sorted lists.
    EXPECT_EQ(paths.first(), single);
    paths.sort();
    QStringList expected{single, inside, deeper};
    expected.sort();
    EXPECT_EQ(paths, expected);
}

TEST_F(AddTest, DropsAreRefusedWhileARunLasts)
{
    const QString single = Wav(QStringLiteral("single.wav"));
    auto window = OpenWindow();
    window->DisableActions();
    // Starts as true, so the check below passes only if the enter event was really turned down.
    bool accepted = true;
    Drop(*window, {single, Root()}, accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(window->Jobs().JobCount(), 0);
    window->EnableActions();
}
