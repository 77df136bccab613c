// Quality-of-service classes of the queues, as per-thread nice values: Linux has no classes of its
// own, and a thread's nice value is what its scheduler weighs.
//
//   userInteractive, userInitiated, standard  -> the process's own nice value (offset 0)
//   utility                                   -> offset +5
//   background                                -> offset +10
//
// Offsets are added to the nice value of the process's main thread, capped at 19. An unprivileged
// thread can only raise its nice value, so a thread that already runs nicer than its class asks
// keeps its value.
//
// Each thread also remembers the class it was given (`currentQos`), which the parallel loop reads
// to serve urgent loops first (ParallelFor.h); a thread never given one is `standard`.
#pragma once

namespace quorvanta::platform {

enum class Qos { userInteractive, userInitiated, standard, utility, background };

int niceOffset(Qos qos);

// Sets the calling thread's nice value for `qos` and makes `qos` its class. Failures of the nice
// value (no privilege) leave the value unchanged; the class is taken all the same.
void applyQosToCurrentThread(Qos qos);

// The class the calling thread was given; `standard` for a thread never given one.
Qos currentQos();

// The calling thread's nice value.
int currentThreadNice();

}  // namespace quorvanta::platform
