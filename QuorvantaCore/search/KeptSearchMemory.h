// The memory the process keeps from one search for the next (the searchers' hit buffers, the
// pooled lists of hits and of rows, util/VectorPool.h).
//
// Threads: safe from any thread; a search running meanwhile keeps what it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvanta::core {

// Lets that memory go at once: for work that needs the memory more than the next search needs it
// to be mapped already, such as the sort-order builds after a scan.
void dropKeptSearchMemory();

// How much of that memory the process keeps now, in bytes (a report of the memory).
std::uint64_t keptSearchMemoryBytes();

// The memory that broad searches over indexes of these entry counts take (for each of the largest
// indexes the buffer its evaluation writes into and a list of hits, and two lists of rows for them
// all: the one shown and the next; for a single index, whose list of hits is shown as its rows,
// two lists of hits instead), as jobs that each make one list or buffer and keep it for the
// searches, in the order a search takes them. For a background thread, one after another, so that
// the first keystrokes after a start find the memory mapped (mapping a list takes a fifth of a
// second at ten million entries), or wait for the job already making it. A job for lists too
// small to pool does nothing; buffers for such indexes get no job.
std::vector<std::function<void()>> searchMemoryJobs(std::span<const std::uint32_t> counts);

}  // namespace quorvanta::core
