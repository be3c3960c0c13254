// The window's components, built once at creation with the names, captions,
// hints and shortcuts that a language file and the other parts rely on.
#include "Main.h"
#include "ThemeIcon.h"
#include "i18n/TranslatableTexts.h"
#include "ui/add/FolderScan.h"
#include "ui/ChoiceMenu.h"
#include "ui/run/FilesAtOnceMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Builds the window's actions, menus, toolbar bands and client area. Actions come first because
// menus, toolbar and job list share the same QAction objects, so one change of enabled state,
// check mark or caption shows wherever an action appears. The menu bar must exist before the
// Coolbar, whose first band hosts it. Handlers connected here forward to the window's methods, and
// the encode code later reads the check marks and the files-at-once value made here, so all of it
// has to be in place before a run starts.
QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QString& hint,
                    const QKeySequence& shortcut, const char* category)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    // Without a hint the tip follows the caption, also a translated one.
    if (!hint.isEmpty())
        action->setToolTip(hint);
    action->setStatusTip(hint);
    // An empty key sequence leaves the action without a shortcut.
    action->setShortcut(shortcut);
    // DisableActions and EnableActions compare this value with DisabledableCategory. It has an
    // effect only for actions that are also in actionList_; an empty category leaves the action
    // out of both sweeps.
    action->setProperty("category", QLatin1String(category));
    return action;
}

} // namespace

void TZOTAMain::CreateActions()
{
    AddFiles = MakeAction(this, "AddFiles", QStringLiteral("Add files..."),
                          QStringLiteral("Add files"), QKeySequence(Qt::CTRL | Qt::Key_O),
                          DisabledableCategory);
    EncodeAction = MakeAction(this, "EncodeAction", QStringLiteral("Encode"),
                              QStringLiteral("Encode"), QKeySequence(Qt::CTRL | Qt::Key_E),
                              DisabledableCategory);
    EncoderOptions = MakeAction(this, "EncoderOptions", QStringLiteral("Encoder options..."),
                                QStringLiteral("Encoder Options"), QKeySequence(),
                                DisabledableCategory);
    DeleteSourceAction = MakeAction(this, "DeleteSourceAction", QStringLiteral("Delete source"),
                                    QStringLiteral("Delete source file:\n"
                                                   "Check this item if you want the source files \n"
                                                   "to be deleted after the encoding operation"),
                                    QKeySequence(Qt::CTRL | Qt::Key_D), DisabledableCategory);
    DeleteItemAction = MakeAction(this, "DeleteItemAction", QStringLiteral("Delete item"),
                                  QStringLiteral("Delete item"), QKeySequence(Qt::Key_Delete),
                                  DisabledableCategory);
    StopEncoding = MakeAction(this, "StopEncoding", QStringLiteral("Stop Encoding"),
                              QStringLiteral("Stop encoding"), QKeySequence(), "");
    ToggleDirPanel = MakeAction(this, "ToggleDirPanel", QStringLiteral("Directory panel"), QString(),
                                QKeySequence(Qt::Key_F4), "");
    actionList_ = {AddFiles, EncodeAction, EncoderOptions, DeleteSourceAction,
                  DeleteItemAction, StopEncoding, ToggleDirPanel};

    AddFiles->setIcon(ThemeIcon(this, "document-open", QStyle::SP_DialogOpenButton));
    DeleteItemAction->setIcon(ThemeIcon(this, "list-remove", QStyle::SP_TrashIcon));
    ToggleDirPanel->setIcon(ThemeIcon(this, "folder", QStyle::SP_DirIcon));
    EncodeAction->setIcon(ThemeIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    StopEncoding->setIcon(ThemeIcon(this, "media-playback-stop", QStyle::SP_MediaStop));

    StopEncoding->setEnabled(false);
    DeleteSourceAction->setCheckable(true);
    ToggleDirPanel->setCheckable(true);
    ToggleDirPanel->setChecked(true);
    // Del belongs to the job list, not to text fields elsewhere in the window.
    DeleteItemAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    connect(AddFiles, &QAction::triggered, this, [this] { AddFilesExecute(); });
    connect(EncodeAction, &QAction::triggered, this, [this] { EncodeActionExecute(); });
    connect(EncoderOptions, &QAction::triggered, this, [this] { EncoderOptionsExecute(); });
    connect(DeleteSourceAction, &QAction::triggered, this, [this] { DeleteSourceActionExecute(); });
    connect(StopEncoding, &QAction::triggered, this, [this] { StopEncodingExecute(); });
    connect(ToggleDirPanel, &QAction::triggered, this, [this] { ToggleDirPanelExecute(); });

    addFolder_ = MakeAction(this, "AddFolder", QStringLiteral("Add folder..."),
                            QStringLiteral("Add the audio files of a folder and its subfolders"),
                            QKeySequence(), "");
    addFolder_->setIcon(ThemeIcon(this, "folder-open", QStyle::SP_DirOpenIcon));
    connect(addFolder_, &QAction::triggered, this, [this] { AddFolderExecute(); });
    // Adding is one permission: "Add folder..." goes with "Add files...".
    connect(AddFiles, &QAction::enabledChanged, addFolder_, &QAction::setEnabled);
    mirrorLibrary_ = MakeAction(this, "MirrorLibrary", QStringLiteral("Mirror a library..."),
                                QStringLiteral("Keep an MP3 copy of a folder in step with it"), QKeySequence(), "");
    connect(mirrorLibrary_, &QAction::triggered, this, [this] { MirrorLibraryExecute(); });
    // No mirror starts while a run goes on.
    connect(AddFiles, &QAction::enabledChanged, mirrorLibrary_, &QAction::setEnabled);
    allFormats_ = MakeAction(this, "AllAudioFormats", QStringLiteral("All audio formats"),
                             QStringLiteral("Offer every audio format in the file dialog\n"
                                            "and in the directory panel's folder scan"),
                             QKeySequence(), "");
    allFormats_->setCheckable(true);
    verify_ = MakeAction(this, "VerifyMp3", QStringLiteral("Verify each MP3"),
                         QStringLiteral("Decode each MP3 back before it takes its name\n"
                                        "and hold it against its source"),
                         QKeySequence(), "");
    verify_->setCheckable(true);
    fitColumns_ = MakeAction(this, "FitColumns", QStringLiteral("Fit columns"),
                             QStringLiteral("Let the name and path columns share the list's spare width"),
                             QKeySequence(), "");
    fitColumns_->setCheckable(true);

    Properties1 = MakeAction(this, "Properties1", QStringLiteral("Properties..."), QString(),
                             QKeySequence(), "");
    connect(Properties1, &QAction::triggered, this, [this] { Properties1Click(); });

    const auto helpItem = [this](const char* name, const QString& caption, auto handler) {
        QAction* item = MakeAction(this, name, caption, QString(), QKeySequence(), "");
        item->setToolTip(QString());
        connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return item;
    };
    About1 = helpItem("About1", QStringLiteral("About..."), &TZOTAMain::About1Click);
    OfficialWebpage1 = helpItem("OfficialWebpage1", QStringLiteral("Tarnvale online..."),
                                &TZOTAMain::OfficialWebpage1Click);
    Checkforupdate1 = helpItem("Checkforupdate1", QStringLiteral("Check for update..."),
                               &TZOTAMain::Checkforupdate1Click);
    Owlbrookonline1 = helpItem("Owlbrookonline1", QStringLiteral("Owlbrook online..."),
                               &TZOTAMain::Owlbrookonline1Click);
    Tarnvaleproducts1 = helpItem("Tarnvaleproducts1", QStringLiteral("Tarnvale products..."),
                                 &TZOTAMain::Tarnvaleproducts1Click);
    echnicalSupport1 = helpItem("echnicalSupport1", QStringLiteral("Technical Support..."),
                                &TZOTAMain::echnicalSupport1Click);
}

void TZOTAMain::CreateMenus()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->setNativeMenuBar(false);

    File1 = new QMenu(QStringLiteral("File"), this);
    File1->setObjectName(QStringLiteral("File1"));
    File1->addAction(AddFiles);
    File1->addAction(addFolder_);
    File1->addAction(mirrorLibrary_);
    File1->addSeparator();
    File1->addAction(EncodeAction);
    File1->addAction(StopEncoding);

    Options1 = new QMenu(QStringLiteral("Options"), this);
    Options1->setObjectName(QStringLiteral("Options1"));
    Options1->addAction(EncoderOptions);
    Options1->addAction(ToggleDirPanel);
    Options1->addSeparator();
    Options1->addAction(DeleteSourceAction);
    filesAtOnce_ = new FilesAtOnceMenu(this);
    Options1->addMenu(filesAtOnce_);
    rowOutcomes_ = MakeAction(this, "RowOutcomes", QStringLiteral("Show outcomes"),
                              QStringLiteral("Show each file's outcome on its row and pass over\n"
                                             "files already encoded with the same settings"),
                              QKeySequence(), "");
    rowOutcomes_->setCheckable(true);
    Options1->addAction(rowOutcomes_);
    Options1->addAction(allFormats_);
    CreateOptionChoices();
    Options1->addMenu(replayGain_);
    Options1->addAction(verify_);
    Options1->addMenu(existing_);
    Options1->addAction(namesFromTags_);
    Options1->addAction(fitColumns_);
    Options1->addAction(notify_);
    Options1->addSeparator();
    Options1->addAction(modernDefaults_);
    Options1->addAction(designedDefaults_);

    Help1 = new QMenu(QStringLiteral("Help"), this);
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->addAction(About1);
    Help1->addAction(OfficialWebpage1);
    Help1->addAction(Checkforupdate1);
    Help1->addAction(Owlbrookonline1);
    Help1->addSeparator();
    Help1->addAction(Tarnvaleproducts1);
    Help1->addSeparator();
    Help1->addAction(echnicalSupport1);

    for (QMenu* menu : {File1, Options1, Help1})
        MainMenu->addMenu(menu);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(EncodeAction);
    PopupMenu->addAction(DeleteItemAction);
    PopupMenu->addSeparator();
    PopupMenu->addAction(Properties1);
}

// Stacks four bands without gaps: menu, tools, run status and progress. MainMenu must exist by
// now, because AttachMainMenu puts it into the first band.
void TZOTAMain::CreateCoolbar()
{
    Coolbar = new QWidget(this);
    Coolbar->setObjectName(QStringLiteral("Coolbar"));
    auto* bands = new QVBoxLayout(Coolbar);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);

    ToolBar3 = new QToolBar(Coolbar);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setMovable(false);
    ToolBar3->setFloatable(false);
    ToolBar3->setMinimumHeight(24);
    AttachMainMenu();
    bands->addWidget(ToolBar3);

    MainToolbar = new QToolBar(Coolbar);
    MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    MainToolbar->setMovable(false);
    MainToolbar->setFloatable(false);
    MainToolbar->setIconSize(QSize(32, 32));
    MainToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    MainToolbar->addAction(AddFiles);
    MainToolbar->addAction(addFolder_);
    MainToolbar->addAction(DeleteItemAction);
    MainToolbar->addAction(ToggleDirPanel);
    MainToolbar->addSeparator();
    MainToolbar->addAction(EncodeAction);
    MainToolbar->addAction(StopEncoding);
    MainToolbar->addSeparator();

    DeleteSourceCheckbox = new QCheckBox(DeleteSourceAction->text(), MainToolbar);
    DeleteSourceCheckbox->setObjectName(QStringLiteral("DeleteSourceCheckbox"));
    DeleteSourceCheckbox->setToolTip(DeleteSourceAction->toolTip());
    // Its texts are the action's.
    DeleteSourceCheckbox->setProperty(kFixedTextProperty, true);
    // Bound to the action: the action holds the state, the box mirrors it.
    connect(DeleteSourceCheckbox, &QCheckBox::clicked, DeleteSourceAction, [this](bool checked) {
        // The box has already flipped when clicked arrives. Example: box now true, action still
        // false, so trigger() flips the action and emits triggered, which sets DeleteSource.
        // setChecked() on the action would move the mark but leave the option behind.
        if (checked != DeleteSourceAction->isChecked())
            DeleteSourceAction->trigger();
    });
    // QAction::changed covers the mark, enabled state, caption and tip alike, so all four are
    // copied each time. This cannot loop: setChecked() on the box does not emit clicked.
    connect(DeleteSourceAction, &QAction::changed, DeleteSourceCheckbox, [this] {
        DeleteSourceCheckbox->setChecked(DeleteSourceAction->isChecked());
        DeleteSourceCheckbox->setEnabled(DeleteSourceAction->isEnabled());
        DeleteSourceCheckbox->setText(DeleteSourceAction->text());
        DeleteSourceCheckbox->setToolTip(DeleteSourceAction->toolTip());
    });
    MainToolbar->addWidget(DeleteSourceCheckbox);

    LameVersion = new QLabel(QStringLiteral("Lame:"), MainToolbar);
    LameVersion->setObjectName(QStringLiteral("LameVersion"));
    LameVersion->setProperty(kFixedTextProperty, true);
    LameVersion->setMinimumWidth(192);
    LameVersion->setAlignment(Qt::AlignCenter);
    MainToolbar->addWidget(LameVersion);
    bands->addWidget(MainToolbar);

    StatusPanel = new QFrame(Coolbar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    auto* status = new QHBoxLayout(StatusPanel);
    status->setContentsMargins(4, 2, 4, 2);
    const auto statusLabel = [this](const char* name) {
        auto* label = new QLabel(StatusPanel);
        label->setObjectName(QLatin1String(name));
        label->setProperty(kFixedTextProperty, true); // composed during a run
        // Keeps neighbouring labels in place while the texts change, as long as they fit this
        // width.
        label->setMinimumWidth(StatusLabelWidth);
        return label;
    };
    SpeedLabel = statusLabel("SpeedLabel");
    EstimatedTimeLabel = statusLabel("EstimatedTimeLabel");
    ElapsedTimeLabel = statusLabel("ElapsedTimeLabel");
    status->addWidget(SpeedLabel);
    status->addWidget(EstimatedTimeLabel);
    status->addWidget(ElapsedTimeLabel);
    status->addStretch(1);
    // An explicit hide() persists when the window is shown, and the layout gives a hidden band no
    // height, so the space stays free until the panel is shown.
    StatusPanel->hide();
    bands->addWidget(StatusPanel);

    StatisticsPanel = new QFrame(Coolbar);
    StatisticsPanel->setObjectName(QStringLiteral("StatisticsPanel"));
    auto* statistics = new QHBoxLayout(StatisticsPanel);
    statistics->setContentsMargins(4, 2, 4, 2);
    StatisticsSplitter = new QSplitter(Qt::Horizontal, StatisticsPanel);
    StatisticsSplitter->setObjectName(QStringLiteral("StatisticsSplitter"));
    StatisticsSplitter->setChildrenCollapsible(false);
    CurrentProgressBar = new QProgressBar(StatisticsSplitter);
    CurrentProgressBar->setObjectName(QStringLiteral("CurrentProgressBar"));
    // Both bars count from 0 to 100, so a byte position has to be turned into a percentage first.
    CurrentProgressBar->setRange(0, 100);
    ProgressBar = new QProgressBar(StatisticsSplitter);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    // Creating a bar with the splitter as parent already inserts it, and addWidget moves an
    // inserted widget to the end. Adding both in this order therefore ends with CurrentProgressBar
    // at index 0 and ProgressBar at 1, which the stretch factors rely on.
    StatisticsSplitter->addWidget(CurrentProgressBar);
    StatisticsSplitter->addWidget(ProgressBar);
    StatisticsSplitter->setStretchFactor(0, 1);
    StatisticsSplitter->setStretchFactor(1, 0);
    // Handle 1 lies between widgets 0 and 1 and exists only once both are in the splitter; handle
    // 0 is never visible.
    Splitter = StatisticsSplitter->handle(1);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    statistics->addWidget(StatisticsSplitter);
    StatisticsPanel->hide();
    bands->addWidget(StatisticsPanel);

    // The Coolbar takes the main window's menu slot. Reach the menu through MainMenu:
    // QMainWindow::menuBar() would find no QMenuBar there and install a new one in the Coolbar's
    // place.
    setMenuWidget(Coolbar);
}

// May be called again, for instance after captions change. The first call creates the band;
// removing an action the toolbar does not hold does nothing.
void TZOTAMain::AttachMainMenu()
{
    // Re-adding rebuilds the bar's buttons from the (possibly translated) captions.
    if (!mainMenuBand_) {
        mainMenuBand_ = new QWidgetAction(ToolBar3);
        // Ownership of MainMenu passes to the action, which keeps it alive while it is taken out
        // of the toolbar and put back.
        mainMenuBand_->setDefaultWidget(MainMenu);
    }
    ToolBar3->removeAction(mainMenuBand_);
    ToolBar3->addAction(mainMenuBand_);
}

// Needs CreateActions to have run, since AddFiles and fitColumns_ are dereferenced here. Within
// it, the panel and the list come before the FolderScan that refers to them.
void TZOTAMain::CreateClient()
{
    MainSplitter = new QSplitter(Qt::Horizontal, this);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    MainSplitter->setHandleWidth(8);
    MainSplitter->setOpaqueResize(true);
    MainSplitter->setChildrenCollapsible(false);

    DirPanel = new DirectoryPanel(MainSplitter);
    ListView1 = new JobList(defaultConfig_, *AddFiles, *fitColumns_, MainSplitter);
    // The action's shortcut context only accepts focus in a widget that holds the action, or in
    // its children. Without this line Del would do nothing while the list has focus.
    ListView1->addAction(DeleteItemAction);
    connect(DeleteItemAction, &QAction::triggered, ListView1, &JobList::DeleteItemActionExecute);
    // A scroll area reports this position in viewport coordinates, so the viewport does the
    // mapping; mapping from the list itself would be off by its frame and header.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(ListView1->viewport()->mapToGlobal(at)); });
    connect(ListView1, &JobList::PathsDropped, this, &TZOTAMain::AddDroppedPaths);

    folderScan_ = new FolderScan(*this, *ListView1, DirPanel->Title());
    connect(DirPanel, &DirectoryPanel::ScanRequested, this,
            [this](const QString& folder) { ScanAndAdd(folder, allFormats_->isChecked()); });
    // Paths given during the scan wait for its end.
    connect(folderScan_, &FolderScan::Ended, this, [this] {
        // Queued so that OpenPaths runs from the event loop, after the scan has returned from
        // emitting Ended, and not inside that signal. The argument is empty because the paths are
        // already in waitingPaths_.
        if (!waitingPaths_.isEmpty())
            QMetaObject::invokeMethod(this, [this] { OpenPaths({}); }, Qt::QueuedConnection);
    });

    MainSplitter->addWidget(DirPanel);
    MainSplitter->addWidget(ListView1);
    // Extra window width goes to the job list; the directory panel keeps its size until the handle
    // is dragged.
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    // The sizes act as proportions: they add up to DesignWidth without counting the handle, and
    // the splitter scales them to the width it really has.
    MainSplitter->setSizes({DesignDirPanelWidth, DesignWidth - DesignDirPanelWidth});
    DirSplitter = MainSplitter->handle(1);
    DirSplitter->setObjectName(QStringLiteral("DirSplitter"));
    setCentralWidget(MainSplitter);
    // EncodeActionExecute and SettleRun report to this line, so it must exist before any run,
    // including the automatic one.
    summary_ = new SummaryLine(this);
    setStatusBar(summary_);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // Ticks twice a second once started; creating it here does not start it.
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}
