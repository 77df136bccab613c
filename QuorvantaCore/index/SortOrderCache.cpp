/*
 * Keeps each sort key's installed permutation for one index, rebuilds it with a single builder per
 * key, records moved entries, and renumbers entries for snapshots. `rebuild` claims the key in
 * `building_`, sorts outside `lock_`, then installs the result and replays the moves queued in
 * `pendingMoved_` meanwhile. Waiters sleep on `buildEnded_` and compare `builds_` to learn whether
 * that build installed. Readers go through `usableLocked` and the drift rule. `installed`,
 * `install` and `remapped` carry entries to and from snapshots, with `remappedEntry` filtering
 * each permutation in parallel slices.
 */
#include "QuorvantaCore/index/SortOrderCache.h"

#include "platform/dispatch/ParallelSlices.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quorvanta::core {
namespace {

// The fewest ids one slice of a renumbering walks.
constexpr std::size_t kRemapSlice = std::size_t(1) << 16;

// One key's entry for the renumbered index (SortOrderCache::remapped).
PermEntry remappedEntry(const PermEntry& entry, std::span<const std::uint32_t> remap) {
    // Only ids that are both covered and inside the remap can stay. With count 10 and remap size
    // 8, k is 8, and ids 8 and 9 are dropped.
    const std::uint32_t k = std::min<std::size_t>(entry.count, remap.size());
    // The new covered count: one past the new number of the last entry below k that stays.
    std::uint32_t covered = 0;
    // Searches down from k-1 for the last kept id. For remap {0, NONE, 1, NONE} and k = 4, i = 4
    // finds NONE and i = 3 finds remap[2] = 1, so covered is 2.
    for (std::uint32_t i = k; i > 0; --i)
        if (remap[i - 1] != FIDX_NONE) {
            covered = remap[i - 1] + 1;
            break;
        }

    const Perm& perm = *entry.perm;
    const platform::ParallelSlices slices(perm.count(), kRemapSlice);
    std::vector<std::vector<std::uint32_t>> parts(slices.size());
    // Each slice filters its own range into its own part, so the slices share no writes. Joining
    // the parts in slice order keeps the permutation's order.
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        std::vector<std::uint32_t>& part = parts[s];
        part.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t id = perm[i];
            if (id < k && remap[id] != FIDX_NONE) part.push_back(remap[id]);
        }
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<std::uint32_t> ids;
    ids.reserve(total);
    for (auto& part : parts) {
        ids.insert(ids.end(), part.begin(), part.end());
        // Each part's memory is freed as soon as it is copied, which keeps the peak near one extra
        // copy of the ids.
        std::vector<std::uint32_t>().swap(part);
    }

    PermEntry out{covered, Perm::owning(std::move(ids)), {}, 0};
    if (entry.movedCount == 0) return out;
    // Sized from the new covered count, the same rule `markMovedLocked` uses, so every kept id has
    // a word.
    out.moved.assign(covered / 64 + 1, 0);
    for (std::size_t w = 0; w < entry.moved.size(); ++w)
        for (std::uint64_t bits = entry.moved[w]; bits != 0; bits &= bits - 1) {
            const std::size_t id = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            // Moved bits of dropped or uncovered ids are not carried over; `movedCount` counts
            // only the bits that are.
            if (id >= k || remap[id] == FIDX_NONE) continue;
            out.moved[remap[id] >> 6] |= std::uint64_t(1) << (remap[id] & 63);
            ++out.movedCount;
        }
    return out;
}

}  // namespace

std::pair<PermRef, std::uint32_t> SortOrderCache::rebuild(SortKey key) {
    const std::size_t slot = static_cast<std::size_t>(key);
    std::unique_lock guard(lock_);
    // A loop rather than a single check: when the awaited build failed, another request may
    // already have claimed the key, so the check must run again.
    while (building_.contains(key)) {
        // A build of this key runs: its result is this request's result. Only when it failed
        // (nothing installed) does this request build.
        const std::uint64_t seen = builds_[slot];
        if (buildHook_) buildHook_(key, BuildEvent::wait);
        buildEnded_.wait(guard, [&] { return !building_.contains(key); });
        // `builds_` grows only on an install, so a change means a build installed while this
        // request waited.
        if (builds_[slot] != seen) {
            const PermEntry& installed = perms_.at(key);
            return {installed.perm, installed.count};
        }
    }
    building_.insert(key);
    // Starts this build's queue of moves empty.
    pendingMoved_[key].clear();
    // The count is read under the lock, so the permutation covers exactly the entries published
    // now. The hook is copied so that it can be called after the unlock.
    const std::uint32_t n = fidx_count(h_);
    const BuildHook hook = buildHook_;
    guard.unlock();

    PermRef perm;
    try {
        if (hook) hook(key, BuildEvent::build);
        perm = Perm::owning(sortorder::buildPermutation(h_, key, n));
    } catch (...) {
        // Moves reported meanwhile also went to the installed entry, so none is lost.
        guard.lock();
        building_.erase(key);
        pendingMoved_.erase(key);
        buildEnded_.notify_all();
        throw;
    }

    guard.lock();
    // Installed before the pending moves are replayed so that they land on the new entry.
    // `building_` is erased before `markMovedLocked` runs, so the moves are not queued again.
    // Moved ids at or above n are ignored there.
    perms_[key] = PermEntry{n, perm, {}, 0};
    const std::vector<std::uint32_t> pending = std::move(pendingMoved_[key]);
    pendingMoved_.erase(key);
    building_.erase(key);
    ++builds_[slot];
    markMovedLocked(key, pending);
    buildEnded_.notify_all();
    return {perm, n};
}

const PermEntry* SortOrderCache::usableLocked(SortKey key) const {
    const auto it = perms_.find(key);
    // An entry that covers more entries than the index holds is treated as absent.
    if (it == perms_.end() || it->second.count > fidx_count(h_)) return nullptr;
    return &it->second;
}

std::optional<PermEntry> SortOrderCache::usable(SortKey key) const {
    std::lock_guard guard(lock_);
    const PermEntry* entry = usableLocked(key);
    if (!entry) return std::nullopt;
    return *entry;
}

std::optional<std::pair<PermRef, std::uint32_t>> SortOrderCache::usablePermutation(SortKey key) const {
    std::lock_guard guard(lock_);
    const PermEntry* entry = usableLocked(key);
    if (!entry) return std::nullopt;
    return std::pair{entry->perm, entry->count};
}

PermRef SortOrderCache::fresh(SortKey key) const {
    std::lock_guard guard(lock_);
    const PermEntry* entry = usableLocked(key);
    // Example: with 100'000 entries, 90'000 covered and 5'000 moved, the drift is 15'000. The
    // bound is 20'000 (100'000 / 256 < 625), so the permutation is fresh.
    if (!entry || !withinDrift(fidx_count(h_), entry->count, entry->movedCount)) return nullptr;
    return entry->perm;
}

std::vector<SortKey> SortOrderCache::staleKeys() const {
    std::lock_guard guard(lock_);
    std::vector<SortKey> stale;
    for (const SortKey key : allSortKeys) {
        const PermEntry* entry = usableLocked(key);
        if (!entry || !withinDrift(fidx_count(h_), entry->count, entry->movedCount)) stale.push_back(key);
    }
    return stale;
}

void SortOrderCache::markMoved(SortKey key, std::span<const std::uint32_t> ids) {
    std::lock_guard guard(lock_);
    markMovedLocked(key, ids);
}

void SortOrderCache::markMovedLocked(SortKey key, std::span<const std::uint32_t> ids) {
    if (ids.empty()) return;
    // During a build the ids are queued for the coming entry as well as marked on the current one.
    if (building_.contains(key)) {
        std::vector<std::uint32_t>& pending = pendingMoved_[key];
        pending.insert(pending.end(), ids.begin(), ids.end());
    }
    const auto it = perms_.find(key);
    if (it == perms_.end()) return;
    PermEntry& entry = it->second;
    // A snapshot may install shorter moved bits, so they are grown until every id below count
    // fits.
    const std::size_t words = entry.count / 64 + 1;
    if (entry.moved.size() < words) entry.moved.resize(words);
    for (const std::uint32_t id : ids) {
        // Ids past coverage need no bit: walks already sort them apart as newer entries.
        if (id >= entry.count) continue;
        std::uint64_t& word = entry.moved[id >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (id & 63);
        // A repeated report is counted once.
        if (word & bit) continue;
        word |= bit;
        ++entry.movedCount;
    }
}

SortOrderCache::Entries SortOrderCache::installed() const {
    std::lock_guard guard(lock_);
    Entries out;
    for (const auto& [key, entry] : perms_)
        if (entry.perm) out[static_cast<std::size_t>(key)] = entry;
    return out;
}

void SortOrderCache::install(Entries entries) {
    std::lock_guard guard(lock_);
    for (std::size_t key = 0; key < entries.size(); ++key)
        if (entries[key]) perms_[allSortKeys[key]] = std::move(*entries[key]);
}

SortOrderCache::Entries SortOrderCache::remapped(std::span<const std::uint32_t> remap) const {
    // `installed` copies the entries under the lock; the renumbering then runs without it.
    Entries out = installed();
    for (std::optional<PermEntry>& entry : out)
        if (entry) entry = remappedEntry(*entry, remap);
    return out;
}

void SortOrderCache::replacePermutation(SortKey key, const PermRef& current, PermRef replacement) {
    std::lock_guard guard(lock_);
    const auto it = perms_.find(key);
    // The permutation is replaced only while it is still `current`, so a permutation installed by
    // a rebuild meanwhile is not overwritten.
    if (it != perms_.end() && it->second.perm == current) it->second.perm = std::move(replacement);
}

void SortOrderCache::setBuildHook(BuildHook hook) {
    std::lock_guard guard(lock_);
    buildHook_ = std::move(hook);
}

}  // namespace quorvanta::core
