// "Add folder..." and the "All audio formats" option: the folder action scans
// every audio format ZOTA reads (libsndfile, FFmpeg, WMA); the option widens the file
// dialog and the panel's scan, which stay as designed while it is off.
#include "AddFixture.h"

#include "encoder/source/AudioFormats.h"
#include "JobItem.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <sndfile.h>

#include "EncodedAudio.h"
#include "TestAudio.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Stands beside the template of the same name: a call without a type argument comes here and gives
// null for a missing action, while Named<QMenu> and the like still throw.
QAction* Named(const TZOTAMain& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

} // namespace

// Adds real audio files of several formats to AddTest and a way to compare the job list by name.
// The tests put a chooser in place of the dialog, trigger the action and look at the rows that
// result.
class AllFormatsTest : public AddTest {
protected:
    // The format is libsndfile's container and encoding joined by a bitwise or. It is not derived
    // from the file name, so the caller must keep the two in step.
    QString Tone(const QString& relative, int format)
    {
        const QString path = Root() + QLatin1Char('/') + relative;
        // The writer needs the folder to be there, as for sub/deeper/d.aiff. A folder that already
        // exists is no error.
        QDir().mkpath(QFileInfo(path).path());
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the path is still returned.
        EXPECT_TRUE(zota::test::WriteTone(QFile::encodeName(path).toStdString(), format, 44100, 1, 0.05, 440.0));
        return path;
    }

    // A tree with a source of several formats, and things that are not sources.
    void MakeTree()
    {
        // Five sources over three folder levels. E.WAV lies next to a.wav to tell a scan that
        // minds upper case from one that does not.
        Tone(QStringLiteral("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        Tone(QStringLiteral("sub/b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        Tone(QStringLiteral("sub/c.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        Tone(QStringLiteral("sub/deeper/d.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
        Tone(QStringLiteral("E.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // These two must stay out of the list even when every format is scanned.
        Junk(QStringLiteral("notes.txt"));
        Junk(QStringLiteral("old.mp3"));
    }

    static QStringList Names(const TZOTAMain& window)
    {
        QStringList names;
        for (int i = 0; i < window.Jobs().JobCount(); ++i)
            names << window.Jobs().JobAt(i)->text(NameColumn);
        // Makes the result independent of the scan's order. The sort minds case, so capitals come
        // first and the expected lists begin with E.WAV.
        names.sort();
        return names;
    }
};

TEST_F(AllFormatsTest, AddFolderIsInTheFileMenuAndOnTheToolbar)
{
    auto window = OpenWindow();
    QAction* addFolder = Named(*window, "AddFolder");
    // Must be fatal: contains would only report a null action as absent, without saying that the
    // action itself is missing.
    ASSERT_NE(addFolder, nullptr);
    EXPECT_TRUE(Named<QMenu>(*window, "File1")->actions().contains(addFolder));
    EXPECT_TRUE(Named<QToolBar>(*window, "MainToolbar")->actions().contains(addFolder));
}

TEST_F(AllFormatsTest, AddFolderScansEveryAudioFormat)
{
    MakeTree();
    auto window = OpenWindow();
    int calls = 0;
    // Answers in place of the folder dialog. The count proves that one trigger asks just once.
    TZOTAMain::SetFolderChooser([&](QWidget*, const QString&) {
        ++calls;
        return Root();
    });
    Named(*window, "AddFolder")->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Names(*window), (QStringList{QStringLiteral("E.WAV"), QStringLiteral("a.wav"),
                                           QStringLiteral("b.flac"), QStringLiteral("c.ogg"),
                                           QStringLiteral("d.aiff")}));
    // Every row knows its rate, as a row from the file dialog does.
    for (int i = 0; i < window->Jobs().JobCount(); ++i)
        EXPECT_EQ(window->Jobs().JobAt(i)->text(BPSColumn), QStringLiteral("44100"));

    // Cancelled, or a folder that is gone: nothing is added.
    for (const QString& chosen : {QString(), Root() + QStringLiteral("/gone")}) {
        // The lambda holds chosen by reference, which is good only within this pass of the loop;
        // the next pass sets a new chooser before it triggers. An empty string stands for a
        // cancelled dialog.
        TZOTAMain::SetFolderChooser([&](QWidget*, const QString&) { return chosen; });
        Named(*window, "AddFolder")->trigger();
        // Still the five rows of the first scan, as the list is not emptied in between.
        EXPECT_EQ(window->Jobs().JobCount(), 5);
    }
}

TEST_F(AllFormatsTest, ThePanelScanWidensOnlyWithTheOption)
{
    MakeTree();
    auto window = OpenWindow();
    SelectFolder(*window, Root());
    QTest::keyClick(Named<QTreeView>(*window, "DirectoryTreeView"), Qt::Key_Return);
    // E.WAV is in the same folder and is not listed, so the scan without the option goes by the
    // lower-case ending.
    EXPECT_EQ(Names(*window), QStringList{QStringLiteral("a.wav")}) << "the designed scan";

    // Empties the list, or a.wav from the first scan would blur the second count.
    // ListView1Deletion takes the row by reference and so must run before the delete. The loop
    // ends when JobAt(0) gives null.
    while (JobItem* row = window->Jobs().JobAt(0)) {
        window->Jobs().ListView1Deletion(*row);
        delete row;
    }
    Named(*window, "AllAudioFormats")->trigger();
    QTest::keyClick(Named<QTreeView>(*window, "DirectoryTreeView"), Qt::Key_Return);
    EXPECT_EQ(Names(*window).size(), 5);
}

TEST_F(AllFormatsTest, TheDialogOffersEveryFormatWithTheOption)
{
    QStringList offered;
    TZOTAMain::SetFileChooser([&](QWidget*, const QString&, const QStringList& filters) {
        offered = filters;
        // An empty answer is a cancelled dialog: the filters are recorded and no row is added.
        return QStringList();
    });
    auto window = OpenWindow();
    window->AddFilesExecute();
    EXPECT_EQ(offered.size(), 15) << "the designed filter";

    Named(*window, "AllAudioFormats")->trigger();
    window->AddFilesExecute();
    // Fatal, since first() may not be called on an empty list.
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(offered.first().startsWith(QStringLiteral("All audio files (")));
    for (const std::string& extension : AudioExtensions())
        EXPECT_TRUE(offered.first().contains(QStringLiteral("*.%1").arg(QString::fromStdString(extension))))
            << extension;
    const std::vector<AudioFormat> formats = SourceFormats();
    // All audio, one per format (WMA among them), all files.
    EXPECT_EQ(offered.size(), static_cast<qsizetype>(formats.size()) + 2);
    // filter() keeps the entries that contain the given text, and first() needs at least one of
    // them, so these words must occur in the format names.
    EXPECT_TRUE(offered.filter(QStringLiteral("Windows Media")).first().contains(QStringLiteral("*.wma")));
    EXPECT_TRUE(offered.filter(QStringLiteral("WavPack")).first().contains(QStringLiteral("*.wv")));
    EXPECT_TRUE(offered.filter(QStringLiteral("FLAC")).first().contains(QStringLiteral("*.flac")));
    EXPECT_TRUE(offered.filter(QStringLiteral("OGG")).first().contains(QStringLiteral("*.ogg")));
    EXPECT_EQ(offered.last(), QStringLiteral("All files (*)"));
}

// AAC in .m4a and WavPack, as an Apple-style or archival library holds them.
TEST_F(AllFormatsTest, M4aAndWavPackAreFoundByTheDialogFilterAndTheScan)
{
    const QString m4a = Root() + QStringLiteral("/lib/song.m4a");
    // The capital ending is deliberate: both the dialog's pattern and the scan have to accept it.
    const QString wv = Root() + QStringLiteral("/lib/take.WV");
    QDir().mkpath(Root() + QStringLiteral("/lib"));
    for (const auto& [path, kind] : {std::pair{m4a, "AacM4a"}, std::pair{wv, "WavPack"}})
        ASSERT_TRUE(zota::test::WriteEncodedAudio(QFile::encodeName(path).toStdString(),
                                                  zota::test::EncodedFixtureNamed(kind).kind, 0.2, 440));
    Junk(QStringLiteral("lib/cover.jpg"));

    QStringList offered;
    TZOTAMain::SetFileChooser([&](QWidget*, const QString&, const QStringList& filters) {
        offered = filters;
        return QStringList{m4a, wv};
    });
    auto window = OpenWindow();
    Named(*window, "AllAudioFormats")->trigger();
    window->AddFilesExecute();
    ASSERT_FALSE(offered.isEmpty());
    const QString all = offered.first();
    // Takes the patterns out of the brackets: "All audio files (*.wav *.wv)" is cut after the
    // opening bracket, loses the closing one through chopped(1), and splits into *.wav and *.wv.
    const QStringList patterns = all.mid(all.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' '));
    for (const QString& name : {QStringLiteral("song.m4a"), QStringLiteral("take.WV")}) {
        // Matches without regard to case, so *.wv accepts take.WV. One fitting pattern is enough.
        const bool matched = std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString& pattern) {
                                             return QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive)
                                                 .match(name)
                                                 .hasMatch();
                                         });
        EXPECT_TRUE(matched) << name.toStdString();
    }
    // Noted now because the rows are removed next. It decides only at the end whether the test
    // counts as skipped, so the filter and scan checks run either way.
    const bool readable = window->Jobs().JobCount() == 2;

    while (JobItem* row = window->Jobs().JobAt(0)) {
        window->Jobs().ListView1Deletion(*row);
        delete row;
    }
    TZOTAMain::SetFolderChooser([&](QWidget*, const QString&) { return Root() + QStringLiteral("/lib"); });
    Named(*window, "AddFolder")->trigger();
    // The scan must list both files even where the dialog could not add them, and cover.jpg must
    // not appear.
    EXPECT_EQ(Names(*window), (QStringList{QStringLiteral("song.m4a"), QStringLiteral("take.WV")}));

    // The dialog adds only what a source can describe: that takes the FFmpeg source.
    if (!readable)
        GTEST_SKIP() << "the dialog's rows need sources read through FFmpeg";
}

TEST_F(AllFormatsTest, TheOptionIsStored)
{
    WriteStore();
    {
        // Opened and closed untouched: an option left at its default must not be written to the
        // file.
        auto window = OpenWindow();
    }
    EXPECT_EQ(StoredValue(QStringLiteral("AllFormats")), QStringLiteral("<missing>"));
    {
        auto window = OpenWindow();
        Named(*window, "AllAudioFormats")->trigger();
    }
    EXPECT_EQ(StoredValue(QStringLiteral("AllFormats")), QStringLiteral("1"));
    // A third window on the same file shows that the stored 1 is also read back, not just written.
    auto window = OpenWindow();
    EXPECT_TRUE(Named(*window, "AllAudioFormats")->isChecked());
}
