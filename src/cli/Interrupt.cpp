#include "cli/Interrupt.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "platform/Stop.h"

namespace qv::cli {

namespace {

volatile std::sig_atomic_t gSignal = 0;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void OnSignal(int sig) {
    if (gSignal != 0 && sig != SIGPIPE) {
        // Asked twice: stop waiting for the work in hand.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    if (gSignal == 0)
        gSignal = sig;
    qv::RequestStop();
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
        // A signal ignored when the program started stays ignored: nohup and a shell's background
        // jobs count on that.
        struct sigaction inherited {};
        if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
}

int InterruptSignal() {
    return gSignal;
}

void EndByInterruptSignal() {
    const int sig = gSignal != 0 ? gSignal : SIGINT;
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace qv::cli
