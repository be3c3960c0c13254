/*
 * Builds source files in a second temporary folder and drives the window's tree, list and settings
 * dialog in place of a user. Wav writes real audio and Junk plain text under whatever name is
 * given, so a test can set contents against extension. The choosers are static and outlive a
 * window, so TearDown clears them before the base class cleans up.
 */
#include "AddFixture.h"

#include "JobItem.h"
#include "PropertiesPopup.h"
#include "TestAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <sndfile.h>

void AddTest::SetUp()
{
    UiTest::SetUp();
    ASSERT_TRUE(files_.isValid());
}

void AddTest::TearDown()
{
    TZOTAMain::SetFileChooser(nullptr);
    TProperties::SetFolderChooser(nullptr);
    TZOTAMain::SetFolderChooser(nullptr);
    UiTest::TearDown();
}

QString AddTest::Wav(const QString& relative, int rate)
{
    const QString path = files_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    // A function that returns a value cannot use ASSERT, so a failed write is reported and the
    // path is returned all the same.
    EXPECT_TRUE(zota::test::WriteTone(QFile::encodeName(path).toStdString(),
                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, 0.01, 440.0));
    return path;
}

QString AddTest::Junk(const QString& relative)
{
    const QString path = files_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    return path;
}

void AddTest::SelectFolder(TZOTAMain& window, const QString& folder)
{
    QTreeView* tree = Named<QTreeView>(window, "DirectoryTreeView");
    // The cast is unchecked: it holds only while the tree shows a QFileSystemModel directly, with
    // no proxy model in between.
    const QModelIndex index = static_cast<QFileSystemModel*>(tree->model())->index(folder);
    ASSERT_TRUE(index.isValid()) << folder.toStdString();
    tree->setCurrentIndex(index);
    ASSERT_EQ(window.Panel().SelectedFolder(), folder);
}

QStringList AddTest::ListedPaths(const TZOTAMain& window)
{
    QStringList paths;
    // The two columns are joined without a separator, so the path column has to end in a slash.
    for (int i = 0; i < window.Jobs().JobCount(); ++i)
        paths << window.Jobs().JobAt(i)->text(PathColumn) + window.Jobs().JobAt(i)->text(NameColumn);
    return paths;
}

void AddTest::SelectRows(TZOTAMain& window, const std::vector<int>& rows)
{
    window.Jobs().clearSelection();
    for (const int row : rows)
        window.Jobs().JobAt(row)->setSelected(true);
}

void AddTest::WithDialog(TZOTAMain& window, const std::function<void(TProperties&)>& act,
                         bool fromContextMenu)
{
    TProperties& dialog = window.Properties();
    // Queued before the dialog opens, because the opening call below returns only when the dialog
    // closes. The timer fires in the dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&dialog, act] { act(dialog); });
    // A test that forgets to close the dialog fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog] {
        ADD_FAILURE() << "the dialog was left open";
        dialog.done(QDialog::Rejected);
    });
    // The guard is a local, so a dialog closed within ten seconds takes the timer with it on
    // return.
    guard.start(10000);
    if (fromContextMenu)
        window.Properties1Click();
    else
        window.EncoderOptionsExecute();
}
