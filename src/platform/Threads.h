// Spreading independent pieces of work over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace qv {

// The threads worth using for work spread over cores: one per core, at most four.
unsigned MachineThreads();

// Calls work(i) once for each i below count, on this thread and up to threads - 1 others, which
// take the pieces in order. The first exception that work throws is thrown here once every thread
// has ended; pieces not begun by then are skipped.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace qv
