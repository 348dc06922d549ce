// Turns SIGTERM and SIGINT into a Qt signal delivered by the event loop, so the program can close
// its window the normal way (and run its exit sequence) when it is asked to stop.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "platform/fs/UniqueFd.h"

namespace qv {

class SignalCloser : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers. Only one object may exist at a time. A second SIGTERM or SIGINT
    // that arrives after the first ends the process the system's way.
    explicit SignalCloser(QObject* parent = nullptr);
    // Restores the system's handling of both signals.
    ~SignalCloser() override;
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

  signals:
    // Emitted on the event loop's thread after SIGTERM or SIGINT arrived.
    void stopRequested();

  private:
    void Drain();

    // The pipe the handler writes to; both ends are closed after the handlers are restored.
    UniqueFd readFd_;
    UniqueFd writeFd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qv
