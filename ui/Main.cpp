// The window's life: creation, stored settings, the first show with the
// language file, the close question, and what is saved at the end.
#include "Main.h"

#include "Debug.h"
#include "Exception.h"
#include "FilesAtOnceMenu.h"
#include "FormDump.h"
#include "GuiQuestion.h"
#include "JobItem.h"
#include "LanguageChoice.h"
#include "PropertiesPopup.h"
#include "Settings.h"
#include "TranslatableTexts.h"
#include "lame_enc.h"
#include "utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

const char* const ApplicationTitleProperty = "zotaApplicationTitle";

// The settings file may hold any integer, and Qt sizes (and allocates) what it
// is given: a stored size is kept between a least value and what the screen
// shows, so no arithmetic on it can overflow either.
int Clamped(int stored, int least, int most)
{
    return std::clamp(stored, least, std::max(least, most));
}

void ReportException(const std::exception& e)
{
    SetLogDirectory(Settings::InstallDirectory().toStdString());
    ReportError(BuildExceptionRecord(e));
}

} // namespace

TZOTAMain::TZOTAMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ZOTA"));
    // The caption carries the version and the run's progress.
    setProperty(kFixedTextProperty, true);
    CreateActions();
    CreateMenus();
    CreateCoolbar();
    CreateClient();
    resize(DesignWidth, DesignHeight);
    setWindowIconText(ApplicationTitle());

    SetQuitHandler([this] { QuitWithoutQuestion(); });
    FormCreate();
    CreatePropertiesDialog();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
}

TZOTAMain::~TZOTAMain()
{
    FormDestroy();
    SetQuitHandler(nullptr);
    SetReportQuestionText({});
}

void TZOTAMain::SetApplicationTitle(const QString& title)
{
    qApp->setProperty(ApplicationTitleProperty, title);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<TZOTAMain*>(window))
            window->setWindowIconText(title);
    }
}

const QStringList& TZOTAMain::LanguageVariables()
{
    static const QStringList names = {QStringLiteral("Speed"), QStringLiteral("ElapsedTime"),
                                      QStringLiteral("EstimatedTime"), QStringLiteral("ScanningDirInfoLocale"),
                                      QStringLiteral("AskForExitLocale"), QStringLiteral("DoneLocale"),
                                      QStringLiteral("ExceptionQuestionLocale"), QStringLiteral("FailedLocale"),
                                      QStringLiteral("StoppedLocale"), QStringLiteral("NotStartedLocale"),
                                      QStringLiteral("RunSummaryLocale"), QStringLiteral("AllEncodedLocale"),
                                      QStringLiteral("RunLogLocale"), QStringLiteral("AllAudioFilesLocale")};
    return names;
}

QString TZOTAMain::ApplicationTitle()
{
    return qApp->property(ApplicationTitleProperty).toString();
}

void TZOTAMain::FormCreate()
{
    WmaSupported = HasWindowsMediaCore9();
    ProgramVersion = BuildVersionString();
    setWindowTitle(QStringLiteral("TQ MP3 Encoder v%1").arg(QString::fromStdString(ProgramVersion)));
    SourceFiles.clear();
    OutputFiles.clear();
    EncodeThread = nullptr;
    std::memset(&DefaultConfig, 0, sizeof DefaultConfig);
    DefaultConfig = DefaultEncoderConfig();
    try {
        ReadStoredSettings();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void TZOTAMain::ReadStoredSettings()
{
    const auto settings = Settings::Open(Settings::Access::ReadWrite);
    if (!settings)
        return;
    SetLogDirectory(Settings::InstallDirectory().toStdString());

    StoredEncoderSettings stored;
    try {
        settings->ReadEncoderSettings(stored, DefaultConfig.bEnableVBR != ConfigFalse);
    } catch (...) {
        // What was read before the faulty value still counts.
        ApplyStoredSettings(DefaultConfig, stored);
        throw;
    }
    ApplyStoredSettings(DefaultConfig, stored);

    const QScreen* shownOn = screen();
    const QSize room = shownOn ? shownOn->availableGeometry().size() : QSize(DesignWidth, DesignHeight);
    const QSize least = minimumSizeHint();
    for (int column = 0; column < JobColumnCount; ++column) {
        if (settings->Has(Settings::ColumnWidthName(column)))
            ListView1->setColumnWidth(column, Clamped(settings->ReadInteger(Settings::ColumnWidthName(column)),
                                                      ListView1->header()->minimumSectionSize(), room.width()));
    }
    if (settings->Has(Stored::MainWidth))
        resize(Clamped(settings->Read(Stored::MainWidth), least.width(), room.width()), height());
    if (settings->Has(Stored::MainHeight))
        resize(width(), Clamped(settings->Read(Stored::MainHeight), least.height(), room.height()));
    if (settings->Has(Stored::Parallel))
        filesAtOnce_->SetValue(settings->Read(Stored::Parallel));
    if (settings->Has(Stored::Outcomes))
        rowOutcomes_->setChecked(settings->Read(Stored::Outcomes));
    if (settings->Has(Stored::AllFormats))
        allFormats_->setChecked(settings->Read(Stored::AllFormats));
    if (settings->Has(Stored::FitColumns))
        fitColumns_->setChecked(settings->Read(Stored::FitColumns));
    if (settings->Has(Stored::Folder))
        DirPanel->RestoreDirectory(settings->Read(Stored::Folder));
    if (settings->Has(Stored::PanelWidth)) {
        const int panelWidth = Clamped(settings->Read(Stored::PanelWidth), 0, width());
        MainSplitter->setSizes({panelWidth, width() - panelWidth});
    }
}

void TZOTAMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void TZOTAMain::FormShow()
{
    SpeedText = QStringLiteral("Speed");
    EstimatedTimeText = QStringLiteral("Estimated time");
    ElapsedTimeText = QStringLiteral("Elapsed time");
    AskForExitText = QStringLiteral("Encoding is in progress.\r\nDo you really want to exit the program?");
    ScanningDirText.clear();

    BE_VERSION version{};
    beVersion(&version);
    LameVersion->setText(QString::asprintf("Lame %d.%d (Engine %d.%d)", version.byDLLMajorVersion,
                                           version.byDLLMinorVersion, version.byMajorVersion,
                                           version.byMinorVersion));

    AutoEncode();
    ApplyLanguageFile();
}

void TZOTAMain::ApplyLanguageFile()
{
    const QString dir = Settings::InstallDirectory();
    SetLogDirectory(dir.toStdString());
    const QString path = ChooseLanguageFile(dir, ShippedLanguageFolder(), MessagesLocaleName());
    if (path.isEmpty()) {
        LanguageCode = QStringLiteral("en");
        return;
    }
    // A file that fails to load leaves the built-in texts and this code.
    LanguageCode = QStringLiteral("en");
    const LanguageFile file = LanguageFile::Load(path);
    LanguageCode = file.Language();
    {
        const TObjectTranslate translator(file.Child(QStringLiteral("ZOTA")));
        translator.TranslateForm(this);
        SpeedText = translator.GetVariable(QStringLiteral("Speed"));
        ElapsedTimeText = translator.GetVariable(QStringLiteral("ElapsedTime"));
        EstimatedTimeText = translator.GetVariable(QStringLiteral("EstimatedTime"));
        ScanningDirText = translator.GetVariable(QStringLiteral("ScanningDirInfoLocale"));
        AskForExitText = translator.GetVariable(QStringLiteral("AskForExitLocale"));
        // Newer texts: a file without them keeps the built-in ones.
        if (const QString done = translator.GetVariable(QStringLiteral("DoneLocale")); !done.isEmpty())
            DoneText = done;
        SetReportQuestionText(translator.GetVariable(QStringLiteral("ExceptionQuestionLocale")).toStdString());
        ApplyRunWords(translator);
    }
    AttachMainMenu();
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
    SummaryWords summary;
    word("RunSummaryLocale", summary.summary);
    word("AllEncodedLocale", summary.nothingToDo);
    word("RunLogLocale", summary.logTitle);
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
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TZOTAMain::FormCloseQuery()
{
    if (!EncodeThread.load() || quitting_)
        return true;
    return AskQuestion(windowTitle().toStdString(), AskForExitText.toStdString(),
                       QuestionIcon::Question);
}

void TZOTAMain::FormDestroy()
{
    if (auto settings = Settings::Open(Settings::Access::ReadWrite)) {
        for (int column = 0; column < JobColumnCount; ++column)
            settings->WriteInteger(Settings::ColumnWidthName(column), ListView1->UserWidth(column));
        settings->Write(Stored::MainWidth, width());
        settings->Write(Stored::MainHeight, height());
        settings->Write(Stored::Folder, DirPanel->SelectedFolder());
        settings->Write(Stored::PanelWidth, DirPanel->width());
        settings->WriteOnceChosen(Stored::Parallel, filesAtOnce_->Value(), 1);
        settings->WriteOnceChosen(Stored::Outcomes, rowOutcomes_->isChecked(), false);
        settings->WriteOnceChosen(Stored::AllFormats, allFormats_->isChecked(), false);
        settings->WriteOnceChosen(Stored::FitColumns, fitColumns_->isChecked(), false);
    }
    // The worker borrows the lists and the job items: it must be gone first.
    if (EncodeRun* run = EncodeThread.load()) {
        run->Terminate();
        ReleaseWaitingQuestions();
        run->WaitForEnd();
        EncodeThread = nullptr;
    }
    SourceFiles.clear();
    OutputFiles.clear();
}

void TZOTAMain::QuitWithoutQuestion()
{
    // Any thread: the stop request now, the end of the program on the GUI thread.
    if (EncodeRun* run = EncodeThread.load())
        run->Terminate();
    QMetaObject::invokeMethod(
        this,
        [this] {
            quitting_ = true;
            close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void TZOTAMain::ApplicationEventsException(const std::exception& e)
{
    ReportException(e);
}
