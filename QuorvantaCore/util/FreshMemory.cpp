#include "QuorvantaCore/util/FreshMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

// A slice below this is written faster by the threads already there than by one more (a thread
// starts in a tenth of a millisecond; 2 MB of fresh memory take about 5 ms to write).
constexpr std::size_t kSliceBytes = std::size_t(2) << 20;
// The threads writing fresh memory at once, in the whole process: several lists made at the same
// time (those made ahead after a start) share them. More only fight over the page faults, and
// hold up every other thread that maps memory, the main thread's included.
constexpr int kMaxHelpers = 4;
std::atomic<int> helpers{0};

// Up to `wanted` of the process's helper threads, fewer when others hold them.
int claimHelpers(int wanted) {
    int busy = helpers.load(std::memory_order_relaxed);
    for (;;) {
        const int got = std::min(wanted, kMaxHelpers - busy);
        if (got <= 0) return 0;
        if (helpers.compare_exchange_weak(busy, busy + got, std::memory_order_relaxed)) return got;
    }
}

// The size of a large page: smaller memory cannot hold one.
constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;

}  // namespace

void adviseLargePages(void* data, std::size_t bytes) {
    if (bytes < kLargePageBytes) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = start & ~(page - 1);
    const std::uintptr_t to = (start + bytes + page - 1) & ~(page - 1);
    // Refused (no such pages in this kernel, or the range not all mapped): the memory is used as
    // it is.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void zeroFresh(void* data, std::size_t bytes) {
    adviseLargePages(data, bytes);
    char* const at = static_cast<char*>(data);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int wanted = static_cast<int>(std::min<std::size_t>(bytes / kSliceBytes, std::size_t(cores))) - 1;
    const int claimed = wanted > 0 ? claimHelpers(wanted) : 0;
    const std::size_t slices = std::size_t(claimed) + 1;
    std::vector<std::thread> threads;
    threads.reserve(slices - 1);
    const auto slice = [&](std::size_t s) {
        const std::size_t from = bytes * s / slices;
        std::memset(at + from, 0, bytes * (s + 1) / slices - from);
    };
    try {
        for (std::size_t s = 1; s < slices; ++s) threads.emplace_back(slice, s);
    } catch (...) {
        // No thread to be had: the slices without one are written here.
        for (std::size_t s = threads.size() + 1; s < slices; ++s) slice(s);
    }
    slice(0);
    for (std::thread& t : threads) t.join();
    helpers.fetch_sub(claimed, std::memory_order_relaxed);
}

}  // namespace quorvanta::core
