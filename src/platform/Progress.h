// Progress reports from long work (unpacking, packing, searching).
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// Called now and then with the units done so far and the total (0 when the total is not known).
// The reports of one piece of work come one at a time, but not always from the same thread: the
// calling thread or any worker thread of the work may report. done never decreases and total
// stays the same throughout. It must not throw.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace qv
