// The one way a failure is reported: a text appended to zota.log, then the
// question whether the program should go on.
#pragma once

#include <exception>
#include <functional>
#include <string>

class QDateTime;

// Appends text and CR LF to the log, then asks the question. Any thread.
void ReportError(const std::string& text);

// Appends text and CR LF to the log, without a question: something the user
// should know of a file that was still made (tags left out). Any thread.
void LogWarning(const std::string& text);

// A report without the question: the log and the report observer, for a
// failed file that the window shows on its row and in the run's summary.
// Any thread.
void LogFailure(const std::string& text);

// The exception record of e, dated now.
std::string BuildExceptionRecord(const std::exception& e);

// The record's date and time: the user's short date, a blank and the long
// time; the time is left out at exactly midnight.
std::string FormatLogDateTime(const QDateTime& moment);

// The icon a question shows: the stop sign after a failure, the question mark
// for a plain confirmation.
enum class QuestionIcon { Error, Question };

// Every question the program asks goes through this function; it returns true
// for Yes. The window installs one that shows a box on the GUI thread; tests
// and the command line install their own.
using QuestionHandler = std::function<bool(const std::string& caption, const std::string& text,
                                           QuestionIcon icon)>;
void SetQuestionHandler(QuestionHandler handler);
bool AskQuestion(const std::string& caption, const std::string& text,
                 QuestionIcon icon = QuestionIcon::Error);

// Sees every reported text before the question, on the reporting thread; the
// command line uses it to name the failure on standard error.
using ReportObserver = std::function<void(const std::string& text)>;
void SetReportObserver(ReportObserver observer);

// The question that follows a report, in the words of a language file; an
// empty text restores the built-in one. Any thread.
void SetReportQuestionText(const std::string& text);

// What No does: stop a running encode and end the program.
using QuitHandler = std::function<void()>;
void SetQuitHandler(QuitHandler handler);

// Where the log goes; the window sets it from the settings store. Empty: the
// default data directory (DataDirectory.h), made when the log is first written.
void SetLogDirectory(const std::string& directory);
std::string LogFilePath();
