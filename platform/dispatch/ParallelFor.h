// The parallel loop: calls fn(0), fn(1) ... fn(n - 1), each exactly once, on a pool of threads
// shared by the whole process (hardware_concurrency() threads, the calling thread counted among
// them, since it works on its own loop too). Returns when every iteration has ended.
//
// Loops are served by urgency. A loop is as urgent as the quality-of-service class of the thread
// that starts it (currentQos, Qos.h); a loop started inside an iteration is as urgent as the loop
// that iteration belongs to. A pool thread that comes free takes its next iteration from the most
// urgent loop that has iterations left, the oldest such loop first among equals. So a search the
// user typed (started on a user-initiated queue) has the pool's threads as soon as each ends the
// iteration it is in, however many iterations background work (a utility queue's reconcile) has
// left; an iteration of background work that runs long gives way sooner by calling `giveWay`
// between its steps.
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

// For the steps of a long iteration of less urgent work. On a pool thread, while a loop more
// urgent than the one it is working on has iterations left, runs those iterations (the most
// urgent loop first), then returns to the caller's step. Anywhere else, or when no more urgent
// loop waits, it returns at once, after a few relaxed loads. The caller must hold no lock that
// an iteration of the more urgent loops could wait for.
void giveWay();

}  // namespace quorvanta::platform
