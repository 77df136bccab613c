#include "platform/system/FreeMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

TEST(HeapThresholds, FixedUnlessTheEnvironmentChoseMallocSettings) {
    struct Case {
        const char* tunables;
        bool apply;
    };
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"glibc.pthread.rseq=0", true},
        {"glibc.malloc.arena_max=2", false},
        {"glibc.pthread.rseq=0:glibc.malloc.trim_threshold=4096", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunables ? c.tunables : "(unset)");
        const HeapThresholds thresholds = heapThresholdsFor(c.tunables);
        EXPECT_EQ(thresholds.apply, c.apply);
        if (!thresholds.apply) continue;
        // The free end an arena keeps stays well below what the library's own raising reaches
        // (64 MB); blocks get mappings of their own no later than they would by that raising.
        EXPECT_GT(thresholds.trimThreshold, 0u);
        EXPECT_LE(thresholds.trimThreshold, 16u << 20);
        EXPECT_GT(thresholds.mmapThreshold, 0u);
        EXPECT_LE(thresholds.mmapThreshold, 32u << 20);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
std::size_t heapFreeBytes() { return mallinfo2().fordblks; }

// A block the compiler cannot leave out, written so that its pages are in memory.
void* volatile heapThresholdsSink = nullptr;
void* touchedBlock(std::size_t bytes) {
    char* block = static_cast<char*>(std::malloc(bytes));
    for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 'x';
    heapThresholdsSink = block;
    return block;
}
#endif

// After a block of the largest size that still gets a mapping of its own was freed (which raises
// the library's own trim threshold to 64 MB), a thread's arena gives back the free space its freed
// blocks leave at its end.
TEST(HeapThresholds, FreedMemoryGoesBackAfterLargeBlocks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#else
    if (!heapThresholdsFor(std::getenv("GLIBC_TUNABLES")).apply) GTEST_SKIP() << "GLIBC_TUNABLES sets malloc";
    std::free(touchedBlock((32u << 20) - (64u << 10)));
    keepHeapLean();
    const HeapThresholds thresholds = heapThresholdsFor(nullptr);

    const std::size_t freeBefore = heapFreeBytes();
    std::thread([] {
        std::vector<void*> blocks;
        for (int i = 0; i < 256; ++i) blocks.push_back(touchedBlock(128u << 10));  // 32 MB, under 64
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    }).join();
    EXPECT_LT(heapFreeBytes(), freeBefore + thresholds.trimThreshold + (2u << 20));
#endif
}

}  // namespace
}  // namespace quorvanta::platform
