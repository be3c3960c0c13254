// Start-up, first show, close question and the settings saved at the end.
#include "UiFixture.h"

#include "JobItem.h"
#include "utils.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QCheckBox>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QApplication>
#include <QFocusEvent>
#include <QTreeWidget>

#include <cstring>

namespace {

// Compares the raw bytes, so padding inside the structure counts too: two configurations whose
// named fields agree still differ if their padding does.
bool SameConfig(const TEncoderConfig& a, const TEncoderConfig& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST_F(UiTest, FirstStartWithEmptyStoreUsesDesignValuesAndSavesThemAtTheEnd)
{
    // Called without values, this makes a store that holds none of the settings checked below.
    // Leaving the call out means no store at all, which is a different start with its own test.
    WriteStore();
    {
        // The window lives in a block of its own because its end is what writes the settings. The
        // reads of the store below have to stay outside the block, or they would see the file as
        // it was before the save.
        auto window = OpenWindow();
        EXPECT_EQ(window->size(), QSize(DesignWidth, DesignHeight));
        for (int column = 0; column < JobColumnCount; ++column)
            EXPECT_EQ(window->Jobs().columnWidth(column), DesignColumnWidths[column]);
        EXPECT_EQ(Named<QFrame>(*window, "DirPanel")->width(), DesignDirPanelWidth);
        EXPECT_TRUE(SameConfig(window->DefaultConfig(), DefaultEncoderConfig()));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("TQ MP3 Encoder v0.2.12 beta"));
        EXPECT_EQ(window->LanguageCode(), QStringLiteral("en"));
        EXPECT_TRUE(Named<QLabel>(*window, "LameVersion")->text().startsWith(QStringLiteral("Lame ")));
        EXPECT_TRUE(questions.empty());
    }
    for (int column = 0; column < JobColumnCount; ++column)
        EXPECT_EQ(StoredValue(QStringLiteral("Column%1").arg(column)),
                  QString::number(DesignColumnWidths[column]));
    // The size is spelled out here, while the check on the open window uses the design constants.
    // A changed constant therefore passes above and fails here, which shows that the stored
    // default has moved with it.
    EXPECT_EQ(StoredValue(QStringLiteral("MWidth")), QStringLiteral("793"));
    EXPECT_EQ(StoredValue(QStringLiteral("MHeight")), QStringLiteral("574"));
    // An absent key reads as "<missing>", so equality with an empty string means that the key was
    // written, with no text in it.
    EXPECT_EQ(StoredValue(QStringLiteral("Dir")), QString());
    EXPECT_EQ(StoredValue(QStringLiteral("DPWidth")), QStringLiteral("233"));
}

// Focus makes the tree's first folder current without the user choosing it:
// that is no folder to restore at the next start.
TEST_F(UiTest, FolderTreeWithNothingChosenStoresNoFolder)
{
    WriteStore();
    {
        auto window = OpenWindow();
        // The event is handed straight to the tree, so the test doesn't depend on the platform
        // giving the window real keyboard focus. sendEvent returns after delivery, so the current
        // index can be checked at once.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QTreeView* tree = Named<QTreeView>(*window, "DirectoryTreeView");
        QApplication::sendEvent(tree, &focus);
        // Without a current folder in the tree the next check would hold for the wrong reason, so
        // the test stops here if focus didn't set one. The tree's current index and the panel's
        // selected folder are separate things, and the panel's is what counts as a choice.
        ASSERT_TRUE(tree->currentIndex().isValid());
        EXPECT_TRUE(window->Panel().SelectedFolder().isEmpty());
    }
    EXPECT_EQ(StoredValue(QStringLiteral("Dir")), QString());
}

// An installation without a settings file (a package) forgot every choice:
// the window's first store now makes the file as an installation would.
TEST_F(UiTest, WithoutAStoreNothingIsReadAndTheFirstStoreCreatesIt)
{
    {
        auto window = OpenWindow();
        EXPECT_EQ(window->size(), QSize(DesignWidth, DesignHeight));
        EXPECT_EQ(window->LanguageCode(), QStringLiteral("en"));
        EXPECT_FALSE(StoreExists()) << "nothing is stored before the window's end";
    }
    // The values below can be read only if the file exists, so a missing file ends the test here.
    ASSERT_TRUE(StoreExists());
    // The data directory follows the environment: with XDG_DATA_HOME set to /tmp/d, the expected
    // value is /tmp/d/zota.
    EXPECT_EQ(StoredValue(QStringLiteral("Default")), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/zota"));
    EXPECT_EQ(StoredValue(QStringLiteral("MWidth")), QString::number(DesignWidth));
    EXPECT_EQ(StoredValue(QStringLiteral("Outcomes")), QStringLiteral("<missing>"))
        << "options nobody chose stay out of the file";
}

// Two windows run one after the other on the same store. The first is resized by hand and saves at
// its end; the second has to come up with those sizes. The folder takes another way: the test
// writes it into the store between the two.
TEST_F(UiTest, SavedSizesAndFolderAreRestoredAtTheNextStart)
{
    const QString folder = DataDir();
    WriteStore();
    {
        auto window = OpenWindow();
        window->resize(900, 620);
        window->Jobs().setColumnWidth(0, 150);
        window->Jobs().setColumnWidth(5, 40);
        // The pair adds up to 892, which fits in the 900 wide window. Qt spreads any difference
        // between the given sizes and the splitter's real width over the panes, so a pair that
        // didn't fit could leave the panel at something other than the 180 checked later.
        Named<QSplitter>(*window, "MainSplitter")->setSizes({180, 712});
        // Clearing the current index leaves the first window without a chosen folder, so the
        // folder restored later can only come from the value the test stores itself.
        Named<QTreeView>(*window, "DirectoryTreeView")->setCurrentIndex(QModelIndex());
        EXPECT_TRUE(window->Panel().SelectedFolder().isEmpty());
    }
    {
        // The folder is stored the way the tree names it.
        QSettings(StorePath(), QSettings::IniFormat).setValue(QStringLiteral("Dir"), folder);
    }
    auto window = OpenWindow();
    EXPECT_EQ(window->size(), QSize(900, 620));
    EXPECT_EQ(window->Jobs().columnWidth(0), 150);
    EXPECT_EQ(window->Jobs().columnWidth(5), 40);
    EXPECT_EQ(Named<QFrame>(*window, "DirPanel")->width(), 180);
    EXPECT_EQ(window->Panel().SelectedFolder(), folder);
    const QTreeView* tree = Named<QTreeView>(*window, "DirectoryTreeView");
    // Being current is not enough: the restored folder has to be opened in the tree as well.
    EXPECT_TRUE(tree->isExpanded(tree->currentIndex()));
}

// One row of the table: the texts put into the store, then the configuration expected from them.
// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
struct StartupCase {
    const char* name;
    QMap<QString, QString> stored;
    // With VBR on, a stored minimum takes the place of the plain bitrate. Position 5 alone gives
    // 48, but with VBR on and a minimum at position 3 the result is 32.
    uint32_t bitrate;
    uint32_t maxBitrate;
    // The stored position is not the encoder's number: position 1 gives mode 1, but position 2
    // gives mode 3.
    int32_t mode;
    int32_t preset;
    // On is -1, not 1, and the test compares the number itself, so another non-zero value would
    // fail.
    int32_t vbr;
    int32_t vbrQuality;
};

class StartupTable : public UiTest, public ::testing::WithParamInterface<StartupCase> {};

// The store must be filled before the window opens, because the default configuration is built
// from it at start-up. The VBR header is compared with the same expected number as VBR itself, so
// the two have to be switched together.
TEST_P(StartupTable, StoredPositionsFillTheDefaultConfiguration)
{
    const StartupCase& c = GetParam();
    WriteStore(c.stored);
    auto window = OpenWindow();
    const TEncoderConfig& config = window->DefaultConfig();
    EXPECT_EQ(config.dwBitrate, c.bitrate);
    EXPECT_EQ(config.dwMaxBitrate, c.maxBitrate);
    EXPECT_EQ(config.nMode, c.mode);
    EXPECT_EQ(config.nPreset, c.preset);
    EXPECT_EQ(config.bEnableVBR, c.vbr);
    EXPECT_EQ(config.bWriteVBRHeader, c.vbr);
    EXPECT_EQ(config.nVBRQuality, c.vbrQuality);
    EXPECT_TRUE(questions.empty()) << "nothing may be reported";
}

// The keys are QStrings because they index the QMap of a table row. Some of them also serve the
// single tests after the table, so renaming a key here changes those too.
const QString B = QStringLiteral("Bitrate");
const QString M = QStringLiteral("SMode");
const QString Q = QStringLiteral("Quality");
const QString V = QStringLiteral("EnableVBR");
const QString VQ = QStringLiteral("VBRQuality");
const QString Mn = QStringLiteral("MinBitrate");
const QString Mx = QStringLiteral("MaxBitrate");

// Bitrates are stored as table positions: 0 gives 8, 11 gives 128 and 16 gives 320. Position 17
// lies past the end and falls back to 128 without a report. Since 128 is also the default, the row
// for position 11 alone couldn't tell a value that was read from one that was ignored; the rows
// for 0 and 16 do that. When VBR is on without limits, the plain bitrate stays (position 12, 160)
// and the maximum stays 0.
INSTANTIATE_TEST_SUITE_P(
    Store, StartupTable,
    ::testing::Values(
        StartupCase{"Nothing", {}, 128, 0, 0, 1, 0, 0},
        StartupCase{"Bitrate11", {{B, "11"}}, 128, 0, 0, 1, 0, 0},
        StartupCase{"Bitrate0", {{B, "0"}}, 8, 0, 0, 1, 0, 0},
        StartupCase{"Bitrate16", {{B, "16"}}, 320, 0, 0, 1, 0, 0},
        StartupCase{"BitrateOutOfTable", {{B, "17"}}, 128, 0, 0, 1, 0, 0},
        StartupCase{"ModeMono", {{M, "2"}}, 128, 0, 3, 1, 0, 0},
        StartupCase{"ModeJoint", {{M, "1"}}, 128, 0, 1, 1, 0, 0},
        // Mended: the stored dialog position means the same preset after a restart.
        StartupCase{"QualityHigh", {{Q, "1"}}, 128, 0, 0, 2, 0, 0},
        StartupCase{"VbrOn", {{B, "5"}, {V, "1"}, {VQ, "4"}, {Mn, "3"}, {Mx, "13"}}, 32, 192, 0, 1, -1, 4},
        // VBR off: the VBR values are not even read, so a bad one goes unnoticed.
        StartupCase{"VbrOff", {{B, "5"}, {V, "0"}, {VQ, "x"}, {Mn, "3"}, {Mx, "13"}}, 48, 0, 0, 1, 0, 0},
        StartupCase{"VbrOnWithoutLimits", {{B, "12"}, {V, "1"}}, 160, 0, 0, 1, -1, 0}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

// A value of the wrong kind stopped the reading: the values after it were
// lost, and the window's end wrote their defaults over them.
TEST_F(UiTest, ValueOfTheWrongKindIsReportedAndKeepsOnlyItsOwnDefault)
{
    // The faulty value stands between two good ones in reading order, so the test can see that
    // reading neither undoes what came before nor stops before what comes after.
    WriteStore({{M, QStringLiteral("2")},
                {Q, QStringLiteral("high")},
                {QStringLiteral("Column0"), QStringLiteral("150")}});
    {
        auto window = OpenWindow();
        // One faulty value means one message. The test has to stop on another count, since the
        // lines below use the first entry.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].caption, "TQ MP3 Encoder v0.2.12 beta");
        EXPECT_EQ(questions[0].icon, QuestionIcon::Error) << "a failure shows the stop sign";
        const QString log = LogText();
        EXPECT_TRUE(log.contains(QStringLiteral(" Exception: EConvertError\r\n"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Quality"))) << log.toStdString();
        EXPECT_EQ(window->DefaultConfig().nMode, 3) << "values before the faulty one still count";
        EXPECT_EQ(window->DefaultConfig().nPreset, 1);
        EXPECT_EQ(window->Jobs().columnWidth(0), 150) << "and so do the values after it";
    }
    // Read after the window's end: saving must not put the default over a value that couldn't be
    // read, so the user's text is still there to be corrected.
    EXPECT_EQ(StoredValue(Q), QStringLiteral("high")) << "the faulty value is left as it was";
    EXPECT_EQ(StoredValue(QStringLiteral("Column0")), QStringLiteral("150"));
}

// The two faulty values belong to different groups, one to the encoder and one to the window's
// size. They still have to share a single message, and the log names both keys in one list.
TEST_F(UiTest, ValuesOfTheWrongKindAreReportedTogether)
{
    WriteStore({{B, QStringLiteral("x")}, {QStringLiteral("MWidth"), QStringLiteral("y")}});
    auto window = OpenWindow();
    ASSERT_EQ(questions.size(), 1u);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("'Bitrate', 'MWidth'"))) << log.toStdString();
}

TEST_F(UiTest, MissingSavedFolderIsReportedAndKeptWhileThePanelWidthApplies)
{
    // This folder is never created, so restoring it must fail. The panel width stored beside it is
    // valid and shows that the failure doesn't stop the rest of the layout.
    const QString gone = DataDir() + QStringLiteral("/gone");
    WriteStore({{QStringLiteral("Dir"), gone}, {QStringLiteral("DPWidth"), QStringLiteral("180")}});
    {
        auto window = OpenWindow();
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(Named<QFrame>(*window, "DirPanel")->width(), 180);
    }
    // A folder on a drive not mounted today is still there at the next start.
    EXPECT_EQ(StoredValue(QStringLiteral("Dir")), gone);
}

struct HostileCase {
    const char* name;
    const char* key;
    const char* value;
};

// GoogleTest finds this function by the argument's type and uses it to print a failing case as
// key=value. Without it the structure would be shown as raw bytes. It has to stay in the same
// namespace as the structure.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.key << '=' << c.value; }

class HostileStoredSettings : public UiTest, public ::testing::WithParamInterface<HostileCase> {};

// Stored sizes went to Qt unchecked: a huge one made it allocate tens of GB of
// backing store, the lowest integer overflowed the panel's arithmetic.
TEST_P(HostileStoredSettings, SizesStayWithinTheScreenAndThePanelWithinTheWindow)
{
    // A single key is stored for each case, so the other sizes take their defaults and a failure
    // points at that key.
    WriteStore({{QLatin1String(GetParam().key), QLatin1String(GetParam().value)}});
    auto window = OpenWindow();
    // The available area leaves out space the desktop keeps for itself, such as a task bar, so the
    // limit can be smaller than the full screen.
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    // The lower limit is the window's own minimum hint, which is what the zero and negative sizes
    // must be raised to.
    EXPECT_GE(window->width(), window->minimumSizeHint().width());
    EXPECT_GE(window->height(), window->minimumSizeHint().height());
    EXPECT_GE(Named<QFrame>(*window, "DirPanel")->width(), 0);
    EXPECT_LE(Named<QFrame>(*window, "DirPanel")->width(), window->width());
    for (int column = 0; column < JobColumnCount; ++column) {
        EXPECT_GE(window->Jobs().columnWidth(column), 0) << column;
        EXPECT_LE(window->Jobs().columnWidth(column), screen.width()) << column;
    }
    EXPECT_TRUE(questions.empty()) << "a value of the right kind is kept in range, not reported";
}

// 2147483647 and -2147483648 are the ends of a 32-bit int: adding to the first or negating the
// second overflows. 99999999 is far from both, so it catches a limit that handles nothing but the
// extremes.
INSTANTIATE_TEST_SUITE_P(
    Store, HostileStoredSettings,
    ::testing::Values(HostileCase{"HugeWidth", "MWidth", "99999999"},
                      HostileCase{"LargestWidth", "MWidth", "2147483647"},
                      HostileCase{"LowestWidth", "MWidth", "-2147483648"},
                      HostileCase{"ZeroWidth", "MWidth", "0"},
                      HostileCase{"LargestHeight", "MHeight", "2147483647"},
                      HostileCase{"NegativeHeight", "MHeight", "-1"},
                      HostileCase{"LowestPanelWidth", "DPWidth", "-2147483648"},
                      HostileCase{"LargestPanelWidth", "DPWidth", "2147483647"},
                      HostileCase{"LargestColumnWidth", "Column0", "2147483647"},
                      HostileCase{"LowestColumnWidth", "Column5", "-2147483648"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(UiTest, ComponentsCarryTheirNamesCaptionsAndCategories)
{
    auto window = OpenWindow();
    struct Expected {
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
        bool disabledable;
    };
    // The order matters: the loop below compares the row at each index with the window's action at
    // the same index, so a new action needs its row at the same place.
    const Expected actions[] = {
        {"AddFiles", "Add files...", "Add files", QKeySequence(QStringLiteral("Ctrl+O")), true},
        {"EncodeAction", "Encode", "Encode", QKeySequence(QStringLiteral("Ctrl+E")), true},
        {"EncoderOptions", "Encoder options...", "Encoder Options", QKeySequence(), true},
        {"DeleteSourceAction", "Delete source",
         "Delete source file:\nCheck this item if you want the source files \n"
         "to be deleted after the encoding operation",
         QKeySequence(QStringLiteral("Ctrl+D")), true},
        {"DeleteItemAction", "Delete item", "Delete item", QKeySequence(Qt::Key_Delete), true},
        {"StopEncoding", "Stop Encoding", "Stop encoding", QKeySequence(), false},
        {"ToggleDirPanel", "Directory panel", "", QKeySequence(Qt::Key_F4), false},
    };
    // Both lists are indexed with one counter, so unequal lengths must end the test before the
    // loop reads past the shorter one.
    ASSERT_EQ(window->ActionList().size(), std::size(actions));
    for (size_t i = 0; i < std::size(actions); ++i) {
        const QAction* action = window->ActionList()[i];
        SCOPED_TRACE(actions[i].name);
        EXPECT_EQ(action->objectName(), QLatin1String(actions[i].name));
        EXPECT_EQ(action->text(), QString::fromUtf8(actions[i].caption));
        EXPECT_EQ(action->statusTip(), QString::fromUtf8(actions[i].hint));
        EXPECT_EQ(action->shortcut(), actions[i].shortcut);
        // An action without the property reads as an empty string and so counts as not
        // disabledable, which is what the rows with false expect.
        EXPECT_EQ(action->property("category").toString() == QLatin1String("Disabledable"),
                  actions[i].disabledable);
    }
    EXPECT_FALSE(Named<QAction>(*window, "StopEncoding")->isEnabled());
    EXPECT_TRUE(Named<QAction>(*window, "ToggleDirPanel")->isChecked());
    EXPECT_FALSE(Named<QFrame>(*window, "StatusPanel")->isVisible());
    EXPECT_FALSE(Named<QFrame>(*window, "StatisticsPanel")->isVisible());
    EXPECT_EQ(Named<QTimer>(*window, "Timer")->interval(), 500);
    EXPECT_FALSE(Named<QTimer>(*window, "Timer")->isActive());

    QStringList help;
    // Separators become "-" so that one comparison covers the captions, their order and their
    // grouping.
    for (const QAction* item : Named<QMenu>(*window, "Help1")->actions())
        help << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(help.join(QLatin1Char('|')),
              QStringLiteral("About...|Tarnvale online...|Check for update...|Owlbrook online...|-|"
                             "Tarnvale products...|-|Technical Support..."));
    // findChild is used directly because Named throws at the first missing component; this way one
    // run lists all the missing names. Searching for QObject leaves the type open, since the list
    // mixes actions, menus, widgets and a timer.
    for (const char* name : {"Coolbar", "ToolBar3", "MainMenu", "MainToolbar", "LameVersion",
                             "StatusPanel", "SpeedLabel", "EstimatedTimeLabel", "ElapsedTimeLabel",
                             "StatisticsPanel", "CurrentProgressBar", "ProgressBar", "Splitter",
                             "DirPanel", "DirSplitter", "DirectoryTreeView", "DirPanelName",
                             "DirSelectLogo", "ListView1", "PopupMenu", "Timer", "File1",
                             "Options1", "Help1", "About1", "echnicalSupport1", "Properties1",
                             "DeleteSourceCheckbox"})
        EXPECT_NE(window->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
}

TEST_F(UiTest, ApplicationTitleIsTheWindowsIconText)
{
    auto window = OpenWindow();
    // The setter is static and gets no window, so the open window has to pick up the new title by
    // itself.
    TZOTAMain::SetApplicationTitle(QStringLiteral("ZOTA 12.50% done"));
    EXPECT_EQ(window->windowIconText(), QStringLiteral("ZOTA 12.50% done"));
    TZOTAMain::SetApplicationTitle(QStringLiteral("ZOTA"));
    EXPECT_EQ(TZOTAMain::ApplicationTitle(), QStringLiteral("ZOTA"));
    EXPECT_EQ(window->windowIconText(), QStringLiteral("ZOTA"));
}

TEST_F(UiTest, DirectoryPanelFollowsItsAction)
{
    auto window = OpenWindow();
    // The action starts out checked, so the first trigger unchecks it and hides the panel, and the
    // second brings it back.
    Named<QAction>(*window, "ToggleDirPanel")->trigger();
    EXPECT_FALSE(Named<QFrame>(*window, "DirPanel")->isVisible());
    Named<QAction>(*window, "ToggleDirPanel")->trigger();
    EXPECT_TRUE(Named<QFrame>(*window, "DirPanel")->isVisible());
}

TEST_F(UiTest, DisabledableActionsFollowTheRun)
{
    auto window = OpenWindow();
    window->DisableActions();
    for (QAction* action : window->ActionList()) {
        const bool disabledable = action->property("category").toString() == QLatin1String("Disabledable");
        // Once disabled, AddFiles is expected off because it is disabledable, and ToggleDirPanel
        // on because it isn't. StopEncoding goes the other way: it is off in a new window and has
        // to be on during a run.
        EXPECT_EQ(action->isEnabled(), !disabledable || action == Named<QAction>(*window, "StopEncoding"))
            << action->objectName().toStdString();
    }
    EXPECT_FALSE(Named<QCheckBox>(*window, "DeleteSourceCheckbox")->isEnabled());
    window->EnableActions();
    EXPECT_TRUE(Named<QAction>(*window, "AddFiles")->isEnabled());
    EXPECT_FALSE(Named<QAction>(*window, "StopEncoding")->isEnabled());
}

TEST_F(UiTest, DeleteSourceCheckboxAndActionShareOneState)
{
    auto window = OpenWindow();
    // The checkbox is used first and the action second, so both directions of the link are tested.
    // Each time the session's flag is checked too, since the two controls could agree while the
    // session kept the old value.
    Named<QCheckBox>(*window, "DeleteSourceCheckbox")->click();
    EXPECT_TRUE(Named<QAction>(*window, "DeleteSourceAction")->isChecked());
    EXPECT_TRUE(window->Session().DeleteSource());
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    EXPECT_FALSE(Named<QCheckBox>(*window, "DeleteSourceCheckbox")->isChecked());
    EXPECT_FALSE(window->Session().DeleteSource());
}

TEST_F(UiTest, ClosingWithoutARunAsksNothing)
{
    auto window = OpenWindow();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(questions.empty());
}

TEST_F(UiTest, ClosingDuringARunAsksAndNoKeepsTheWindow)
{
    auto window = OpenWindow();
    FakeRun run;
    // A worker in the session is what makes the window count as encoding; without one, closing
    // asks nothing.
    window->Session().SetWorker(&run);
    // This is the reply the next question receives: false stands for No.
    answer = false;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, window->windowTitle().toStdString());
    EXPECT_EQ(questions[0].text, "Encoding is in progress.\r\nDo you really want to exit the program?");
    EXPECT_EQ(questions[0].icon, QuestionIcon::Question);
    EXPECT_TRUE(window->isVisible());
    // Refusing to exit must leave the run going as well as the window open.
    EXPECT_FALSE(run.terminated);

    answer = true;
    EXPECT_TRUE(window->close());
    // The window is ended by hand because run was declared after it and would be destroyed first
    // at the end of the scope, while the window's destruction still has to stop it and wait for
    // it.
    window.reset();
    EXPECT_TRUE(run.terminated) << "destruction stops the run";
    EXPECT_TRUE(run.waited) << "and waits for it before releasing what it uses";
}

TEST_F(UiTest, LanguageFileTranslatesTheWindowAndItsTexts)
{
    WriteStore();
    QFile file(DataDir() + QStringLiteral("/language.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are written as they stand in this source, so it must be saved as UTF-8 to match
    // the encoding the XML declares.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Lang Language="ru">
  <ZOTA>
    <Components>
      <C Name="AddFiles" Caption="Добавить файлы..." Hint="Добавить"/>
      <C Name="Help1" Caption="Справка"/>
    </Components>
    <XStoredVariables>
      <Speed Value="Скорость"/>
      <AskForExitLocale Value="Выйти?"/>
    </XStoredVariables>
  </ZOTA>
</Lang>)");
    // Closing writes out what is still buffered. The window reads the file while it opens, so this
    // has to come first.
    file.close();
    auto window = OpenWindow();
    EXPECT_EQ(window->LanguageCode(), QStringLiteral("ru"));
    EXPECT_EQ(Named<QAction>(*window, "AddFiles")->text(), QStringLiteral("Добавить файлы..."));
    EXPECT_EQ(Named<QMenu>(*window, "Help1")->title(), QStringLiteral("Справка"));
    EXPECT_EQ(window->Texts().speed, QStringLiteral("Скорость"));
    EXPECT_EQ(window->Texts().askForExit, QStringLiteral("Выйти?"));
    EXPECT_EQ(window->Texts().elapsedTime, QString()) << "a missing variable empties the text";
    EXPECT_TRUE(questions.empty());
}

TEST_F(UiTest, MalformedLanguageFileIsReportedAndBuiltInTextsStay)
{
    WriteStore();
    QFile file(DataDir() + QStringLiteral("/language.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The elements are never closed, so parsing fails only after the language code has been seen.
    // The code must still be "en" afterwards: nothing from a broken file may be half applied.
    file.write("<Lang Language=\"de\"><ZOTA><Components>");
    file.close();
    auto window = OpenWindow();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(window->LanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(window->Texts().speed, QStringLiteral("Speed"));
    EXPECT_EQ(Named<QAction>(*window, "AddFiles")->text(), QStringLiteral("Add files..."));
    EXPECT_TRUE(LogText().contains(QStringLiteral("---Exception info---")));
}
