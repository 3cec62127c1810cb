#include <pthread.h>

#include <csignal>

#include "stop.h"

namespace {
sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    return stop;
}
}  // namespace

// The server threads inherit the blocked signals, so they all stay with sigwait below.
void PrepareForStop() {
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void WaitForStop() {
    const sigset_t stop = StopSignals();
    int signal = 0;
    sigwait(&stop, &signal);
}
