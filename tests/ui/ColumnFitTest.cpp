// "Fit columns": name and paths share the spare width while the stored widths
// stay the user's; off, the designed widths hold. Long paths elide in the
// middle with the whole path as tooltip.
#include "UiFixture.h"

#include "ColumnFit.h"
#include "JobItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidget>

#include <memory>

namespace {

// Lookup goes by object name and gives null when no such action exists, so the first test asserts
// on it before triggering.
QAction* FitOption(const TZOTAMain& window)
{
    return window.findChild<QAction*>(QStringLiteral("FitColumns"));
}

int SumOfWidths(const QTreeWidget& list)
{
    int sum = 0;
    for (int column = 0; column < JobColumnCount; ++column)
        sum += list.columnWidth(column);
    return sum;
}

} // namespace

TEST_F(UiTest, FitColumnsSharesTheSpareWidthAndStoresTheUsersWidths)
{
    WriteStore();
    {
        // The inner scope destroys the window before the store is read further down.
        auto window = OpenWindow();
        window->resize(1200, 600);
        ASSERT_NE(FitOption(*window), nullptr);
        for (int column = 0; column < JobColumnCount; ++column)
            EXPECT_EQ(window->Jobs().columnWidth(column), DesignColumnWidths[column]);

        FitOption(*window)->trigger();
        const QTreeWidget& list = *&window->Jobs();
        // Only a shortfall is limited: with a viewport of 1180 a sum of 1177 passes and 1176
        // fails.
        EXPECT_GE(SumOfWidths(list), list.viewport()->width() - 3) << "no spare width left";
        EXPECT_GT(list.columnWidth(NameColumn), DesignColumnWidths[NameColumn]);
        // Gains are compared, not widths, because the two path columns may start from different
        // designs: 100 to 160 equals 80 to 140.
        EXPECT_EQ(list.columnWidth(PathColumn) - DesignColumnWidths[PathColumn],
                  list.columnWidth(ResultPathColumn) - DesignColumnWidths[ResultPathColumn]);
        for (const int column : {ProgressColumn, BytesColumn, BPSColumn})
            EXPECT_EQ(list.columnWidth(column), DesignColumnWidths[column]) << column;

        // The user widens the Bytes column: that width is kept and stored.
        window->Jobs().header()->resizeSection(BytesColumn, 150);
        EXPECT_EQ(list.columnWidth(BytesColumn), 150);
        EXPECT_GE(SumOfWidths(list), list.viewport()->width() - 3);
    }
    EXPECT_EQ(StoredValue(QStringLiteral("Column0")), QString::number(DesignColumnWidths[0]))
        << "the stored width is the user's, not the fitted one";
    EXPECT_EQ(StoredValue(QStringLiteral("FitColumns")), QStringLiteral("1"));

    // A second window starts from the store, so the option is already checked and the trigger
    // below switches it off. Name then falls back to its designed width, while Bytes keeps the
    // user's 150.
    auto window = OpenWindow();
    EXPECT_TRUE(FitOption(*window)->isChecked());
    FitOption(*window)->trigger();
    EXPECT_EQ(window->Jobs().columnWidth(NameColumn), DesignColumnWidths[NameColumn]);
    EXPECT_EQ(window->Jobs().columnWidth(BytesColumn), 150);
}

TEST_F(UiTest, PathsElideInTheMiddleWithTheWholePathAsTooltip)
{
    auto window = OpenWindow();
    EXPECT_EQ(window->Jobs().textElideMode(), Qt::ElideMiddle);
    const QString source = QStringLiteral("/very/long/folder/name/of/music/album/track 01.wav");
    JobItem* row = window->Jobs().AddJob(source, QStringLiteral("44100"));
    EXPECT_EQ(row->toolTip(NameColumn), source);
    // The folder keeps its trailing slash. The result path is the source with its extension
    // changed to mp3, and a column without a path has no tooltip.
    EXPECT_EQ(row->toolTip(PathColumn), QStringLiteral("/very/long/folder/name/of/music/album/"));
    EXPECT_EQ(row->toolTip(ResultPathColumn), QStringLiteral("/very/long/folder/name/of/music/album/track 01.mp3"));
    EXPECT_TRUE(row->toolTip(ProgressColumn).isEmpty());
}

// At every window close the fitter's event filter asked the list, already
// half destroyed, for its viewport (UBSan: member call on a dead scroll area).
TEST(ColumnFitAlone, NeverCallsIntoAListThatIsGone)
{
    QAction option;
    option.setCheckable(true);
    option.setChecked(true);
    // Held by pointer so that the list can be destroyed while the fitter still exists.
    auto list = std::make_unique<QTreeWidget>();
    list->setColumnCount(JobColumnCount);
    // Set before the fitter is built, so 70 counts as the user's width and must come back at the
    // end.
    list->setColumnWidth(NameColumn, 70);
    ColumnFit fit(*list, option);
    list->resize(900, 300);
    list->show();
    EXPECT_GT(list->columnWidth(NameColumn), 70) << "fitted while the list lives";

    list.reset();
    // The option starts checked, so switching it off and on gives two real changes; setting it to
    // true alone would signal nothing. The fitter has to take both without a list.
    option.setChecked(false);
    option.setChecked(true);
    EXPECT_EQ(fit.UserWidth(NameColumn), 70);
}

TEST_F(UiTest, AWindowWithFitColumnsOnIsBuiltAndDestroyed)
{
    // Storing the option first means fitting is on while the window is being built, not switched
    // on later.
    WriteStore({{QStringLiteral("FitColumns"), QStringLiteral("1")}});
    {
        auto window = OpenWindow();
        window->resize(1100, 600);
        window->Jobs().AddJob(QStringLiteral("/m/a.wav"), QStringLiteral("44100"));
        // Delivers pending layout and resize events before the width is read.
        QCoreApplication::processEvents();
        EXPECT_GT(window->Jobs().columnWidth(NameColumn), DesignColumnWidths[NameColumn]);
    }
    EXPECT_EQ(StoredValue(QStringLiteral("FitColumns")), QStringLiteral("1"));
}
