// The memory the process keeps from one search for the next (the searchers' hit buffers, the
// pooled lists of hits and of rows, util/VectorPool.h), let go at once: for work that needs the
// memory more than the next search needs it to be mapped already, such as the sort-order builds
// after a scan.
//
// Threads: safe from any thread; a search running meanwhile keeps what it holds.
#pragma once

namespace quorvanta::core {

void dropKeptSearchMemory();

}  // namespace quorvanta::core
