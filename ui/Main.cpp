// The window's life: creation, stored settings, the first show with the
// language file, the close question, and what is saved at the end.
#include "Main.h"

#include "support/Debug.h"
#include "support/Exception.h"
#include "i18n/FormDump.h"
#include "GuiQuestion.h"
#include "JobItem.h"
#include "support/LibraryLookup.h"
#include "PropertiesPopup.h"
#include "support/Settings.h"
#include "i18n/TranslatableTexts.h"
#include "support/VersionText.h"
#include "ui/app/LanguageChoice.h"
#include "platform/lame_enc/lame_enc.h"
#include "ui/ChoiceMenu.h"
#include "ui/app/DesktopReport.h"
#include "ui/run/FilesAtOnceMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// A property on the application object holds the title, so the static getter and setter below work
// without a window at hand.
const char* const ApplicationTitleProperty = "zotaApplicationTitle";

// The settings file may hold any integer, and Qt sizes (and allocates) what it
// is given: a stored size is kept between a least value and what the screen
// shows, so no arithmetic on it can overflow either.
int Clamped(int stored, int least, int most)
{
    // std::clamp is undefined when the lower bound exceeds the upper, which a small screen could
    // cause. With least 600 and most 500 the upper bound becomes 600 and the result is 600, so the
    // least value wins over the screen.
    return std::clamp(stored, least, std::max(least, most));
}

void ReportException(const std::exception& e)
{
    // Set again for each report, because ApplyLanguageFile points the log directory at the data
    // directory.
    SetLogDirectory(Settings::InstallDirectory().toStdString());
    ReportError(BuildExceptionRecord(e));
}

} // namespace

TZOTAMain::TZOTAMain(QWidget* parent) : QMainWindow(parent)
{
    // ApplyLanguageFile looks up the window's element in the language file under this same name.
    setObjectName(QStringLiteral("ZOTA"));
    // The caption carries the version and the run's progress.
    setProperty(kFixedTextProperty, true);
    // The four Create calls fill component pointers that start out null. The painter and the
    // session below dereference them, so both have to come after.
    CreateActions();
    CreateMenus();
    CreateCoolbar();
    CreateClient();
    painter_ = std::make_unique<RunPainter>(
        RunPainter::Parts{*this, *Coolbar, *StatusPanel, *StatisticsPanel, *SpeedLabel, *EstimatedTimeLabel,
                          *ElapsedTimeLabel, *CurrentProgressBar, *ProgressBar, *Splitter, *summary_,
                          &TZOTAMain::SetApplicationTitle},
        texts_);
    session_ = new RunSession(*ListView1, defaultConfig_, this);
    ConnectSession();
    // The design size comes before FormCreate, so a stored width or height replaces it and a
    // missing one leaves it standing.
    resize(DesignWidth, DesignHeight);
    setWindowIconText(ApplicationTitle());

    // Installed before FormCreate, which may already report an exception, and after the session
    // exists, since QuitWithoutQuestion calls into it.
    SetQuitHandler([this] { QuitWithoutQuestion(); });
    FormCreate();
    CreatePropertiesDialog();
    painter_->KeepLabelsReadable();

    // Runs after the stored size is applied, so the final size is what gets centred. A 793 by 574
    // window on an available area of 1920 by 1040 at the origin goes to (563, 233). Without a
    // screen the position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
}

TZOTAMain::~TZOTAMain()
{
    // Goes first, while the child widgets whose values it reads still exist; QMainWindow's own
    // destructor deletes them later.
    FormDestroy();
    // The handler captured this window and must not be called once it is gone.
    SetQuitHandler(nullptr);
    SetReportQuestionText({});
    // The session, a child, outlives the painter: nothing it says reaches the window now.
    disconnect(session_, nullptr, this, nullptr);
}

// Stores the title for the whole program, then shows it on each top-level main window; dialogs and
// other top-level widgets are passed over by the cast.
void TZOTAMain::SetApplicationTitle(const QString& title)
{
    qApp->setProperty(ApplicationTitleProperty, title);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<TZOTAMain*>(window))
            window->setWindowIconText(title);
    }
}

// The names ApplyLanguageFile and ApplyRunWords read with GetVariable. A text added there belongs
// in this list too, so that the two stay in step.
const QStringList& TZOTAMain::LanguageVariables()
{
    static const QStringList names = {QStringLiteral("Speed"), QStringLiteral("ElapsedTime"),
                                      QStringLiteral("EstimatedTime"), QStringLiteral("ScanningDirInfoLocale"),
                                      QStringLiteral("AskForExitLocale"), QStringLiteral("DoneLocale"),
                                      QStringLiteral("ExceptionQuestionLocale"), QStringLiteral("FailedLocale"),
                                      QStringLiteral("StoppedLocale"), QStringLiteral("NotStartedLocale"),
                                      QStringLiteral("VerifiedLocale"), QStringLiteral("RunSummaryLocale"),
                                      QStringLiteral("AllEncodedLocale"), QStringLiteral("RunLogLocale"),
                                      QStringLiteral("VerifiedCountLocale"), QStringLiteral("AllAudioFilesLocale"),
                                      QStringLiteral("SkippedLocale"), QStringLiteral("RunSkippedLocale")};
    return names;
}

QString TZOTAMain::ApplicationTitle()
{
    // Gives an empty string until SetApplicationTitle has been called, since an unset property
    // converts to one.
    return qApp->property(ApplicationTitleProperty).toString();
}

void TZOTAMain::FormCreate()
{
    wmaSupported_ = HasWindowsMediaCore9();
    ProgramVersion = BuildVersionString();
    setWindowTitle(QString::fromStdString(ProgramCaption()));
    std::memset(&defaultConfig_, 0, sizeof defaultConfig_);
    defaultConfig_ = DefaultEncoderConfig();
    // A failure here is reported and the start goes on. Values applied before the exception stay
    // in effect.
    try {
        ReadStoredSettings();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

// Applies the stored values to widgets that must already exist, noting each one in kept_ as it is
// read. Unreadable names are collected, and a single exception at the end reports them together.
void TZOTAMain::ReadStoredSettings()
{
    const auto settings = Settings::Open(Settings::Access::ReadWrite);
    // kept_ then stays empty, and ShouldWrite lets every value through at the end.
    if (!settings)
        return;
    SetLogDirectory(Settings::InstallDirectory().toStdString());

    // Each value on its own: one that cannot be read leaves only its own
    // default in place; it, and any the window does not show as stored,
    // stays in the file as it is until the user changes it.
    StoredEncoderSettings stored;
    QStringList unreadable = settings->ReadEncoderSettings(stored, defaultConfig_.bEnableVBR != ConfigFalse);
    ApplyStoredSettings(defaultConfig_, stored);

    // Gives no value both for a missing key and for an unreadable one, so callers simply leave the
    // default alone. Only the unreadable key is recorded in kept_, as an invalid QVariant, which
    // makes Settle hold the entry back whatever the window shows. Exceptions other than
    // EConvertError leave the whole function.
    const auto read = [&](const auto& key) -> std::optional<std::decay_t<decltype(settings->Read(key))>> {
        if (!settings->Has(key))
            return std::nullopt;
        try {
            const auto value = settings->Read(key);
            kept_.Stored(QString(key.name), value);
            return value;
        } catch (const EConvertError&) {
            unreadable << QString(key.name);
            kept_.Stored(QString(key.name), QVariant());
            return std::nullopt;
        }
    };

    const QScreen* shownOn = screen();
    // Upper bound for the stored sizes; the design size stands in when no screen is known.
    const QSize room = shownOn ? shownOn->availableGeometry().size() : QSize(DesignWidth, DesignHeight);
    const QSize least = minimumSizeHint();
    static_assert(std::size(Stored::ColumnWidths) == JobColumnCount);
    for (int column = 0; column < JobColumnCount; ++column) {
        const SettingKey<int>& key = Stored::ColumnWidths[column];
        if (const auto storedWidth = read(key))
            ListView1->setColumnWidth(column,
                                      Clamped(*storedWidth, ListView1->header()->minimumSectionSize(), room.width()));
    }
    // Width and height are restored separately, each keeping the other dimension as it is, so one
    // may be missing. Both precede the panel width, which is limited by width().
    if (const auto storedWidth = read(Stored::MainWidth))
        resize(Clamped(*storedWidth, least.width(), room.width()), height());
    if (const auto storedHeight = read(Stored::MainHeight))
        resize(width(), Clamped(*storedHeight, least.height(), room.height()));
    if (const auto files = read(Stored::Parallel))
        filesAtOnce_->SetValue(*files);
    if (const auto on = read(Stored::Outcomes))
        rowOutcomes_->setChecked(*on);
    if (const auto on = read(Stored::AllFormats))
        allFormats_->setChecked(*on);
    if (const auto gain = read(Stored::ReplayGain))
        replayGain_->SetValue(*gain);
    if (const auto on = read(Stored::Verify))
        verify_->setChecked(*on);
    if (const auto how = read(Stored::Existing))
        existing_->SetValue(*how);
    // The text may read well as a setting and still be refused as a template. The names then stay
    // as they were, kept_ already has the stored text, and the key joins the report.
    if (const auto names = read(Stored::NameTemplate); names && !SetNameTemplate(*names))
        unreadable << QString(Stored::NameTemplate.name);
    if (const auto on = read(Stored::Notify))
        notify_->setChecked(*on);
    if (const auto on = read(Stored::FitColumns))
        fitColumns_->setChecked(*on);
    if (const auto folder = read(Stored::Folder)) {
        try {
            DirPanel->RestoreDirectory(*folder);
        } catch (const std::exception& e) {
            ReportException(e); // a folder that is gone: the values after it still count
        }
    }
    if (const auto panelWidth = read(Stored::PanelWidth)) {
        // The two sizes add up to the window's width. At 793, a stored 200 gives 200 and 593,
        // while a stored 5000 gives 793 and 0.
        const int taken = Clamped(*panelWidth, 0, width());
        MainSplitter->setSizes({taken, width() - taken});
    }
    // Must precede the throw below, so that the comparison is made even when some values were
    // unreadable. Example: a stored main width of 5000 shown as 1920 is remembered as 1920; if it
    // is still 1920 at the end the file keeps 5000, but 1800 would be written.
    kept_.Settle([this](const QString& name) { return StoredValueNow(name); });
    // FormCreate catches this. Two bad keys A and B read as 'A', 'B' in the message.
    if (!unreadable.isEmpty())
        throw EConvertError("Invalid data type for '" + unreadable.join(QStringLiteral("', '")).toStdString() + "'");
}

// Must give the same value that FormDestroy writes under each name, because kept_ compares the two
// moments through this function. A setting written there but missing here would yield an invalid
// value; Settle ignores those, so its stored value would lose its protection and be overwritten.
QVariant TZOTAMain::StoredValueNow(const QString& name) const
{
    for (int column = 0; column < JobColumnCount; ++column) {
        // UserWidth rather than the width on screen, which differs when the columns are being
        // fitted to the spare space.
        if (name == Stored::ColumnWidths[column].name)
            return ListView1->UserWidth(column);
    }
    const std::pair<QLatin1String, QVariant> values[] = {
        {Stored::MainWidth.name, width()},
        {Stored::MainHeight.name, height()},
        {Stored::Folder.name, DirPanel->SelectedFolder()},
        {Stored::PanelWidth.name, DirPanel->width()},
        {Stored::Parallel.name, filesAtOnce_->Value()},
        {Stored::Outcomes.name, rowOutcomes_->isChecked()},
        {Stored::AllFormats.name, allFormats_->isChecked()},
        {Stored::ReplayGain.name, replayGain_->Value()},
        {Stored::Verify.name, verify_->isChecked()},
        {Stored::Existing.name, existing_->Value()},
        {Stored::NameTemplate.name, nameTemplate_},
        {Stored::Notify.name, notify_->isChecked()},
        {Stored::FitColumns.name, fitColumns_->isChecked()},
    };
    for (const auto& [stored, value] : values) {
        if (name == stored)
            return value;
    }
    return {};
}

bool TZOTAMain::event(QEvent* event)
{
    // The status line is the run's summary: a hint is a tool tip, and a
    // status tip would be drawn over the summary until the pointer moves.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void TZOTAMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window reappears, while the steps below belong to the
    // first one only.
    if (shown_)
        return;
    // Set before FormShow, so neither a show event arriving during it nor an exception from it
    // makes the first-show work run twice.
    shown_ = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        ReportException(e);
    }
    // Laid out and shown: what an untouched window would store at its end.
    kept_.Settle([this](const QString& name) { return StoredValueNow(name); });
}

void TZOTAMain::FormShow()
{
    // A fresh WindowTexts carries the built-in wording. The scanning text is the exception: it
    // starts empty and is filled only from a language file.
    const WindowTexts builtIn;
    texts_.speed = builtIn.speed;
    texts_.estimatedTime = builtIn.estimatedTime;
    texts_.elapsedTime = builtIn.elapsedTime;
    texts_.askForExit = builtIn.askForExit;
    texts_.scanningDir.clear();

    BE_VERSION version{};
    beVersion(&version);
    LameVersion->setText(QString::asprintf("Lame %d.%d (Engine %d.%d)", version.byDLLMajorVersion,
                                           version.byDLLMinorVersion, version.byMajorVersion,
                                           version.byMinorVersion));

    // Called ahead of the language file, so an exception while loading that file cannot prevent
    // it.
    AutoEncode();
    ApplyLanguageFile();
}

void TZOTAMain::ApplyLanguageFile()
{
    const QString dir = Settings::DataDirectory();
    SetLogDirectory(dir.toStdString());
    // An empty path means no file was chosen: the built-in texts stay, and language_ remains null.
    const QString path = ChooseLanguageFile(dir, ShippedLanguageFolder(), MessagesLocaleName());
    if (path.isEmpty()) {
        languageCode_ = QStringLiteral("en");
        return;
    }
    // A file that fails to load leaves the built-in texts and this code.
    languageCode_ = QStringLiteral("en");
    // An exception from here ends up in showEvent, which reports it and carries on.
    const LanguageFile file = LanguageFile::Load(path);
    languageCode_ = file.Language();
    {
        const TObjectTranslate translator(file.Child(QStringLiteral("ZOTA")));
        translator.TranslateForm(this);
        texts_.speed = translator.GetVariable(QStringLiteral("Speed"));
        texts_.elapsedTime = translator.GetVariable(QStringLiteral("ElapsedTime"));
        texts_.estimatedTime = translator.GetVariable(QStringLiteral("EstimatedTime"));
        texts_.scanningDir = translator.GetVariable(QStringLiteral("ScanningDirInfoLocale"));
        texts_.askForExit = translator.GetVariable(QStringLiteral("AskForExitLocale"));
        // Newer texts: a file without them keeps the built-in ones.
        if (const QString done = translator.GetVariable(QStringLiteral("DoneLocale")); !done.isEmpty())
            texts_.done = done;
        SetReportQuestionText(translator.GetVariable(QStringLiteral("ExceptionQuestionLocale")).toStdString());
        ApplyRunWords(translator);
    }
    AttachMainMenu();
    painter_->KeepLabelsReadable();
    // The dialog has its own element in the file, so it needs a second translator.
    if (properties_) {
        const TObjectTranslate translator(file.Child(QStringLiteral("PropertiesPopup")));
        translator.TranslateForm(properties_);
        properties_->TranslateComposedTexts(translator);
    }
    // The about box is made anew for each show: it keeps the file's element.
    language_ = std::make_shared<const LanguageFile>(file);
}

void TZOTAMain::ApplyRunWords(const TObjectTranslate& translator)
{
    // A file without them keeps the built-in words.
    const auto word = [&translator](const char* name, QString& text) {
        if (const QString value = translator.GetVariable(QLatin1String(name)); !value.isEmpty())
            text = value;
    };
    word("FailedLocale", outcomeWords_.failed);
    word("StoppedLocale", outcomeWords_.stopped);
    word("NotStartedLocale", outcomeWords_.notStarted);
    word("VerifiedLocale", outcomeWords_.verified);
    word("SkippedLocale", outcomeWords_.skipped);
    // Handed over only after all five words are in place.
    session_->SetOutcomeWords(outcomeWords_);
    // Starts from the default words, so entries the file lacks reach the summary line in their
    // built-in form.
    SummaryWords summary;
    word("RunSummaryLocale", summary.summary);
    word("AllEncodedLocale", summary.nothingToDo);
    word("RunLogLocale", summary.logTitle);
    word("VerifiedCountLocale", summary.verified);
    word("RunSkippedLocale", summary.skipped);
    summary_->SetWords(summary);
    word("AllAudioFilesLocale", allAudioText_);
}

void TZOTAMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TZOTAMain::FormResize()
{
    // The band bar spans the window; as the menu widget it is laid out to that width.
    Coolbar->resize(width(), Coolbar->height());
}

void TZOTAMain::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open and the run going.
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TZOTAMain::FormCloseQuery()
{
    // Asks only when a run would be cut short, and not when QuitWithoutQuestion has already
    // decided the matter.
    if (!session_->IsRunning() || quitting_)
        return true;
    return AskQuestion(windowTitle().toStdString(), texts_.askForExit.toStdString(),
                       QuestionIcon::Question);
}

void TZOTAMain::FormDestroy()
{
    // When the settings cannot be opened nothing is saved, but the shutdown below still takes
    // place.
    if (auto settings = Settings::OpenToStore()) {
        // A value the start did not take is written only once the user changed it.
        const auto changed = [this](const QString& name) { return kept_.ShouldWrite(name, StoredValueNow(name)); };
        const auto write = [&](const auto& key, const auto& value) {
            if (changed(QString(key.name)))
                settings->Write(key, value);
        };
        // Applies the same kept_ check as write, and passes the option's default along for the
        // settings class to weigh.
        const auto writeOnceChosen = [&](const auto& key, const auto& value, const auto& byDefault) {
            if (changed(QString(key.name)))
                settings->WriteOnceChosen(key, value, byDefault);
        };
        for (int column = 0; column < JobColumnCount; ++column)
            write(Stored::ColumnWidths[column], ListView1->UserWidth(column));
        write(Stored::MainWidth, width());
        write(Stored::MainHeight, height());
        write(Stored::Folder, DirPanel->SelectedFolder());
        write(Stored::PanelWidth, DirPanel->width());
        writeOnceChosen(Stored::Parallel, filesAtOnce_->Value(), 1);
        writeOnceChosen(Stored::Outcomes, rowOutcomes_->isChecked(), false);
        writeOnceChosen(Stored::AllFormats, allFormats_->isChecked(), false);
        writeOnceChosen(Stored::ReplayGain, replayGain_->Value(), 0);
        writeOnceChosen(Stored::Verify, verify_->isChecked(), false);
        writeOnceChosen(Stored::Existing, existing_->Value(), 0);
        writeOnceChosen(Stored::NameTemplate, nameTemplate_, QString());
        // The one switch here whose default is on.
        writeOnceChosen(Stored::Notify, notify_->isChecked(), true);
        writeOnceChosen(Stored::FitColumns, fitColumns_->isChecked(), false);
    }
    // The worker borrows the job items: it must be gone first.
    session_->Shutdown();
}

void TZOTAMain::QuitWithoutQuestion()
{
    // Any thread: the stop request now, the end of the program on the GUI thread.
    session_->Terminate();
    // The queued call moves the rest to the window's thread, where widgets may be touched. With
    // the window as context object, Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Set before close(), whose FormCloseQuery reads it to skip the question. Both happen
            // on the GUI thread, so a plain bool is enough.
            quitting_ = true;
            close();
            // Closing the window need not end the event loop, for instance while another window is
            // open, so the end is asked for explicitly.
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void TZOTAMain::ApplicationEventsException(const std::exception& e)
{
    ReportException(e);
}
