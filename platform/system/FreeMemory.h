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

#include <cstddef>
#include <cstdint>

namespace quorvanta::platform {

// Returns the free pages of every heap arena to the system (glibc's malloc_trim(0)). The free
// space at the end of a thread's arena (its top) is not among them: the library gives that back
// only when a free leaves more of it than the trim threshold (see `keepHeapLean`).
void returnFreeMemory();

// How a long-running process wants the heap to keep what it frees. By default the library raises
// its thresholds with the largest block the program freed (up to 32 MB for a block that gets a
// mapping of its own, 64 MB for the free space an arena keeps at its end), so after a burst of
// large temporary arrays (the refreshes and sort-order merges of a run of changes, a compaction's
// copy) every thread's arena may keep tens of megabytes resident, which no trim reaches. Fixed
// thresholds keep that bounded: a block from `mmapThreshold` bytes up is a mapping that its free
// unmaps, and an arena gives back the free space at its end beyond `trimThreshold` bytes.
struct HeapThresholds {
    bool apply = false;  // false when the environment chose the library's malloc settings itself
    std::size_t mmapThreshold = 0;
    std::size_t trimThreshold = 0;
};
// The thresholds for a process whose environment holds `tunables` (GLIBC_TUNABLES, or null): none
// when it sets any of the library's malloc tunables, whose choice then stands.
HeapThresholds heapThresholdsFor(const char* tunables);

// Sets the thresholds of heapThresholdsFor(getenv("GLIBC_TUNABLES")). For processes that serve
// for long (the application, quorvanta-headless); call once at the start of main, before any
// thread.
void keepHeapLean();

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
