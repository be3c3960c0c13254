// SIGINT, SIGTERM and SIGHUP end the program the way the window ends a run:
// the worker stops at its next report and no temporary file is left behind.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class QuitSignals : public QObject {
public:
    // onSignal runs on the GUI thread, once per signal received.
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;
    // The last signal that arrived, 0 when none did: also one whose onSignal
    // has not run yet because the program ended first.
    static int Received();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
