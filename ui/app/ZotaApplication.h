// The application object: an exception escaping any event handler ends in the
// exception log instead of ending the program.
#pragma once

#include <QApplication>
#include <QIcon>

#include <exception>
#include <functional>

using ExceptionHandler = std::function<void(const std::exception&)>;

// Delivers an event through QApplication's own notify; an exception that
// escapes goes to handler (or, without one, straight to the log).
bool NotifyReportingExceptions(QApplication& app, QObject* receiver, QEvent* event,
                               const ExceptionHandler& handler);

// The program's icon in each size it ships (16 to 256 pixels): a window
// manager that takes only small images finds one.
QIcon ProgramIcon();

class ZotaApplication : public QApplication {
public:
    ZotaApplication(int& argc, char** argv);

    // The main window's ApplicationEventsException.
    void SetExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    ExceptionHandler handler_;
};
