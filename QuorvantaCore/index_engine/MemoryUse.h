// What an engine handle's entry arrays take in memory, for reports of the process's memory (a
// verbose breakdown, benchmarks).
//
// Threads: any; takes the engine mutex while it reads the arrays' extents.
#pragma once

#include "QuorvantaCore/index_engine/fidx.h"

#include <cstdint>

// In bytes: the address space reserved for the arrays, the part of it made writable, the part of
// that in memory (pages written, or mapped from a snapshot file, and not given back, as mincore
// tells), and what the published entries use of it.
struct fidx_memory_use {
    uint64_t reserved = 0;
    uint64_t writable = 0;
    uint64_t resident = 0;
    uint64_t used = 0;
};

// The figures of `h`; it walks the page tables of every writable extent.
fidx_memory_use fidx_memory(fidx* h);
