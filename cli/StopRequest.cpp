/*
 * Leads process signals to one StopRequest: the handler only notes the signal's number there, and
 * the run stops once it asks.
 */
#include "StopRequest.h"

#include <csignal>

namespace {

// A signal handler reaches the run only through this.
std::atomic<StopRequest*> routed{nullptr};

void OnStopSignal(int signal)
{
    if (StopRequest* stop = routed.load())
        stop->Request(signal);
}

} // namespace

void RouteStopSignals(StopRequest& stop)
{
    // Set before the handlers are installed, so that the first signal already finds its target.
    routed = &stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
