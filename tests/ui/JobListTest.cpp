// The job list: rows, their configuration copies, sorting, selection, deletion.
#include "UiFixture.h"

#include "JobItem.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <ostream>

namespace {

// Drives the job list by adding rows, clicking the header, pressing keys and calling its handlers,
// then reads the rows back in their current order. Most tests open a main window, whose default
// configuration passes into the rows added after it is set; the ListedSet tests build a bare list
// instead and check IsListed against a plain scan of the rows. Because many expectations are about
// order, one column is read from top to bottom and compared as a whole.
QStringList Column(const TZOTAMain& window, int column)
{
    QStringList texts;
    for (int i = 0; i < window.Jobs().JobCount(); ++i)
        texts << window.Jobs().JobAt(i)->text(column);
    return texts;
}

} // namespace

struct AddCase {
    const char* name;
    const char* source;
    const char* jobName;
    const char* path;
    const char* resultPath;
};

// Adds the parameter through WithParamInterface because UiTest already is a test fixture;
// TestWithParam would bring in a second testing::Test base.
class AddJobTable : public UiTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddJobTable, RowTextsComeFromTheSourcePath)
{
    const AddCase& c = GetParam();
    auto window = OpenWindow();
    const JobItem* item = window->Jobs().AddJob(QString::fromUtf8(c.source), QStringLiteral("44100"));
    // Folder and name are separate columns and the folder keeps its final slash, so joining the
    // two gives the source path back.
    EXPECT_EQ(item->text(NameColumn), QString::fromUtf8(c.jobName));
    EXPECT_EQ(item->text(PathColumn), QString::fromUtf8(c.path));
    EXPECT_EQ(item->text(ResultPathColumn), QString::fromUtf8(c.resultPath));
    EXPECT_EQ(item->text(ProgressColumn), QStringLiteral("0%"));
    EXPECT_EQ(item->text(BytesColumn), QString());
    EXPECT_EQ(item->text(BPSColumn), QStringLiteral("44100"));
    EXPECT_EQ(item->columnCount(), JobColumnCount);
}

// Only a dot in the file name marks an extension, and only the last one: x.tar.wav becomes
// x.tar.mp3, while /a.b/noext has its dot in the folder and simply gains .mp3.
INSTANTIATE_TEST_SUITE_P(
    Paths, AddJobTable,
    ::testing::Values(AddCase{"Plain", "/music/song.WAV", "song.WAV", "/music/", "/music/song.mp3"},
                      AddCase{"Root", "/a.wav", "a.wav", "/", "/a.mp3"},
                      AddCase{"DotOnlyInFolder", "/a.b/noext", "noext", "/a.b/", "/a.b/noext.mp3"},
                      AddCase{"TwoDots", "/m/x.tar.wav", "x.tar.wav", "/m/", "/m/x.tar.mp3"},
                      AddCase{"Utf8", "/Musik/Größe.aiff", "Größe.aiff", "/Musik/", "/Musik/Größe.mp3"}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.name; });

// A row takes its configuration when it is added. The first keeps 320 after the default moves to
// 64, and a change to the second does not reach the default.
TEST_F(UiTest, EachRowOwnsACopyOfTheDefaultConfigurationOfItsTime)
{
    auto window = OpenWindow();
    {
        // This is a copy, so the change takes effect only through SetDefaultConfig.
        TEncoderConfig config = window->DefaultConfig();
        config.dwBitrate = 320;
        window->SetDefaultConfig(config);
    }
    JobItem* first = window->Jobs().AddJob(QStringLiteral("/m/a.wav"), QStringLiteral("44100"));
    {
        TEncoderConfig config = window->DefaultConfig();
        config.dwBitrate = 64;
        config.nMode = 3;
        window->SetDefaultConfig(config);
    }
    JobItem* second = window->Jobs().AddJob(QStringLiteral("/m/b.wav"), QStringLiteral("44100"));

    ASSERT_NE(first->Config(), nullptr);
    ASSERT_NE(second->Config(), nullptr);
    // Compares addresses: equal values alone would not show that the row has an object of its own.
    EXPECT_NE(first->Config(), &window->DefaultConfig());
    EXPECT_EQ(first->Config()->dwBitrate, 320u);
    // Mode 3 was set after this row was added, so it still has the mode the default had then.
    EXPECT_EQ(first->Config()->nMode, 0);
    EXPECT_EQ(second->Config()->dwBitrate, 64u);
    second->Config()->dwSampleRate = 8000;
    EXPECT_EQ(window->DefaultConfig().dwSampleRate, 44100u);
}

// The whole path has to match: a path one letter short, or the same file name in another folder,
// is not listed.
TEST_F(UiTest, IsListedComparesPathAndNameIgnoringAsciiCase)
{
    auto window = OpenWindow();
    window->Jobs().AddJob(QStringLiteral("/music/song.wav"), QStringLiteral("44100"));
    window->Jobs().AddJob(QStringLiteral("/x.wav"), QStringLiteral("44100"));
    EXPECT_TRUE(window->Jobs().IsListed(QStringLiteral("/MUSIC/SONG.WAV")));
    EXPECT_TRUE(window->Jobs().IsListed(QStringLiteral("/x.wav")));
    EXPECT_FALSE(window->Jobs().IsListed(QStringLiteral("/music/song.wa")));
    EXPECT_FALSE(window->Jobs().IsListed(QStringLiteral("/music/other/song.wav")));
}

TEST(JobText, ComparisonIsByteWiseWithAsciiLettersFolded)
{
    EXPECT_EQ(CompareJobText(QStringLiteral("b.wav"), QStringLiteral("B.WAV")), 0);
    EXPECT_LT(CompareJobText(QStringLiteral("a.wav"), QStringLiteral("a.wav.wav")), 0);
    // Numbers are compared as text: 1 comes before 4, so 100.00% sorts before 45.23%, and 11025
    // before 8000 in the same way.
    EXPECT_LT(CompareJobText(QStringLiteral("100.00%"), QStringLiteral("45.23%")), 0);
    EXPECT_LT(CompareJobText(QStringLiteral("11025"), QStringLiteral("8000")), 0);
    // "_" (0x5F) lies between the capitals and the small letters: folded, it sorts after z.
    EXPECT_GT(CompareJobText(QStringLiteral("_a"), QStringLiteral("za")), 0);
    // A letter beyond ASCII sorts after z, so its value must not be taken as negative.
    EXPECT_GT(CompareJobText(QStringLiteral("é"), QStringLiteral("z")), 0);
}

TEST_F(UiTest, HeaderClickSortsAscendingOnlyAndLaterRowsGoToTheEnd)
{
    auto window = OpenWindow();
    window->Jobs().AddJob(QStringLiteral("/m/c.wav"), QStringLiteral("8000"));
    window->Jobs().AddJob(QStringLiteral("/m/a.wav"), QStringLiteral("44100"));
    window->Jobs().AddJob(QStringLiteral("/m/b.wav"), QStringLiteral("11025"));
    window->Jobs().AddJob(QStringLiteral("/m/a.wav.wav"), QStringLiteral("22050"));
    // No column is the sort key until a header is clicked; rows stand in the order they were
    // added.
    EXPECT_EQ(window->Jobs().SortKey(), -1);

    QHeaderView* header = window->Jobs().header();
    // A point 5 pixels inside the column's left edge, in the coordinates of the header's viewport,
    // which is why the click goes to the viewport and not to the header.
    const QPoint bps(header->sectionViewportPosition(BPSColumn) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, bps);
    EXPECT_EQ(window->Jobs().SortKey(), BPSColumn);
    // Text order again: 8000 comes last because 8 is greater than 1, 2 and 4.
    const QStringList byRate = {QStringLiteral("11025"), QStringLiteral("22050"),
                                QStringLiteral("44100"), QStringLiteral("8000")};
    EXPECT_EQ(Column(*window, BPSColumn), byRate);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, bps);
    EXPECT_EQ(Column(*window, BPSColumn), byRate) << "a second click does not reverse";

    // Calls the handler directly; the clicks above have already shown that the header leads to it.
    window->Jobs().ListView1ColumnClick(NameColumn);
    EXPECT_EQ(Column(*window, NameColumn),
              (QStringList{QStringLiteral("a.wav"), QStringLiteral("a.wav.wav"),
                           QStringLiteral("b.wav"), QStringLiteral("c.wav")}));
    // By name 0.wav would come first. It stays last because a sort orders the rows present at the
    // click and does not place later ones.
    window->Jobs().AddJob(QStringLiteral("/m/0.wav"), QStringLiteral("1"));
    EXPECT_EQ(Column(*window, NameColumn).last(), QStringLiteral("0.wav"));
}

// The rows are added as z with 32 and a with 256, so sorting by name swaps them and each bitrate
// has to move with its row.
TEST_F(UiTest, SortKeepsEachRowsConfiguration)
{
    auto window = OpenWindow();
    {
        TEncoderConfig config = window->DefaultConfig();
        config.dwBitrate = 32;
        window->SetDefaultConfig(config);
    }
    window->Jobs().AddJob(QStringLiteral("/m/z.wav"), QStringLiteral("1"));
    {
        TEncoderConfig config = window->DefaultConfig();
        config.dwBitrate = 256;
        window->SetDefaultConfig(config);
    }
    window->Jobs().AddJob(QStringLiteral("/m/a.wav"), QStringLiteral("2"));
    window->Jobs().ListView1ColumnClick(NameColumn);
    EXPECT_EQ(window->Jobs().JobAt(0)->text(NameColumn), QStringLiteral("a.wav"));
    EXPECT_EQ(window->Jobs().JobAt(0)->Config()->dwBitrate, 256u);
    EXPECT_EQ(window->Jobs().JobAt(1)->Config()->dwBitrate, 32u);
}

class SelectAllKeys : public UiTest,
                      public ::testing::WithParamInterface<Qt::KeyboardModifiers> {};

TEST_P(SelectAllKeys, CtrlWithAOrWithMoreModifiersSelectsEveryRow)
{
    auto window = OpenWindow();
    for (int i = 0; i < 3; ++i)
        window->Jobs().AddJob(QStringLiteral("/m/%1.wav").arg(i), QStringLiteral("44100"));
    QTest::keyClick(&window->Jobs(), Qt::Key_A, GetParam());
    // One item is counted per row, however many columns the row has.
    EXPECT_EQ(window->Jobs().selectedItems().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, SelectAllKeys,
                         ::testing::Values(Qt::KeyboardModifiers(Qt::ControlModifier),
                                           Qt::ControlModifier | Qt::ShiftModifier,
                                           Qt::ControlModifier | Qt::AltModifier));

TEST_F(UiTest, AWithoutCtrlSelectsNothing)
{
    auto window = OpenWindow();
    window->Jobs().AddJob(QStringLiteral("/m/a.wav"), QStringLiteral("44100"));
    window->Jobs().AddJob(QStringLiteral("/m/b.wav"), QStringLiteral("44100"));
    QTest::keyClick(&window->Jobs(), Qt::Key_A, Qt::ShiftModifier);
    // One selected row is allowed because the view's own search by typed letter may go to a row;
    // what must not happen is that both are selected.
    EXPECT_LE(window->Jobs().selectedItems().size(), 1);
}

TEST_F(UiTest, DeleteRemovesOnlySelectedRows)
{
    auto window = OpenWindow();
    for (const char* name : {"a", "b", "c", "d"})
        window->Jobs().AddJob(QStringLiteral("/m/%1.wav").arg(QLatin1String(name)), QStringLiteral("1"));

    // Makes sure the first deletion starts from an empty selection, whatever adding the rows did
    // to it.
    window->Jobs().clearSelection();
    window->Jobs().DeleteItemActionExecute();
    EXPECT_EQ(window->Jobs().JobCount(), 4) << "no selection, nothing removed";

    // The two rows are not neighbours: once b is gone, d moves from index 3 to 2, so a deletion
    // that went by the old indexes would miss it.
    window->Jobs().JobAt(1)->setSelected(true);
    window->Jobs().JobAt(3)->setSelected(true);
    window->Jobs().DeleteItemActionExecute();
    EXPECT_EQ(Column(*window, NameColumn), (QStringList{QStringLiteral("a.wav"), QStringLiteral("c.wav")}));
}

// Rows used to leave one at a time, each removal a pass of the view over the
// whole list: a block of selected rows leaves in one removal however long
// the list, and the current row goes to the row above the block, as before.
class DeleteBlocksTest : public UiTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeleteBlocksTest, EachBlockOfSelectedRowsLeavesInOneRemoval)
{
    const int rows = GetParam();
    auto window = OpenWindow();
    JobList& jobs = window->Jobs();
    for (int i = 0; i < rows; ++i)
        jobs.AddJob(QStringLiteral("/m/%1.wav").arg(i), QStringLiteral("1"));
    // Gives three separate blocks: the first row, the second quarter and the last quarter. With
    // 100 rows these are 0, 25 to 49 and 75 to 99, which leaves 1 to 24 and 50 to 74.
    const auto selected = [rows](int i) {
        return i == 0 || (i >= rows / 4 && i < rows / 2) || i >= rows * 3 / 4;
    };
    QStringList kept;
    for (int i = 0; i < rows; ++i) {
        jobs.JobAt(i)->setSelected(selected(i));
        if (!selected(i))
            kept << QStringLiteral("%1.wav").arg(i);
    }
    // Puts the current row inside the middle block, at 26 of 100. NoUpdate leaves the selection as
    // it was set; otherwise making a row current could change the blocks.
    jobs.setCurrentItem(jobs.JobAt(rows / 4 + 1), 0, QItemSelectionModel::NoUpdate);
    int removals = 0;
    // The model sends this signal once for each contiguous range, however many rows it holds, so
    // the count is the number of removals.
    QObject::connect(jobs.model(), &QAbstractItemModel::rowsAboutToBeRemoved, [&] { ++removals; });

    jobs.DeleteItemActionExecute();

    EXPECT_EQ(removals, 3);
    EXPECT_EQ(Column(*window, NameColumn), kept);
    ASSERT_NE(jobs.currentItem(), nullptr);
    // With 100 rows the middle block starts at 25, so the current row has to become 24.wav, the
    // last row kept above it.
    EXPECT_EQ(jobs.currentItem()->text(NameColumn), QStringLiteral("%1.wav").arg(rows / 4 - 1));
    EXPECT_TRUE(jobs.selectedItems().isEmpty());
    // The rows that remain must keep their own configurations when their neighbours are destroyed.
    for (int i = 0; i < jobs.JobCount(); ++i)
        EXPECT_NE(jobs.JobAt(i)->Config(), nullptr) << i;
    // The lookup by path has to follow a block removal too: row 1 was kept, the first and the last
    // row were deleted.
    EXPECT_TRUE(jobs.IsListed(QStringLiteral("/m/1.wav")));
    EXPECT_FALSE(jobs.IsListed(QStringLiteral("/m/0.wav")));
    EXPECT_FALSE(jobs.IsListed(QStringLiteral("/m/%1.wav").arg(rows - 1)));
}

// Both counts divide evenly by four, and the same three removals are expected for each, so the
// number does not grow with the list.
INSTANTIATE_TEST_SUITE_P(Rows, DeleteBlocksTest, ::testing::Values(100, 1000),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(UiTest, DeleteKeyWithEverythingSelectedEmptiesTheList)
{
    auto window = OpenWindow();
    // Shortcuts only reach an active window.
    QApplication::setActiveWindow(window.get());
    // Stops here if the window never becomes active, since the Delete key would then fail for a
    // reason that has nothing to do with the list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int i = 0; i < 5; ++i)
        window->Jobs().AddJob(QStringLiteral("/m/%1.wav").arg(i), QStringLiteral("1"));
    window->Jobs().setFocus();
    QTest::keyClick(&window->Jobs(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&window->Jobs(), Qt::Key_Delete);
    EXPECT_EQ(window->Jobs().JobCount(), 0);
}

TEST_F(UiTest, ContextMenuOffersEncodeDeleteAndProperties)
{
    auto window = OpenWindow();
    QStringList entries;
    // Separators are written as a dash, so one string checks the texts, their order and the
    // grouping together.
    for (const QAction* item : Named<QMenu>(*window, "PopupMenu")->actions())
        entries << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(entries.join(QLatin1Char('|')), QStringLiteral("Encode|Delete item|-|Properties..."));
}

// The change is applied to a list of four known rows; afterwards each path in listed must be found
// and each in notListed must not.
struct ListedCase {
    const char* name;
    std::function<void(JobList&)> change;
    QStringList listed;
    QStringList notListed;
};

void PrintTo(const ListedCase& c, std::ostream* os) { *os << c.name; }

// Needs no window, since the test builds its list directly.
class ListedSet : public ::testing::TestWithParam<ListedCase> {};

// Each found file was compared with every row's rebuilt path: 8,000 files
// took 22 s, and a second start's paths kept the sender waiting past its limit.
TEST_P(ListedSet, IsListedFollowsEveryChangeOfTheRows)
{
    const TEncoderConfig config = DefaultEncoderConfig();
    // The actions are declared before the list, so they are destroyed after it.
    QAction dropGate;
    QAction fit;
    JobList list(config, dropGate, fit, nullptr);
    // The source /m/a.wav is added twice, as rows 0 and 3, so deleting one of them must not make
    // the path unlisted.
    for (const char* source : {"/m/a.wav", "/m/b.wav", "/n/c.wav", "/m/a.wav"})
        list.AddJob(QLatin1String(source), QStringLiteral("44100"));
    GetParam().change(list);
    for (const QString& path : GetParam().listed)
        EXPECT_TRUE(list.IsListed(path)) << path.toStdString();
    for (const QString& path : GetParam().notListed)
        EXPECT_FALSE(list.IsListed(path)) << path.toStdString();
    // The rule of the rows themselves, compared one by one.
    for (const QString& path : GetParam().listed + GetParam().notListed) {
        // Works out the answer a second way, from the texts the rows show now, so IsListed is held
        // to the rows themselves and not just to the table's lists.
        bool scanned = false;
        for (int i = 0; i < list.JobCount(); ++i) {
            const JobItem& row = *list.JobAt(i);
            scanned = scanned || CompareJobText(row.text(PathColumn) + row.text(NameColumn), path) == 0;
        }
        EXPECT_EQ(list.IsListed(path), scanned) << path.toStdString();
    }
}

// Adds to the selection without clearing it; the numbers are positions in the list's order at the
// time of the call.
void Select(JobList& list, std::initializer_list<int> rows)
{
    for (const int row : rows)
        list.JobAt(row)->setSelected(true);
}

// Returns the first row with exactly this name, case included, or -1 if there is none. Select
// passes the result straight to JobAt, so the name has to be in the list.
int RowNamed(const JobList& list, const QString& name)
{
    for (int i = 0; i < list.JobCount(); ++i) {
        if (list.JobAt(i)->text(NameColumn) == name)
            return i;
    }
    return -1;
}

// Each case changes the rows by another route: the delete action, sorting, editing a cell,
// clearing, or taking an item out through the tree widget. The paths that must not match include
// near misses, such as a missing leading slash or a trailing space.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListedSet,
    ::testing::Values(
        ListedCase{"Added", [](JobList&) {},
                   {"/m/a.wav", "/m/b.wav", "/n/c.wav", "/M/A.WAV", "/m/B.wav"},
                   {"/m/d.wav", "/n/a.wav", "/m/a.wa", "m/a.wav", "/m/a.wav "}},
        ListedCase{"OneOfTwoRowsOfASourceDeleted", [](JobList& l) { Select(l, {0}); l.DeleteItemActionExecute(); },
                   {"/m/a.wav", "/m/b.wav"}, {}},
        ListedCase{"BothRowsOfASourceDeleted",
                   [](JobList& l) { Select(l, {0, 3}); l.DeleteItemActionExecute(); },
                   {"/m/b.wav", "/n/c.wav"}, {"/m/a.wav"}},
        ListedCase{"SortedThenDeleted",
                   [](JobList& l) {
                       // Sorting twice moves the rows away from the order they were added in, so a
                       // lookup tied to old positions would go wrong at the deletion.
                       l.ListView1ColumnClick(PathColumn);
                       l.ListView1ColumnClick(NameColumn);
                       // Looked up only after sorting: b.wav was added as row 1 but now stands at
                       // 2, behind both a.wav rows.
                       Select(l, {RowNamed(l, QStringLiteral("b.wav"))});
                       l.DeleteItemActionExecute();
                   },
                   {"/m/a.wav", "/n/c.wav"}, {"/m/b.wav"}},
        ListedCase{"FolderEdited", [](JobList& l) { l.JobAt(1)->setText(PathColumn, QStringLiteral("/z/")); },
                   {"/z/b.wav"}, {"/m/b.wav"}},
        ListedCase{"NameEdited", [](JobList& l) { l.JobAt(2)->setText(NameColumn, QStringLiteral("d.wav")); },
                   {"/n/d.wav", "/m/a.wav"}, {"/n/c.wav"}},
        ListedCase{"OtherColumnsEdited",
                   [](JobList& l) {
                       // Only the folder and name columns make up the listed path, so a new result
                       // path must neither add an entry nor remove the row's own.
                       l.JobAt(2)->setText(ResultPathColumn, QStringLiteral("/x/y.mp3"));
                       l.JobAt(2)->setText(ProgressColumn, QStringLiteral("50%"));
                   },
                   {"/n/c.wav"}, {"/x/y.wav"}},
        ListedCase{"ClearedThenAdded",
                   [](JobList& l) {
                       // Removes the rows without the delete action, and their paths have to go as
                       // well, or the old files would still count as listed.
                       l.clear();
                       l.AddJob(QStringLiteral("/q/e.wav"), QStringLiteral("8000"));
                   },
                   {"/q/e.wav"}, {"/m/a.wav", "/m/b.wav", "/n/c.wav"}},
        ListedCase{"TakenOut", [](JobList& l) { const std::unique_ptr<QTreeWidgetItem> taken(l.takeTopLevelItem(2)); },
                   {"/m/b.wav"}, {"/n/c.wav"}},
        ListedCase{"TakenOutAndPutBack",
                   [](JobList& l) {
                       // Taking the row out passes its ownership to the caller; inserting it again
                       // below gives it back to the list.
                       QTreeWidgetItem* row = l.takeTopLevelItem(2);
                       // The row belongs to no tree here, so the list is not told of the edit and
                       // has to take the name the row has when it is inserted: /n/f.wav, not
                       // /n/c.wav.
                       row->setText(NameColumn, QStringLiteral("f.wav")); // while out of the list
                       l.insertTopLevelItem(0, row);
                   },
                   {"/n/f.wav"}, {"/n/c.wav"}},
        // Only a..z are folded, as the sort compares: other letters keep their case.
        ListedCase{"BeyondAscii", [](JobList& l) { l.AddJob(QStringLiteral("/m/Ä.wav"), QStringLiteral("0")); },
                   {"/m/Ä.wav", "/M/Ä.WAV"}, {"/m/ä.wav"}},
        ListedCase{"RootFolder", [](JobList& l) { l.AddJob(QStringLiteral("/r.wav"), QStringLiteral("0")); },
                   {"/r.wav", "/R.WAV"}, {"r.wav", "//r.wav"}}),
    [](const ::testing::TestParamInfo<ListedCase>& info) { return info.param.name; });
