// The same plugged reader seen from the window: the dialog's "All audio
// files" and its own entry, "Add folder...", and a run that encodes its files.
#include "RunFixture.h"
#include "ZrawReader.h"

#include "JobItem.h"
#include "Named.h"

#include <QAction>
#include <QDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zota::test;

namespace {

// Drives the main window through a whole job with files of the plugged reader: one is picked in
// the file dialog, one is found by adding a folder, and both are encoded. Functions set in place
// of the two choosers answer at once, so no dialog waits for a user. Each file has its own tone,
// which is then looked for in the MP3 beside it.
class PluggedReaderWindowTest : public RunTest {
protected:
    std::string Zraw(const std::string& name, double seconds, double toneHz)
    {
        const std::string path = Work(name);
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        EXPECT_TRUE(WriteZraw(path, seconds, toneHz));
        return path;
    }

    // Cuts at the last dot, whatever the case of the extension: SCANNED.ZRAW gives SCANNED.mp3 in
    // the same folder.
    static std::string Mp3Of(const std::string& source)
    {
        return source.substr(0, source.rfind('.')) + ".mp3";
    }
};

TEST_F(PluggedReaderWindowTest, TheDialogAndTheFolderScanTakeItsFilesAndARunEncodesThem)
{
    const std::string chosen = Zraw("chosen.zraw", 1.0, 660);
    const std::string scanned = Zraw("folder/SCANNED.ZRAW", 0.5, 880);
    QStringList offered;
    // Keeps the filters the window offers for the checks below. It refers to local variables, so
    // it may only be called while this test runs.
    TZOTAMain::SetFileChooser([&](QWidget*, const QString&, const QStringList& filters) {
        offered = filters;
        return QStringList{QString::fromStdString(chosen)};
    });
    TZOTAMain::SetFolderChooser([&](QWidget*, const QString&) {
        return QString::fromStdString(Work("folder"));
    });
    auto window = OpenRecordingWindow();
    Named<QAction>(*window, "AllAudioFormats")->trigger();
    window->AddFilesExecute();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(offered.first().startsWith(QStringLiteral("All audio files (")));
    EXPECT_TRUE(offered.first().contains(QStringLiteral("*.zraw"))) << offered.first().toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("ZOTA raw test audio (*.zraw)")));
    Named<QAction>(*window, "AddFolder")->trigger();

    // Must stop the test on a wrong count, as the loop reads both rows by index.
    ASSERT_EQ(window->Jobs().JobCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(window->Jobs().JobAt(i)->text(BPSColumn), QStringLiteral("44100"));

    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    double seconds = 0;
    // The tolerance is about 20 Hz at 660 and 26 Hz at 880, too narrow for one file's tone to pass
    // as the other's.
    EXPECT_NEAR(ToneOf(Mp3Of(chosen), &seconds), 660, 660 * 0.03);
    EXPECT_NEAR(seconds, 1.0, 0.1);
    EXPECT_NEAR(ToneOf(Mp3Of(scanned), &seconds), 880, 880 * 0.03);
    EXPECT_NEAR(seconds, 0.5, 0.1);
}

} // namespace
