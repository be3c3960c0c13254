/*
 * Turns process signals into ordinary calls from the event loop: OnSignal stores the number and
 * sends it as one byte through a pipe, and a notifier on the read end passes it to the callback.
 * The pipe and the last number are shared by the whole process, so only one QuitSignals may exist
 * at a time.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor: the GUI thread reads the
// signal number from the other end.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t received = 0;

void OnSignal(int signal)
{
    received = signal;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
}

constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // Non-blocking on both ends: a full pipe cannot hang the signal handler, and the read loop
    // ends once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1)
            onSignal_(number);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Handled)
        ::sigaction(signal, &action, nullptr);
}

int QuitSignals::Received()
{
    return received;
}

QuitSignals::~QuitSignals()
{
    // The default actions return before the pipe closes, so OnSignal is not left writing to a
    // closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int signal : Handled)
        ::sigaction(signal, &action, nullptr);
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
