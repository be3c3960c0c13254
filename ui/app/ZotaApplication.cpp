/*
 * Catches what an event handler throws right where the event is delivered, so that it does not
 * travel up through Qt's event loop, and builds the program's icon. Each delivery uses the handler
 * set at that moment, which may be empty.
 */
#include "app/ZotaApplication.h"

#include "support/Debug.h"
#include "support/Exception.h"

namespace {

void Handle(const ExceptionHandler& handler, const std::exception& e)
{
    if (handler)
        handler(e);
    else
        ReportError(BuildExceptionRecord(e));
}

} // namespace

bool NotifyReportingExceptions(QApplication& app, QObject* receiver, QEvent* event,
                               const ExceptionHandler& handler)
{
    try {
        // The qualified name skips the virtual call: through ZotaApplication's override it would
        // come back here without end.
        return app.QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Handle(handler, e);
    } catch (...) {
        Handle(handler, Exception("Unknown exception"));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

ZotaApplication::ZotaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ZotaApplication::notify(QObject* receiver, QEvent* event)
{
    return NotifyReportingExceptions(*this, receiver, event, handler_);
}

QIcon ProgramIcon()
{
    QIcon icon;
    // The sizes the resources hold, as ZOTA_ICON_SIZES installs them.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/zota/zota-%1.png").arg(size), QSize(size, size));
    return icon;
}
