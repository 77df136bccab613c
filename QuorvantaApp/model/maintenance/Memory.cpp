// The process's memory once the volumes are idle, and where it is. A long run of changes leaves
// the heap with much memory that the refreshes, sort-order merges and searches freed: the C library
// keeps it in its arenas (one per thread that allocated) for later allocations, so the resident
// size stays near its high-water mark while nothing needs it. Once no volume changed for
// kIdleTrimAfter seconds (maintenance::idleTrimDue), the tick has those free pages given back on
// `bg`, once until the next change; a compaction's release gives them back as well
// (lifecycle/Compaction.cpp). The free space at the end of each thread's arena is not among the
// pages a trim reaches; the programs' mains fix the library's thresholds (platform::keepHeapLean)
// so that frees give that back themselves.
//
// With QUORVANTA_VERBOSE set, a breakdown is written on standard error after each such trim (an
// idle one or a compaction's) and every kMemoryReportSpacing seconds, from a job on `bg`: the
// resident size (anonymous and file pages), the heap (allocated, kept free, own mappings, arenas),
// each index's entry arrays (resident, writable, used by the entries), their sort orders, the
// indexes that compactions replaced and that are still held, and the memory kept for the next
// search.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/index_engine/MemoryUse.h"
#include "QuorvantaCore/search/KeptSearchMemory.h"
#include "platform/diagnostics/Verbose.h"
#include "platform/system/FreeMemory.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace quorvanta::app {
namespace {

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Writes the breakdown on standard error; `what` says when it was taken.
void writeMemoryReport(const char* what, const std::vector<std::shared_ptr<core::VolumeIndex>>& indexes,
                       std::size_t retired) {
    std::uint64_t resident = 0, writable = 0, used = 0, sortOrders = 0;
    for (const auto& index : indexes) {
        const fidx_memory_use arrays = fidx_memory(index->s());
        resident += arrays.resident;
        writable += arrays.writable;
        used += arrays.used;
        for (const core::SortKey key : core::allSortKeys)
            if (const std::optional<core::PermEntry> entry = index->usablePerm(key); entry && entry->perm)
                sortOrders += entry->perm->count() * sizeof(std::uint32_t) + entry->moved.size() * sizeof(std::uint64_t);
    }
    const platform::HeapUse heap = platform::heapUse();
    const platform::ResidentUse rss = platform::residentUse();
    const std::uint64_t search = core::keptSearchMemoryBytes();
    std::fprintf(stderr,
                 "memory %s: resident %.1f MB (anonymous %.1f, file %.1f); heap allocated %.1f MB, kept free %.1f, own "
                 "mappings %.1f, %d arenas; index arrays resident %.1f MB of %.1f writable, entries use %.1f; sort "
                 "orders %.1f MB; kept for searches %.1f MB; %zu indexes (%zu replaced, still held)\n",
                 what, megabytes(rss.anonymous + rss.file), megabytes(rss.anonymous), megabytes(rss.file),
                 megabytes(heap.inUse), megabytes(heap.freeKept), megabytes(heap.mapped), heap.arenas,
                 megabytes(resident), megabytes(writable), megabytes(used), megabytes(sortOrders), megabytes(search),
                 indexes.size(), retired);
}

}  // namespace

void AppModel::maintainMemory(bool changed) {
    const double now = std::chrono::duration<double>(clock().now().time_since_epoch()).count();
    if (changed) {
        lastChange_ = now;
        idleTrimmed_ = false;
    }
    maintenance::IdleTrimFacts facts;
    facts.trimmed = idleTrimmed_;
    facts.busy = anyScanning() || anyCompacting();
    facts.now = now;
    facts.lastChange = lastChange_;
    const bool trim = maintenance::idleTrimDue(facts);
    const bool report = platform::verbose() && (trim || now - lastMemoryReport_ >= maintenance::kMemoryReportSpacing);
    if (!trim && !report) return;
    if (trim) {
        idleTrimmed_ = true;
        ++idleTrims_;
    }
    freeMemory(nullptr, trim, report, "after the idle trim");
}

void AppModel::freeMemory(std::shared_ptr<core::VolumeIndex> released, bool trim, bool report, const char* what) {
    std::vector<std::shared_ptr<core::VolumeIndex>> indexes;
    if (report) {
        lastMemoryReport_ = std::chrono::duration<double>(clock().now().time_since_epoch()).count();
        for (const auto& volume : volumes.get()) indexes.push_back(volume->index());
        indexes.insert(indexes.end(), retired_.begin(), retired_.end());
    }
    bg_.async([released = std::move(released), trim, report, what, indexes = std::move(indexes),
               retired = retired_.size()]() mutable {
        released.reset();
        if (trim) platform::returnFreeMemory();
        if (report) writeMemoryReport(trim ? what : "now", indexes, retired);
    });
}

}  // namespace quorvanta::app
