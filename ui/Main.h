// The main window: it composes the job list and the directory panel with the
// toolbars, menus and the run's panels, controls the run, and restores its
// settings at creation and saves them at destruction. Its components are
// reached from outside by the names a language file gives them.
#pragma once

#include "DirectoryPanel.h"
#include "encoder/EncoderConfig.h"
#include "JobList.h"
#include "KeptSettings.h"
#include "ui/run/RowOutcome.h"
#include "ui/run/RunPainter.h"
#include "ui/run/RunSession.h"
#include "ui/run/SummaryLine.h"
#include "ui/WindowTexts.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class ChoiceMenu;
class DesktopReport;
class FilesAtOnceMenu;
struct MirrorRequest;
class WindowMirror;
class FolderScan;
class LanguageFile;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSplitter;
class QSplitterHandle;
class QTimer;
class QToolBar;
class QWidgetAction;
class JobItem;
class TObjectTranslate;
class TProperties;

inline constexpr int DesignWidth = 793;
inline constexpr int DesignHeight = 574;
inline constexpr const char* DisabledableCategory = "Disabledable";

class TZOTAMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TZOTAMain(QWidget* parent = nullptr);
    ~TZOTAMain() override;

    // The window's parts; its other components are reached by their names.
    JobList& Jobs() { return *ListView1; }
    const JobList& Jobs() const { return *ListView1; }
    DirectoryPanel& Panel() { return *DirPanel; }
    // The run: its state, its actions and the worker's steps.
    RunSession& Session() { return *session_; }
    // The actions of the list, in list order.
    const std::vector<QAction*>& ActionList() const { return actionList_; }

    // File > Mirror a library...: the dialog, then the mirror it was
    // confirmed for. StartMirror: "" when it started, else why not (also
    // shown); the mirror's end shows its counts.
    void MirrorLibraryExecute();
    QString StartMirror(const MirrorRequest& request);
    WindowMirror& Mirror();

    // Encode control; the run itself comes with the worker.
    void AddFilesExecute();
    void EncodeActionExecute();
    void StopEncodingExecute();
    void EncoderOptionsExecute();
    void Properties1Click();
    void DisableActions();
    void EnableActions();
    void TimerTimer();

    // Without a display nobody closes the window: it closes itself after the
    // automatic run. Off unless the program sets it.
    void SetQuitAfterAutoEncode(bool on) { quitAfterAutoEncode_ = on; }
    // The automatic run could not start, or a file of it failed.
    bool AutoEncodeFailed() const { return autoRunFailed_; }
    // No in the exception log, or a signal to end: stop the run and end
    // without the close question. Any thread.
    void QuitWithoutQuestion();

    // An exception that escaped an event handler.
    void ApplicationEventsException(const std::exception& e);

    // The application title: kept program-wide, shown as this window's icon text.
    static void SetApplicationTitle(const QString& title);
    static QString ApplicationTitle();

    // Adding files: the file dialog, the directory panel's scan, drops on the list.
    // The chooser gets the start folder and the filters and returns the chosen
    // paths (none: cancelled); replaceable so that tests choose without a desktop,
    // nullptr restores the file dialog.
    using FileChooser = std::function<QStringList(QWidget* parent, const QString& startDir,
                                                  const QStringList& filters)>;
    static void SetFileChooser(FileChooser chooser);
    // The same for the folder chooser of "Add folder..."; empty: cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& startDir)>;
    static void SetFolderChooser(FolderChooser chooser);
    // Files and folders given to the program (its command line, a later
    // start): added as a drop adds them, files already listed passed over.
    // During a run or a folder scan they wait for its end. Raises the window.
    void OpenPaths(const QStringList& paths);
    bool IsScanning() const;

    // The settings dialog, created hidden with the window and owned by it.
    TProperties& Properties() const { return *properties_; }

    // The language of the applied language file ("en" for the built-in texts).
    const QString& LanguageCode() const { return languageCode_; }
    const WindowTexts& Texts() const { return texts_; }
    void SetTexts(const WindowTexts& texts) { texts_ = texts; }
    // The variables a language file gives the window.
    static const QStringList& LanguageVariables();
    // Whether the WMA reader loaded; learnt at creation.
    bool WmaSupported() const { return wmaSupported_; }
    void SetWmaSupported(bool on) { wmaSupported_ = on; }
    // What new rows copy; the settings dialog changes it.
    const TEncoderConfig& DefaultConfig() const { return defaultConfig_; }
    void SetDefaultConfig(const TEncoderConfig& config) { defaultConfig_ = config; }

protected:
    // What a report of the run shows, after the figures were fed.
    virtual void ShowRunProgress(int itemIndex, int64_t position, int64_t total);

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void DeleteSourceActionExecute();
    void ToggleDirPanelExecute();
    void AutoEncode();
    void AddDroppedPaths(const QStringList& paths);

    // Help menu.
    void About1Click();
    void OfficialWebpage1Click();
    void Checkforupdate1Click();
    void Owlbrookonline1Click();
    void Tarnvaleproducts1Click();
    void echnicalSupport1Click();

    void CreateActions();
    void CreateOptionChoices(); // MainOptions.cpp
    void CreateMenus();
    void NamesFromTagsExecute();
    // false: the template does not read, and the names stay as they are.
    bool SetNameTemplate(const QString& text);
    // Every option beyond the design on at once, or every one off again.
    void ApplyDefaults(bool modern);
    void ReportRunProgressToDesktop();
    void ReportRunEndToDesktop(int64_t elapsedMs);
    void CreateCoolbar();
    void CreateClient();
    void AttachMainMenu();

    void FormCreate();
    void ReadStoredSettings();
    // What the window would store under name at its end, for the names it writes then.
    QVariant StoredValueNow(const QString& name) const;
    void FormShow();
    void ApplyLanguageFile();
    void ApplyRunWords(const TObjectTranslate& translator);
    void FormResize();
    bool FormCloseQuery();
    void FormDestroy();

    void CreatePropertiesDialog();
    void RunPropertiesDialog();
    bool AddChosenFile(const QString& path); // false: the probe could not read it
    // allFormats: every audio format, else the designed WAV (and WMA) scan.
    void ScanAndAdd(const QString& folder, bool allFormats);
    void AddFolderExecute();

    // Components, named as a language file addresses them.
    QWidget* Coolbar = nullptr;
    QToolBar* ToolBar3 = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Options1 = nullptr;
    QMenu* Help1 = nullptr;
    QToolBar* MainToolbar = nullptr;
    QCheckBox* DeleteSourceCheckbox = nullptr;
    QLabel* LameVersion = nullptr;
    QFrame* StatusPanel = nullptr;
    QLabel* SpeedLabel = nullptr;
    QLabel* EstimatedTimeLabel = nullptr;
    QLabel* ElapsedTimeLabel = nullptr;
    QFrame* StatisticsPanel = nullptr;
    QSplitter* StatisticsSplitter = nullptr;
    QProgressBar* CurrentProgressBar = nullptr;
    QSplitterHandle* Splitter = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QSplitter* MainSplitter = nullptr;
    DirectoryPanel* DirPanel = nullptr;
    QSplitterHandle* DirSplitter = nullptr;
    JobList* ListView1 = nullptr;
    QMenu* PopupMenu = nullptr;
    QTimer* Timer = nullptr;

    // ActionList, in list order.
    QAction* AddFiles = nullptr;
    QAction* EncodeAction = nullptr;
    QAction* EncoderOptions = nullptr;
    QAction* DeleteSourceAction = nullptr;
    QAction* DeleteItemAction = nullptr;
    QAction* StopEncoding = nullptr;
    QAction* ToggleDirPanel = nullptr;
    std::vector<QAction*> actionList_;

    QAction* Properties1 = nullptr;
    QAction* About1 = nullptr;
    QAction* OfficialWebpage1 = nullptr;
    QAction* Checkforupdate1 = nullptr;
    QAction* Owlbrookonline1 = nullptr;
    QAction* Tarnvaleproducts1 = nullptr;
    QAction* echnicalSupport1 = nullptr;

    QAction* addFolder_ = nullptr;     // File menu and toolbar
    QAction* mirrorLibrary_ = nullptr; // File menu
    WindowMirror* mirror_ = nullptr;   // owned by the session
    QString mirrorSummary_;            // its counts, in the dialog's language
    void ShowMirrorEnd();
    ChoiceMenu* replayGain_ = nullptr; // Options: off, track or album ReplayGain measured and written
    QAction* verify_ = nullptr; // Options: each MP3 decoded back before it takes its name
    ChoiceMenu* existing_ = nullptr;   // Options: what becomes of an MP3 already there
    QAction* namesFromTags_ = nullptr; // Options: "Names from tags..."
    QString nameTemplate_;             // its template; empty: the designed names
    QAction* notify_ = nullptr;        // Options: a notification when a long run ends unseen
    QAction* modernDefaults_ = nullptr;
    QAction* designedDefaults_ = nullptr;
    std::unique_ptr<DesktopReport> desktop_;
    QAction* allFormats_ = nullptr;    // Options: every audio format in the dialog and the panel's scan
    QString allAudioText_ = QStringLiteral("All audio files");
    QAction* fitColumns_ = nullptr; // Options: name and paths share the spare width
    TProperties* properties_ = nullptr;
    FolderScan* folderScan_ = nullptr;
    QStringList waitingPaths_; // given during a run or a scan

    QWidgetAction* mainMenuBand_ = nullptr; // MainMenu's place on ToolBar3
    FilesAtOnceMenu* filesAtOnce_ = nullptr; // in the Options menu
    SummaryLine* summary_ = nullptr;
    std::unique_ptr<RunPainter> painter_; // what a run shows in the parts above
    // Options: outcome texts on the rows, completed rows passed over.
    QAction* rowOutcomes_ = nullptr;
    OutcomeWords outcomeWords_;
    RunSession* session_ = nullptr;
    void ConnectSession();
    void ShowRunStart(bool multipleFiles);
    void ShowRunEnd(const RunCounts& counts, int64_t elapsedMs);
    bool autoRun_ = false;
    bool autoRunFailed_ = false;
    bool quitAfterAutoEncode_ = false;
    QString languageCode_;
    WindowTexts texts_;
    bool wmaSupported_ = false;
    TEncoderConfig defaultConfig_{};
    bool shown_ = false;
    bool quitting_ = false;
    KeptSettings kept_; // stored values the start did not take
    std::shared_ptr<const LanguageFile> language_; // the applied file; null for the built-in texts
};
