// What the desktop hears of a run, on the session bus: the run's fraction as
// the Unity launcher API publishes it (KDE's task manager and GNOME's docks
// show it), and a notification when a long run ends while nobody watches the
// window. Without a session bus nothing is sent.
#pragma once

#include "encoder/run/RunCounts.h"

#include <QDBusPendingCall>
#include <QString>

#include <cstdint>
#include <optional>

// A run this long or longer is worth telling about when it ends unseen.
inline constexpr int64_t NotifyAfterMs = 10'000;

// Whether a run's end is told by a notification.
bool ShouldNotify(bool notifyOn, bool windowActive, int64_t elapsedMs);

class DesktopReport {
public:
    // desktopId: the desktop entry's name without ".desktop".
    explicit DesktopReport(QString desktopId);
    // Waits, within the call's own time limit, for a notification still on its way.
    ~DesktopReport();
    DesktopReport(const DesktopReport&) = delete;
    DesktopReport& operator=(const DesktopReport&) = delete;

    // The run's fraction, 0..1; sent only when it moved by a step worth showing.
    void Progress(double fraction);
    // The launcher's bar goes.
    void RunEnded();
    // A notification with the run's counts: summary and body as worded by the window.
    void Notify(const QString& summary, const QString& body);

private:
    void SendLauncher(double fraction, bool visible);

    QString desktopId_;
    std::optional<int> shownStep_; // the last fraction sent, in thousandths
    std::optional<QDBusPendingCall> notification_;
};
