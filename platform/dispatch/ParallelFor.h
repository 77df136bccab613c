// The parallel loop: calls fn(0), fn(1) ... fn(n - 1), each exactly once, on a pool of threads
// shared by the whole process (hardware_concurrency() threads, the calling thread counted among
// them, since it works on its own loop too). Returns when every iteration has ended.
//
// Loops are served by urgency. A loop is as urgent as the quality-of-service class of the thread
// that starts it (currentQos, Qos.h); a loop started inside an iteration is as urgent as the loop
// that iteration belongs to. A pool thread that comes free takes its next iteration from the most
// urgent loop that has iterations left, the oldest such loop first among equals, and no iteration
// of a loop starts while a more urgent loop runs (its threads help that loop or wait for its end).
// So a search the user typed (started on a user-initiated queue) has the pool's threads, and the
// processors, as soon as each thread ends the iteration it is in, however much background work (a
// utility queue's reconcile) is left; an iteration of background work that runs long gives way
// sooner by calling `giveWay` between its steps.
//
// Nested loops work: a loop started inside an iteration is run by its caller and whichever pool
// threads are free. When an iteration throws, iterations not yet started are skipped and the first
// exception is rethrown once every started iteration has ended.
//
// The pool threads run at the process's own nice value; they are started by the first loop.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvanta::platform {

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& fn);

// Threads that work on one loop at most: the pool's threads plus the caller.
std::size_t parallelWidth();

// For the steps of long work that is less urgent than a search. While a loop more urgent than the
// calling thread's (the loop it works on, else its class) runs, a pool thread runs that loop's
// iterations left (the most urgent loop first), and then any thread waits until no such loop
// runs; then it returns to the caller's step. When no more urgent loop runs it returns at once,
// after a few relaxed loads. The caller must hold no lock that the more urgent loops could wait
// for, and no more urgent work may wait for the caller's.
void giveWay();

}  // namespace quorvanta::platform
