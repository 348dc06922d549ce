/*
 * Carries a signal into the event loop through a pipe: the handler writes one byte, the notifier
 * wakes on the read end, and the slot empties the pipe before emitting stopRequested.
 */
#include "gui/SignalCloser.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qv {

namespace {

// The write end of the pipe; the handler only writes one byte to it.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void OnStopSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    if (gWriteFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(gWriteFd, &byte, 1);
    }
    errno = saved;
}

void SetHandler(int signo, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
}

}  // namespace

SignalCloser::SignalCloser(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking, so that a full pipe cannot stall the handler and Drain ends once the pipe is
    // empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    readFd_.Reset(fds[0]);
    writeFd_.Reset(fds[1]);
    gWriteFd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(readFd_.Get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        Drain();
        emit stopRequested();
    });
    // SA_RESETHAND restores the default action for each signal separately, after its own first
    // delivery.
    SetHandler(SIGTERM, OnStopSignal, SA_RESTART | SA_RESETHAND);
    SetHandler(SIGINT, OnStopSignal, SA_RESTART | SA_RESETHAND);
}

SignalCloser::~SignalCloser() {
    // Handlers go first, then the notifier, while the descriptors it watches are still open.
    SetHandler(SIGTERM, SIG_DFL, 0);
    SetHandler(SIGINT, SIG_DFL, 0);
    notifier_.reset();
    gWriteFd = -1;
}

void SignalCloser::Drain() {
    char buf[64];
    while (::read(readFd_.Get(), buf, sizeof buf) > 0) {
    }
}

}  // namespace qv
