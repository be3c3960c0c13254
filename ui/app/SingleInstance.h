// One window per user: a start while the window is open hands its files to
// that window over a local socket and ends, so only one process ever writes
// the settings file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The user's private folder for the socket: $XDG_RUNTIME_DIR when it is an
// absolute folder that only the user can enter, else <temp>/zota-<uid>,
// created 0700 and refused unless it is a real folder of the user's that
// nobody else can enter. Empty (and why set) when neither will do.
QString PrivateRuntimeFolder(QString* why = nullptr);

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Receives the paths of each later start, on the GUI thread, from the
    // event loop after the sender has had its answer.
    using Receiver = std::function<void(const QStringList& paths)>;

    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        Handed,    // a running window took the paths: end this start
        Serving,   // no window was running: this process now receives
        Alone,     // no socket to be had: run without receiving
        Failed,    // a window is running but did not take the paths
    };
    // Hands paths to the running window, or becomes the receiver. why tells
    // what went wrong when the result is Alone or Failed.
    Start HandOverOrServe(const QStringList& paths, Receiver receiver, QString* why = nullptr);

    QString SocketPath() const { return socketPath_; }

    // How long a sender waits for the answer, and a receiver for a message.
    static constexpr int TimeoutMs = 5000;
    static constexpr int MaxConnections = 8;

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QString socketPath_;
    QString lockPath_;
    QLocalServer* server_ = nullptr;
    Receiver receiver_;
};

enum class Handover {
    Handed,      // the window answered that it took the paths
    NoListener,  // no socket, or one that nobody listens on any more
    Unanswered,  // connected, but refused or no answer in time
    Dropped,     // the window ended the connection unanswered: it was closing
};
// Sends paths to the window listening on socketPath, once.
Handover HandPathsOver(const QString& socketPath, const QStringList& paths, int timeoutMs);
// As a later start sends them: a window that was closing is asked again, so
// the answer is the next window's, or nobody's (never Dropped).
Handover HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs);
