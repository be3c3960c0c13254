// The application object: an exception escaping any event handler ends in the
// exception log instead of ending the program.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

class TZotaApplication : public QApplication {
public:
    using ExceptionHandler = std::function<void(const std::exception&)>;

    TZotaApplication(int& argc, char** argv);

    // The main window's ApplicationEventsException; without one the record
    // goes straight to the log.
    void SetExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void HandleException(const std::exception& e);

    ExceptionHandler handler_;
};
