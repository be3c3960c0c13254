// "Add files...": the chosen files, their order, what is skipped and the
// remembered folder.
#include "AddFixture.h"

#include "JobItem.h"

#include <QAction>

namespace {

// The count covers every call, while startDir and filters hold what the latest call was given.
struct ChooserCall {
    int calls = 0;
    QString startDir;
    QStringList filters;
};

// Hands the window these paths as if the user had chosen them.
void Choose(ChooserCall& call, const QStringList& paths)
{
    // The chooser is static and stays set until TearDown clears it. It refers to call, which must
    // outlive each dialog, but keeps its own copy of paths. An empty list stands for a cancelled
    // dialog.
    TZOTAMain::SetFileChooser(
        [&call, paths](QWidget*, const QString& startDir, const QStringList& filters) {
            ++call.calls;
            call.startDir = startDir;
            call.filters = filters;
            return paths;
        });
}

} // namespace

TEST_F(AddTest, ChosenFilesAreAddedLastToFirstAndTheirFolderIsRemembered)
{
    WriteStore();
    // Three different rates, so the rate column shows that each row kept the data of its own file.
    const QString a = Wav(QStringLiteral("a.wav"), 8000);
    const QString b = Wav(QStringLiteral("b.wav"), 22050);
    const QString c = Wav(QStringLiteral("c.wav"), 44100);
    auto window = OpenWindow();
    ChooserCall call;
    Choose(call, {a, b, c});

    Named<QAction>(*window, "AddFiles")->trigger();

    EXPECT_EQ(call.calls, 1);
    // The store has no WorkDir yet, so the first dialog is given no folder to start in.
    EXPECT_EQ(call.startDir, QString());
    // The last chosen file is on top: c with 44100 is row 0 and a with 8000 is row 2.
    EXPECT_EQ(ListedPaths(*window), (QStringList{c, b, a}));
    EXPECT_EQ(window->Jobs().JobAt(0)->text(BPSColumn), QStringLiteral("44100"));
    EXPECT_EQ(window->Jobs().JobAt(2)->text(BPSColumn), QStringLiteral("8000"));
    // Read while the window is still open: the folder is stored when files are added, not at the
    // window's end.
    EXPECT_EQ(StoredValue(QStringLiteral("WorkDir")), Root() + QStringLiteral("/"));

    // The next dialog starts in the remembered folder.
    window->AddFilesExecute();
    EXPECT_EQ(call.startDir, Root() + QStringLiteral("/"));
}

TEST_F(AddTest, FiltersArePairsOfDescriptionAndPatterns)
{
    auto window = OpenWindow();
    ChooserCall call;
    Choose(call, {});
    window->AddFilesExecute();
    // Stops the test here on a wrong count, because the fixed positions below, up to 12, would be
    // out of range in a shorter list.
    ASSERT_EQ(call.filters.size(), 15);
    EXPECT_EQ(call.filters.first(), QStringLiteral("WAV files (*.wav)"));
    EXPECT_EQ(call.filters[3], QStringLiteral("NeXT (*.snd *.au)"));
    EXPECT_EQ(call.filters[5], QStringLiteral("Paris Audio File (PAF) (*.paf)"));
    EXPECT_EQ(call.filters[12], QStringLiteral("HMM Toolkit (*.htk)"));
    EXPECT_EQ(call.filters.last(), QStringLiteral("All files (*)"));
}

TEST_F(AddTest, CancelledDialogChangesNothing)
{
    WriteStore();
    auto window = OpenWindow();
    ChooserCall call;
    Choose(call, {});
    window->AddFilesExecute();
    EXPECT_EQ(window->Jobs().JobCount(), 0);
    EXPECT_EQ(StoredValue(QStringLiteral("WorkDir")), QStringLiteral("<missing>"));
}

TEST_F(AddTest, UnreadableFilesAreSkippedAndWmaWithoutSupportGetsRateZero)
{
    WriteStore();
    const QString song = Wav(QStringLiteral("song.wav"));
    const QString mp3 = Junk(QStringLiteral("tune.mp3"));
    // The upper-case extension still has to count as WMA. The contents are junk like those of the
    // mp3, so only the extension can explain why this one is listed.
    const QString wma = Junk(QStringLiteral("voice.WMA"));
    const QString gone = Root() + QStringLiteral("/vanished.wav");
    auto window = OpenWindow();
    window->SetWmaSupported(false);
    ChooserCall call;
    Choose(call, {mp3, song, gone, wma});

    window->AddFilesExecute();

    // Of mp3, song, gone and wma the first and third drop out, and the rest are listed in reverse.
    EXPECT_EQ(ListedPaths(*window), (QStringList{wma, song}));
    EXPECT_EQ(window->Jobs().JobAt(0)->text(BPSColumn), QStringLiteral("0"));
    // Skipping is silent: no message box is asked for.
    EXPECT_TRUE(questions.empty());
    // The first chosen file names the folder, even though it was skipped.
    EXPECT_EQ(StoredValue(QStringLiteral("WorkDir")), Root() + QStringLiteral("/"));
}

TEST_F(AddTest, NothingAddedStoresNoFolder)
{
    WriteStore();
    auto window = OpenWindow();
    ChooserCall call;
    // The same folder would be remembered if one file had been accepted, as in the test above.
    Choose(call, {Junk(QStringLiteral("a.mp3"))});
    window->AddFilesExecute();
    EXPECT_EQ(window->Jobs().JobCount(), 0);
    EXPECT_EQ(StoredValue(QStringLiteral("WorkDir")), QStringLiteral("<missing>"));
}

TEST_F(AddTest, TheDialogDoesNotRefuseDuplicates)
{
    const QString song = Wav(QStringLiteral("song.wav"));
    auto window = OpenWindow();
    ChooserCall call;
    Choose(call, {song});
    window->AddFilesExecute();
    window->AddFilesExecute();
    // The folder scan lists a file once; this dialog takes it as often as it is chosen.
    EXPECT_EQ(ListedPaths(*window), (QStringList{song, song}));
}

// Without a settings file the folder was forgotten; the first store makes the file.
TEST_F(AddTest, WithoutStoreFilesAreStillAddedAndTheFolderIsStored)
{
    // WriteStore is deliberately not called here, so no settings file exists when the window
    // opens.
    const QString song = Wav(QStringLiteral("song.wav"));
    auto window = OpenWindow();
    ChooserCall call;
    Choose(call, {song});
    window->AddFilesExecute();
    EXPECT_EQ(window->Jobs().JobCount(), 1);
    ASSERT_TRUE(StoreExists());
    EXPECT_EQ(StoredValue(QStringLiteral("WorkDir")), JobPathOf(song));
}
