// Giving freed heap memory back to the system. The C library keeps what a program frees for its
// next allocations, in the arena of each thread that allocated it; after a large piece of work
// whose memory is not needed again (a compacted index let go, with the refreshes that made it
// grow), the free pages of every arena can be returned at once.
//
// Threads: any; the arenas are locked one at a time while their free pages are given back, which
// takes a moment for a heap of hundreds of megabytes: call it off the main thread.
#pragma once

namespace quorvanta::platform {

// Returns the free pages of every heap arena to the system (glibc's malloc_trim(0)).
void returnFreeMemory();

}  // namespace quorvanta::platform
