#include "platform/Stop.h"

#include <atomic>

namespace qv {

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() noexcept {
    gStopRequested.store(true);
}

void ClearStopRequest() noexcept {
    gStopRequested.store(false);
}

bool StopRequested() noexcept {
    return gStopRequested.load();
}

void ThrowIfStopRequested() {
    if (StopRequested())
        throw Stopped();
}

}  // namespace qv
