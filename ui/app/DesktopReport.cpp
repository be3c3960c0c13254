/*
 * Sends a run's progress and its closing notification over the session bus. Progress and RunEnded
 * both go through SendLauncher, which broadcasts a signal and expects no reply, while Notify makes
 * an asynchronous call whose pending reply is kept in notification_. That reply is waited for
 * before another call replaces it, and again on destruction.
 */
#include "app/DesktopReport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr int StepsInAll = 1000;
// A missing or stuck notification server must not hold the window's end.
constexpr int NotifyTimeoutMs = 2000;

} // namespace

bool ShouldNotify(bool notifyOn, bool windowActive, int64_t elapsedMs)
{
    return notifyOn && !windowActive && elapsedMs >= NotifyAfterMs;
}

DesktopReport::DesktopReport(QString desktopId) : desktopId_(std::move(desktopId)) {}

DesktopReport::~DesktopReport()
{
    if (notification_)
        notification_->waitForFinished();
}

void DesktopReport::Progress(double fraction)
{
    // Fractions are clamped first; 0.1234 and 0.12345 both round to step 123, so the second sends
    // nothing.
    const int step = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * StepsInAll));
    // One signal a thousandth at most: a dock redraws for each.
    if (shownStep_ && *shownStep_ == step)
        return;
    shownStep_ = step;
    SendLauncher(double(step) / StepsInAll, true);
}

void DesktopReport::RunEnded()
{
    // Without the reset, a next run starting at the step last sent would be skipped and its bar
    // would stay hidden.
    shownStep_.reset();
    SendLauncher(0.0, false);
}

void DesktopReport::SendLauncher(double fraction, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/zota"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QStringLiteral("application://%1.desktop").arg(desktopId_) << properties;
    bus.send(signal);
}

void DesktopReport::Notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopId_);
    // The 0 replaces no earlier notification, and -1 leaves the display time to the server.
    call << QStringLiteral("ZOTA") << 0u << desktopId_ << summary << body << QStringList() << hints
         << int(-1);
    // Blocks until the earlier call is answered or reaches its timeout.
    if (notification_)
        notification_->waitForFinished();
    notification_ = bus.asyncCall(call, NotifyTimeoutMs);
}
