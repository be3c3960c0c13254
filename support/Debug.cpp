/*
 * Writes failure texts to the log and then asks whether to go on, through handlers installed from
 * outside. ReportError runs LogFailure, which appends the text and calls the observer, then
 * AskQuestion, and on a No calls the quit handler. Handlers, log directory and question text sit
 * in one state behind a mutex; each handler is copied out under the lock and called after it is
 * released.
 */
#include "Debug.h"

#include "DataDirectory.h"
#include "Exception.h"
#include "VersionText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// The log, the handlers and the directory are shared by every thread that reports.
struct ReportState {
    std::mutex mutex;
    QuestionHandler question;
    QuitHandler quit;
    ReportObserver observer;
    std::string logDirectory;
    std::string questionText;  // empty: QuestionText
};

ReportState& State()
{
    // Built on the first call, which C++ makes thread-safe, so a setter also works during static
    // initialization.
    static ReportState state;
    return state;
}

constexpr const char* QuestionText =
    "The program encountered with an exception.\r\n"
    "All necessary information is gathered in file zota.log.\r\n"
    "Please contact the Product Technical Support for elimination of this problem\r\n"
    "\r\n"
    "Would you like to continue runnig this application?";

void AppendToLog(const std::string& path, const std::string& text)
{
    // Failure to open or write is ignored: the question is asked all the same.
    FILE* file = std::fopen(path.c_str(), "ab");
    // Only a missing folder earns a second try; with any other error, such as denied permission,
    // the text is dropped.
    if (!file && errno == ENOENT &&
        MakeUserFolder(QFileInfo(QString::fromStdString(path)).absolutePath()))
        file = std::fopen(path.c_str(), "ab"); // the data folder, made when first needed
    if (file) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fwrite("\r\n", 1, 2, file);
        std::fclose(file);
    }
}

} // namespace

void SetQuestionHandler(QuestionHandler handler)
{
    std::lock_guard lock(State().mutex);
    State().question = std::move(handler);
}

void SetQuitHandler(QuitHandler handler)
{
    std::lock_guard lock(State().mutex);
    State().quit = std::move(handler);
}

void SetReportQuestionText(const std::string& text)
{
    std::lock_guard lock(State().mutex);
    State().questionText = text;
}

void SetLogDirectory(const std::string& directory)
{
    std::lock_guard lock(State().mutex);
    State().logDirectory = directory;
}

std::string LogFilePath()
{
    std::lock_guard lock(State().mutex);
    // Never the current folder: a program started anywhere would leave its log there.
    const std::string dir =
        State().logDirectory.empty() ? DefaultDataDirectory().toStdString() : State().logDirectory;
    // dir is not empty here, since the default path ends in /zota, so back() is valid.
    return dir.back() == '/' ? dir + "zota.log" : dir + "/zota.log";
}

bool AskQuestion(const std::string& caption, const std::string& text, QuestionIcon icon)
{
    // The copy lets the handler log or install handlers itself; called under the lock, it would
    // deadlock on the non-recursive mutex.
    QuestionHandler handler;
    {
        std::lock_guard lock(State().mutex);
        handler = State().question;
    }
    // With no handler the text goes to standard error and the answer counts as Yes, so ReportError
    // returns without quitting.
    if (!handler) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return true;
    }
    return handler(caption, text, icon);
}

void SetReportObserver(ReportObserver observer)
{
    std::lock_guard lock(State().mutex);
    State().observer = std::move(observer);
}

void ReportError(const std::string& text)
{
    // Logged first, so the record is written before a question that may wait long for its answer.
    LogFailure(text);
    std::string question;
    {
        std::lock_guard lock(State().mutex);
        question = State().questionText.empty() ? QuestionText : State().questionText;
    }
    if (AskQuestion(ProgramCaption(), question))
        return;
    QuitHandler quit;
    {
        std::lock_guard lock(State().mutex);
        quit = State().quit;
    }
    if (quit)
        quit();
}

void LogFailure(const std::string& text)
{
    // LogFilePath locks the same mutex, so the path must be fetched before the lock below is
    // taken.
    const std::string path = LogFilePath();
    ReportObserver observer;
    {
        std::lock_guard lock(State().mutex);
        // Writing under the lock keeps a text and its CR LF together when several threads report
        // at once.
        AppendToLog(path, text);
        observer = State().observer;
    }
    if (observer)
        observer(text);
}

void LogWarning(const std::string& text)
{
    const std::string path = LogFilePath();
    std::lock_guard lock(State().mutex);
    AppendToLog(path, text);
}

std::string FormatLogDateTime(const QDateTime& moment)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    if (moment.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(moment.time(), QLocale::LongFormat);
    return text.toStdString();
}

std::string BuildExceptionRecord(const std::exception& e)
{
    // Eight hex digits and the terminating zero fit: an offset of 0x1A2B becomes 00001A2B.
    char address[16];
    std::snprintf(address, sizeof address, "%08X", ExceptionRaiseAddress(e));
    return std::string("---Exception info---\r\n DateTime: ") +
           FormatLogDateTime(QDateTime::currentDateTime()) + "\r\n Exception: " +
           ExceptionClassName(e) + "\r\n Msg:" + e.what() + "\r\n Address: " + address +
           "\r\n---Excepiton info---\r\n";
}
