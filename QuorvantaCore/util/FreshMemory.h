// Writing fresh memory for the first time. On a virtual machine the first write to each page of
// a new allocation is what costs (the host backs the page only then), a fixed cost per page that
// threads pay side by side: the lists of a broad search at ten million entries (tens of megabytes)
// take a fifth of a second to fill from one thread and a fraction of that from several.
//
// Threads: safe from any thread; `zeroFresh` starts threads of its own (never the parallel loop's,
// which its callers may be running on or waiting for) and returns when they have ended.
#pragma once

#include <cstddef>

namespace quorvanta::core {

// Sets `bytes` bytes at `data` to zero, in slices on several threads when there are enough of them
// to be worth a thread and the process's few helper threads are not all writing other memory.
void zeroFresh(void* data, std::size_t bytes);

}  // namespace quorvanta::core
