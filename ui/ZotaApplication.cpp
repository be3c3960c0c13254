/*
 * Delivers events inside a try block and passes whatever escapes to one reporting function, after
 * which the event loop carries on.
 */
#include "ZotaApplication.h"

#include "Debug.h"
#include "Exception.h"

TZotaApplication::TZotaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TZotaApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception("Unknown exception"));
    }
    // Reached only after an exception; the event then counts as unhandled.
    return false;
}

void TZotaApplication::HandleException(const std::exception& e)
{
    if (handler_)
        handler_(e);
    else
        ReportError(BuildExceptionRecord(e));
}
