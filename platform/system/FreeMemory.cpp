#include "platform/system/FreeMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvanta::platform {

void returnFreeMemory() { malloc_trim(0); }

HeapThresholds heapThresholdsFor(const char* tunables) {
    HeapThresholds thresholds;
    if (tunables && std::strstr(tunables, "glibc.malloc.")) return thresholds;
    thresholds.apply = true;
    // Blocks get mappings of their own from the size the library's raising ends at, so a search's
    // arrays of a few megabytes keep coming from the arenas (a mapping per search costs its page
    // faults each time); an arena keeps at most 8 MB free at its end.
    thresholds.mmapThreshold = 32u << 20;
    thresholds.trimThreshold = 8u << 20;
    return thresholds;
}

void keepHeapLean() {
    const HeapThresholds thresholds = heapThresholdsFor(std::getenv("GLIBC_TUNABLES"));
    if (!thresholds.apply) return;
    // Each setting also stops the library from moving the other with the blocks freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(thresholds.mmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(thresholds.trimThreshold));
}

HeapUse heapUse() {
    const struct mallinfo2 info = mallinfo2();
    HeapUse use;
    use.inUse = info.uordblks;
    use.freeKept = info.fordblks;
    use.mapped = info.hblkhd;
    // The arenas, from the report the library writes of them (one "<heap nr=" each).
    char* text = nullptr;
    size_t length = 0;
    if (FILE* report = open_memstream(&text, &length)) {
        malloc_info(0, report);
        std::fclose(report);
        for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")); ++at) ++use.arenas;
        std::free(text);
    }
    return use;
}

ResidentUse residentUse() {
    ResidentUse use;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return use;
    unsigned long long size = 0, resident = 0, shared = 0;
    const bool read = std::fscanf(statm, "%llu %llu %llu", &size, &resident, &shared) == 3;
    std::fclose(statm);
    if (!read || shared > resident) return use;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    use.anonymous = (resident - shared) * page;
    use.file = shared * page;
    return use;
}

}  // namespace quorvanta::platform
