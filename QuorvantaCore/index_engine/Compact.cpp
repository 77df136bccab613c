// Compaction: a fresh handle that holds only the live entries of another, so that the memory of
// entries removed from the file system (whose slots an index otherwise keeps for its whole life)
// can be given back while the index stays in service. Entries keep their relative order, so
// parents still precede their children and every order kept by entry index stays an order after
// renumbering.
#include "QuorvantaCore/index_engine/EngineInternal.h"
#include "platform/dispatch/ParallelSlices.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace quorvanta::index_engine;

namespace {

// The fewest entries one slice of the copy takes.
constexpr std::size_t kSliceEntries = std::size_t(1) << 16;

// Copies the kept entries of old entries [from, to) to the new handle, their names from offset
// `out` of its stores on. Runs of
// consecutive kept entries have their names side by side in both stores, so each run's names
// are copied at once.
void copySlice(const fidx* from, fidx* to, const uint32_t* remap, std::size_t first, std::size_t end, uint64_t out) {
    std::size_t i = first;
    while (i < end) {
        if (remap[i] == FIDX_NONE) {
            ++i;
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < end && remap[runEnd] != FIDX_NONE) ++runEnd;
        const uint32_t runStart = from->name_off[i];
        const uint64_t bytes = from->name_off[runEnd] - runStart;
        std::memcpy(to->names + out, from->names + runStart, bytes);
        std::memcpy(to->folded + out, from->folded + runStart, bytes);
        for (std::size_t e = i; e < runEnd; ++e) {
            const uint32_t j = remap[e];
            const uint32_t p = from->parent[e];
            to->name_off[j + 1] = static_cast<uint32_t>(out + (from->name_off[e + 1] - runStart));
            to->parent[j] = p == FIDX_NONE ? FIDX_NONE : remap[p];
            to->size[j] = from->size[e];
            to->mtime[j] = from->mtime[e];
            to->ctime[j] = from->ctime[e];
            to->flags[j] = from->flags[e];
            to->ext[j] = from->ext[e];
        }
        out += bytes;
        i = runEnd;
    }
}

}  // namespace

fidx* fidx_compact(fidx* h, uint32_t n, uint32_t* remap) {
    n = std::min(n, fidx_count(h));
    const quorvanta::platform::ParallelSlices slices(n, kSliceEntries);

    // Which entries stay, their new numbers and where each slice's names start in the new stores. A parent precedes
    // its children, so its verdict is known when a child's is made.
    std::vector<uint64_t> nameStarts(slices.size());
    uint32_t kept = 0;
    uint64_t nameBytes = 0;
    for (std::size_t s = 0; s < slices.size(); ++s) {
        nameStarts[s] = nameBytes;
        const auto [from, to] = slices.range(s);
        for (std::size_t i = from; i < to; ++i) {
            const uint8_t f = h->flags[i];
            const uint32_t p = h->parent[i];
            const bool parentKept = p == FIDX_NONE ? (f & FIDX_ROOT) != 0 : p < i && remap[p] != FIDX_NONE;
            if ((f & FIDX_DELETED) || !parentKept) {
                remap[i] = FIDX_NONE;
                continue;
            }
            remap[i] = kept++;
            nameBytes += h->name_off[i + 1] - h->name_off[i];
        }
    }
    // Fewer entries and name bytes than the handle holds: they fit its capacity.
    fidx* c = fidx_new(h->priv->maxEntries, h->priv->maxNameBytes);
    fidx_priv& p = *c->priv;
    if (!growFor(p, kept, nameBytes)) {
        fidx_free(c);
        return nullptr;
    }
    slices.run(
        [&](std::size_t s, std::size_t from, std::size_t to) { copySlice(h, c, remap, from, to, nameStarts[s]); });
    c->name_off[0] = 0;
    c->name_off[kept] = static_cast<uint32_t>(nameBytes);

    const uint32_t extCount = h->ext_count.load(std::memory_order_acquire);
    std::memcpy(c->ext_names, h->ext_names, sizeof(fidx_ext_text) * kExtSlots);
    std::memcpy(p.extHash, h->priv->extHash, sizeof(uint16_t) * kExtHashSlots);
    c->ext_count.store(extCount, std::memory_order_relaxed);
    {
        std::lock_guard lock(h->priv->engine);
        for (const uint32_t root : h->priv->roots)
            if (root < n && remap[root] != FIDX_NONE) p.roots.push_back(remap[root]);
    }
    {
        std::lock_guard lock(h->priv->settings);
        p.excludes = h->priv->excludes;
        p.includeExts = h->priv->includeExts;
        p.dirHook = h->priv->dirHook;
        p.dirHookCtx = h->priv->dirHookCtx;
        p.unreadHook = h->priv->unreadHook;
        p.unreadHookCtx = h->priv->unreadHookCtx;
    }
    p.overflowed.store(h->priv->overflowed.load(std::memory_order_relaxed), std::memory_order_relaxed);
    p.committed = kept;
    p.nameBytes = nameBytes;
    p.written.store(kept, std::memory_order_release);
    c->count.store(kept, std::memory_order_seq_cst);
    return c;
}
