// Writing fresh memory for the first time. On a virtual machine the first write to each page of
// a new allocation is what costs (the host backs the page only then), a fixed cost per page that
// threads pay side by side: the lists of a broad search at ten million entries (tens of megabytes)
// take a fifth of a second to fill from one thread and a fraction of that from several. Backed by
// 2 MB pages instead of 4 KB ones (transparent huge pages, which Linux gives a range only when
// asked unless configured to always), far fewer pages are faulted in: 41 MB took 108 ms to write
// from one thread on 4 KB pages, 6 ms on 2 MB pages the kernel had free, and about half the 108
// ms when it first had to make them by moving other memory (its page cache fills the rest).
//
// Threads: safe from any thread; `zeroFresh` starts threads of its own (never the parallel loop's,
// which its callers may be running on or waiting for) and returns when they have ended.
#pragma once

#include <cstddef>

namespace quorvanta::core {

// Asks for the pages of the `bytes` bytes at `data` to be 2 MB pages where they can be, for memory
// of at least 2 MB that is about to be written for the first time. Only advice, given for whole
// pages (a page shared with neighbouring memory gets it too): where the kernel has no such pages,
// or is set never to use them, nothing changes.
void adviseLargePages(void* data, std::size_t bytes);

// Sets `bytes` bytes at `data` to zero, in slices on several threads when there are enough of them
// to be worth a thread and the process's few helper threads are not all writing other memory; the
// memory is advised to large pages first.
void zeroFresh(void* data, std::size_t bytes);

}  // namespace quorvanta::core
