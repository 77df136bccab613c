// Giving freed heap memory back to the system. The C library keeps what a program frees for its
// next allocations, in the arena of each thread that allocated it; after a large piece of work
// whose memory is not needed again (a compacted index let go, with the refreshes that made it
// grow), the free pages of every arena can be returned at once.
//
// The figures below tell where a process's memory is, for reports (a verbose breakdown, benchmarks).
//
// Threads: any; the arenas are locked one at a time while their free pages are given back or
// counted, which takes a moment for a heap of hundreds of megabytes: call these off the main
// thread.
#pragma once

#include <cstdint>

namespace quorvanta::platform {

// Returns the free pages of every heap arena to the system (glibc's malloc_trim(0)).
void returnFreeMemory();

// The heap as the C library counts it over all its arenas, in bytes: what is allocated from the
// arenas, what lies free in them (kept for later allocations; its whole free pages may be in memory
// still until `returnFreeMemory`), what is allocated as mappings of its own; and the arenas.
struct HeapUse {
    std::uint64_t inUse = 0;
    std::uint64_t freeKept = 0;
    std::uint64_t mapped = 0;
    int arenas = 0;
};
HeapUse heapUse();

// The process's resident size in bytes, split into anonymous memory (the heap, the index arrays)
// and file pages (the program, mapped files), from /proc/self/statm; zeros when it cannot be read.
struct ResidentUse {
    std::uint64_t anonymous = 0;
    std::uint64_t file = 0;
};
ResidentUse residentUse();

}  // namespace quorvanta::platform
