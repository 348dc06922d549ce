// Progress reports from long work (unpacking, packing, searching).
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// Called now and then with the units done so far and the total (0 when the total is not known).
// It may be called on a worker thread; it must not throw.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace qv
