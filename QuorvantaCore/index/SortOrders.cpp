#include "QuorvantaCore/index/SortOrders.h"

#include "QuorvantaCore/util/NoRepeat.h"
#include "QuorvantaCore/util/WordSlices.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ParallelSlices.h"
#include "platform/thread/Relaxed.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvanta::core {
namespace {

constexpr std::array<std::string_view, 5> kRawValues = {"name", "path", "size", "date", "created"};

using platform::relaxed;

const char* folded(const fidx* h, std::uint32_t e) { return reinterpret_cast<const char*>(h->folded + h->name_off[e]); }

// Folded names byte-wise (strcmp compares as unsigned char), equal names by entry index.
bool nameBefore(const fidx* h, std::uint32_t a, std::uint32_t b) {
    const int c = std::strcmp(folded(h, a), folded(h, b));
    return c != 0 ? c < 0 : a < b;
}

// One entry with its key value read once, so that a sort never sees a value change under it.
// For `name` the value is eight bytes of the folded name, big-endian, zero from the NUL on.
struct Item {
    std::uint64_t value;
    std::uint32_t id;
};

bool byValueThenId(const Item& a, const Item& b) { return a.value != b.value ? a.value < b.value : a.id < b.id; }

// Bytes depth..depth+7 of e's folded name; the name must not end before `depth`.
std::uint64_t nameBytes(const fidx* h, std::uint32_t e, std::size_t depth) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(folded(h, e)) + depth;
    std::uint64_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (s[i] == 0) return i == 0 ? 0 : p << (8 * (8 - i));
        p = p << 8 | s[i];
    }
    return p;
}

std::uint64_t valueOf(const fidx* h, SortKey key, std::uint32_t e) {
    switch (key) {
        case SortKey::size:
            return relaxed(h->size[e]);
        case SortKey::date:
            return relaxed(h->mtime[e]);
        case SortKey::created:
            return relaxed(h->ctime[e]);
        case SortKey::name:
        case SortKey::path:
            break;
    }
    return nameBytes(h, e, 0);
}

// Sorts items whose values hold bytes depth..depth+7 of their names: by those bytes, then each
// run of equal bytes that does not end the names again by the next eight. Every name is read
// once per level instead of once per comparison.
void sortNameItems(const fidx* h, Item* first, Item* last, std::size_t depth) {
    std::sort(first, last, byValueThenId);
    for (Item* run = first; run != last;) {
        Item* end = run + 1;
        while (end != last && end->value == run->value) ++end;
        if (end - run > 1 && (run->value & 0xFF) != 0) {
            for (Item* it = run; it != end; ++it) it->value = nameBytes(h, it->id, depth + 8);
            sortNameItems(h, run, end, depth + 8);
        }
        run = end;
    }
}

// A stable least-significant-digit radix sort of words by their bytes `firstByte` up to 7, a
// byte a pass; a pass whose byte is the same for every word is skipped.
void radixSort(std::vector<std::uint64_t>& v, int firstByte) {
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const std::uint64_t x : v)
        for (int b = firstByte; b < 8; ++b) ++counts[b][x >> (8 * b) & 0xFF];
    std::vector<std::uint64_t> buffer;
    for (int b = firstByte; b < 8; ++b) {
        std::array<std::size_t, 256>& count = counts[b];
        if (v.empty() || count[v.front() >> (8 * b) & 0xFF] == v.size()) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) at += std::exchange(c, at);
        buffer.resize(v.size());
        for (const std::uint64_t x : v) buffer[count[x >> (8 * b) & 0xFF]++] = x;
        v.swap(buffer);
    }
}

// Below this many entries a comparison sort beats the radix passes.
constexpr std::size_t kRadixFrom = 1 << 14;

// Sorts distinct entries, ascending, into the key's order.
void sortAscendingIds(const fidx* h, SortKey key, std::vector<std::uint32_t>& ids) {
    if (key == SortKey::date || key == SortKey::created) {
        // (time, id) packed into one word: ids come ascending, so a stable sort by the time
        // alone leaves ties in index order.
        std::vector<std::uint64_t> packed(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) packed[i] = valueOf(h, key, ids[i]) << 32 | ids[i];
        if (packed.size() >= kRadixFrom)
            radixSort(packed, 4);
        else
            std::sort(packed.begin(), packed.end());
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(packed[i]);
        return;
    }
    std::vector<Item> items(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) items[i] = Item{valueOf(h, key, ids[i]), ids[i]};
    if (key == SortKey::name)
        sortNameItems(h, items.data(), items.data() + items.size(), 0);
    else
        std::sort(items.begin(), items.end(), byValueThenId);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = items[i].id;
}

// The chain of ancestors of e, its root (an entry without a published parent) first, e last.
// At most `n` parents are followed, so a damaged index cannot make it loop.
std::vector<std::uint32_t> chainOf(const fidx* h, std::uint32_t e, std::uint32_t n) {
    std::vector<std::uint32_t> chain{e};
    for (std::uint32_t p = h->parent[e]; p != FIDX_NONE && p < n && chain.size() <= n; p = h->parent[p])
        chain.push_back(p);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Tree order of two chains: an ancestor before its descendants, else the first differing
// elements by name.
bool chainBefore(const fidx* h, std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return nameBefore(h, a[i], b[i]);
    return a.size() < b.size();
}

// Sorts distinct entries into tree order.
void sortByPath(const fidx* h, std::vector<std::uint32_t>& ids) {
    const std::uint32_t n = fidx_count(h);
    std::vector<std::uint32_t> flat;  // every chain back to back
    std::vector<std::size_t> start(ids.size() + 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::vector<std::uint32_t> chain = chainOf(h, ids[i], n);
        flat.insert(flat.end(), chain.begin(), chain.end());
        start[i + 1] = flat.size();
    }
    auto chain = [&](std::size_t i) {
        return std::span<const std::uint32_t>(flat).subspan(start[i], start[i + 1] - start[i]);
    };
    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return chainBefore(h, chain(a), chain(b)); });
    std::vector<std::uint32_t> sorted(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = ids[order[i]];
    ids = std::move(sorted);
}

// Tree order of the first n entries: child lists in index order, each sorted by name, walked
// depth-first with every folder directly before its contents. The top level (entries without a
// parent below n, the roots) is sorted by name too, so that the walk agrees with `chainBefore`
// across several roots. Root entries are walked but not listed.
std::vector<std::uint32_t> buildTreeOrder(const fidx* h, std::uint32_t n) {
    // end[p] ends up as the end of p's children in `children`; p's children start at end[p - 1].
    std::vector<std::uint32_t> end(std::size_t(n) + 1, 0);
    std::vector<std::uint32_t> tops;
    for (std::uint32_t e = 0; e < n; ++e) {
        const std::uint32_t p = h->parent[e];
        if (p == FIDX_NONE || p >= n)
            tops.push_back(e);
        else
            ++end[p + 1];
    }
    for (std::uint32_t p = 0; p < n; ++p) end[p + 1] += end[p];
    std::vector<std::uint32_t> children(n - tops.size());
    for (std::uint32_t e = 0; e < n; ++e) {
        const std::uint32_t p = h->parent[e];
        if (p != FIDX_NONE && p < n) children[end[p]++] = e;
    }
    // Now end[p] is the end of p's children, and end[p - 1] (0 for p = 0) their start.
    auto first = [&](std::uint32_t p) { return children.begin() + (p == 0 ? 0 : end[p - 1]); };
    auto last = [&](std::uint32_t p) { return children.begin() + end[p]; };
    auto byName = [h](std::uint32_t a, std::uint32_t b) { return nameBefore(h, a, b); };
    for (std::uint32_t p = 0; p < n; ++p)
        if (last(p) - first(p) > 1) std::sort(first(p), last(p), byName);
    std::sort(tops.begin(), tops.end(), byName);

    std::vector<std::uint32_t> out;
    out.reserve(n);
    std::vector<std::uint32_t> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        const std::uint32_t e = stack.back();
        stack.pop_back();
        if (!(relaxed(h->flags[e]) & FIDX_ROOT)) out.push_back(e);
        for (auto it = last(e); it != first(e);) stack.push_back(*--it);
    }

    // Entries on a parent cycle (only a damaged index has one) are reached from no top-level
    // entry; they follow in index order so that the permutation still holds every entry.
    std::size_t nonRoot = 0;
    for (std::uint32_t e = 0; e < n; ++e) nonRoot += !(relaxed(h->flags[e]) & FIDX_ROOT);
    if (out.size() < nonRoot) {
        std::vector<bool> listed(n);
        for (const std::uint32_t e : out) listed[e] = true;
        for (std::uint32_t e = 0; e < n; ++e)
            if (!listed[e] && !(relaxed(h->flags[e]) & FIDX_ROOT)) out.push_back(e);
    }
    return out;
}

// The fewest ids a slice of a parallel pass over hits or a permutation takes (256 KiB of ids).
constexpr std::size_t kSliceIds = std::size_t(1) << 16;

// The hits as a walk of a permutation wants them: a bit for each hit below `covered` that is
// neither moved nor a root entry, how many such bits are set, and the other hits below n (newer,
// moved and root entries) in their given order.
struct Marks {
    std::vector<std::uint64_t> bits;
    std::size_t marked = 0;
    std::vector<std::uint32_t> extras;
};

Marks markHits(const fidx* h, const PermEntry& entry, std::span<const std::uint32_t> hits, bool ascending,
               std::uint32_t n, std::uint32_t covered) {
    Marks marks;
    marks.bits.assign(covered / 64 + 1, 0);
    // The loop reads and writes through local pointers and counts in a local: behind references
    // the compiler reloads them at every hit.
    const auto markRange = [&](std::size_t from, std::size_t to, std::size_t& marked,
                               std::vector<std::uint32_t>& extras) {
        const std::uint32_t* const ids = hits.data();
        std::uint64_t* const words = marks.bits.data();
        std::uint8_t* const flags = h->flags;
        const std::span<const std::uint64_t> moved = entry.moved;
        std::size_t count = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t id = ids[i];
            if (id >= n) continue;
            // Root entries are in no permutation: like moved and newer entries they are sorted apart.
            if (id < covered && !testBit(moved, id) && !(relaxed(flags[id]) & FIDX_ROOT)) {
                std::uint64_t& word = words[id >> 6];
                const std::uint64_t bit = std::uint64_t(1) << (id & 63);
                count += (word & bit) == 0;
                word |= bit;
            } else {
                extras.push_back(id);
            }
        }
        marked += count;
    };
    if (!ascending) {
        markRange(0, hits.size(), marks.marked, marks.extras);
        return marks;
    }
    const WordSlices slices(hits, kSliceIds);
    std::vector<std::size_t> marked(slices.size(), 0);
    std::vector<std::vector<std::uint32_t>> extras(slices.size());
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) { markRange(from, to, marked[s], extras[s]); });
    for (std::size_t s = 0; s < slices.size(); ++s) {
        marks.marked += marked[s];
        marks.extras.insert(marks.extras.end(), extras[s].begin(), extras[s].end());
    }
    return marks;
}

// Whether id's bit is set, clearing it: an id met again is not taken.
inline bool takeOnce(std::uint32_t id, std::uint32_t covered, std::vector<std::uint64_t>& bits) {
    if (id >= covered) return false;
    std::uint64_t& word = bits[id >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (id & 63);
    const bool set = (word & bit) != 0;
    word &= ~bit;
    return set;
}

// Writes to `out` the ids of `perm` below `covered` whose bit is set, in walk order (last to first
// when descending), each at its first place only, the first `wanted` of them; `marked` is the
// number of bits set. When the whole list is wanted from a large permutation, it is walked in
// slices on the parallel loop (keepInOrder), and only a permutation that repeats an id (a damaged
// snapshot) is then gone over again for its first places; otherwise one walk takes each id whose
// bit it clears, and ends once it holds `wanted`.
void walkMarked(const Perm& perm, std::uint32_t covered, std::vector<std::uint64_t>& bits, bool descending,
                std::size_t wanted, std::size_t marked, std::vector<std::uint32_t>& out, const StopAsked& stop) {
    const std::span<const std::uint32_t> ids(perm.base(), perm.count());
    if (wanted == marked && sortorder::walkWidth(ids.size()) > 1) {
        const std::uint64_t* const words = bits.data();
        keepInOrder<std::uint32_t>(
            ids, kSliceIds, descending,
            [words, covered](std::uint32_t id) { return id < covered && (words[id >> 6] >> (id & 63) & 1) != 0; },
            [&out](std::size_t total) {
                out.resize(total);
                return out.data();
            },
            stop);
        if ((stop && stop()) || perm.distinctBelow(covered)) return;
        std::size_t first = 0;
        for (const std::uint32_t id : out)
            if (takeOnce(id, covered, bits)) out[first++] = id;
        out.resize(first);
        return;
    }
    out.clear();
    out.reserve(wanted);
    const auto take = [&](std::uint32_t id) {
        if (takeOnce(id, covered, bits)) out.push_back(id);
    };
    if (descending)
        for (std::size_t i = ids.size(); i-- > 0 && out.size() < wanted;) take(ids[i]);
    else
        for (std::size_t i = 0; i < ids.size() && out.size() < wanted; ++i) take(ids[i]);
}

}  // namespace

std::string_view rawValue(SortKey key) { return kRawValues[static_cast<std::size_t>(key)]; }

std::optional<SortKey> sortKeyFromRaw(std::string_view text) {
    for (const SortKey key : allSortKeys)
        if (rawValue(key) == text) return key;
    return std::nullopt;
}

Perm::Perm(const std::uint32_t* base, std::size_t count, Release release)
    : base_(base), count_(count), release_(std::move(release)) {}

Perm::~Perm() {
    if (release_) release_(base_, count_);
}

std::shared_ptr<const Perm> Perm::owning(std::vector<std::uint32_t> ids) {
    auto owned = std::make_unique<std::vector<std::uint32_t>>(std::move(ids));
    std::vector<std::uint32_t>* buffer = owned.get();
    auto perm = std::make_shared<const Perm>(buffer->data(), buffer->size(),
                                             [buffer](const std::uint32_t*, std::size_t) { delete buffer; });
    owned.release();
    return perm;
}

bool Perm::distinctBelow(std::uint32_t bound) const {
    std::lock_guard guard(checkLock_);
    if (!checked_ || checked_->first != bound) {
        const std::uint32_t* const ids = base_;
        checked_.emplace(bound, noRepeat(count_, bound, [ids](std::size_t i) { return std::size_t(ids[i]); }));
    }
    return checked_->second;
}

std::uint32_t driftBound(std::uint32_t entries) { return entries / 256 < 625 ? 20000 : entries / 8; }

bool withinDrift(std::uint32_t entries, std::uint32_t covered, std::uint32_t movedCount) {
    if (covered > entries) return false;
    const std::uint64_t drift = std::uint64_t(entries - covered) + movedCount;
    return drift <= driftBound(entries);
}

namespace sortorder {

bool before(const fidx* h, SortKey key, std::uint32_t a, std::uint32_t b) {
    if (key == SortKey::path) {
        const std::uint32_t n = fidx_count(h);
        return a != b && chainBefore(h, chainOf(h, a, n), chainOf(h, b, n));
    }
    if (key == SortKey::name) return nameBefore(h, a, b);
    return byValueThenId(Item{valueOf(h, key, a), a}, Item{valueOf(h, key, b), b});
}

bool lessAcross(const fidx* a, std::uint32_t i, const fidx* b, std::uint32_t j, SortKey key) {
    if (key == SortKey::name || key == SortKey::path) return std::strcmp(folded(a, i), folded(b, j)) < 0;
    return valueOf(a, key, i) < valueOf(b, key, j);
}

void sortEntries(const fidx* h, SortKey key, std::vector<std::uint32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (key == SortKey::path)
        sortByPath(h, ids);
    else
        sortAscendingIds(h, key, ids);
}

std::vector<std::uint32_t> buildPermutation(const fidx* h, SortKey key, std::uint32_t n) {
    if (key == SortKey::path) return buildTreeOrder(h, n);
    std::vector<std::uint32_t> ids;
    ids.reserve(n);
    for (std::uint32_t e = 0; e < n; ++e)
        if (!(relaxed(h->flags[e]) & FIDX_ROOT)) ids.push_back(e);
    sortAscendingIds(h, key, ids);
    return ids;
}

std::size_t walkWidth(std::size_t count) { return count >= 2 * kSliceIds ? platform::parallelWidth() : 1; }

HitFacts hitFacts(std::span<const std::uint32_t> hits, std::uint32_t n) {
    const platform::ParallelSlices slices(hits.size(), kSliceIds);
    std::vector<HitFacts> each(slices.size());
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        HitFacts facts;
        // Each slice also compares its first hit with the last of the slice before.
        std::uint32_t last = from == 0 ? 0 : hits[from - 1];
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t id = hits[i];
            facts.below += id < n;
            facts.ascending &= id >= last;
            last = id;
        }
        each[s] = facts;
    });
    HitFacts facts;
    for (const HitFacts& slice : each) {
        facts.below += slice.below;
        facts.ascending &= slice.ascending;
    }
    return facts;
}

std::vector<std::uint32_t> sortedHits(const fidx* h, SortKey key, std::span<const std::uint32_t> hits, std::uint32_t n,
                                      bool descending, std::size_t limit) {
    std::vector<std::uint32_t> ids;
    ids.reserve(hits.size());
    for (const std::uint32_t id : hits)
        if (id < n) ids.push_back(id);
    sortEntries(h, key, ids);
    if (descending) std::reverse(ids.begin(), ids.end());
    if (ids.size() > limit) ids.resize(limit);
    return ids;
}

std::vector<std::uint32_t> orderedBy(const fidx* h, SortKey key, const PermEntry& entry,
                                     std::span<const std::uint32_t> hits, std::uint32_t n, bool descending,
                                     std::size_t limit, const StopAsked& stop) {
    std::vector<std::uint32_t> list(hits.begin(), hits.end());
    orderInPlace(h, key, entry, list, hitFacts(list, n), n, descending, limit, stop);
    return list;
}

void orderInPlace(const fidx* h, SortKey key, const PermEntry& entry, std::vector<std::uint32_t>& hits,
                  const HitFacts& facts, std::uint32_t n, bool descending, std::size_t limit, const StopAsked& stop) {
    if (limit == 0) {
        hits.clear();
        return;
    }
    const std::uint32_t covered = std::min(entry.count, n);
    Marks marks = markHits(h, entry, hits, facts.ascending, n, covered);
    // The hits are in the bits and the extras now: the main list takes their memory (it holds
    // at most one id per marked hit).
    std::vector<std::uint32_t>& main = hits;
    walkMarked(*entry.perm, covered, marks.bits, descending, std::min(marks.marked, limit), marks.marked, main, stop);
    std::vector<std::uint32_t>& extras = marks.extras;
    if (extras.empty() || (stop && stop())) return;

    extras = sortedHits(h, key, extras, n, descending, limit);
    std::vector<std::uint32_t> out;
    out.reserve(std::min(limit, main.size() + extras.size()));
    std::size_t m = 0, x = 0;
    while (out.size() < limit && m < main.size() && x < extras.size()) {
        const bool mainFirst = descending ? before(h, key, extras[x], main[m]) : before(h, key, main[m], extras[x]);
        out.push_back(mainFirst ? main[m++] : extras[x++]);
    }
    while (out.size() < limit && m < main.size()) out.push_back(main[m++]);
    while (out.size() < limit && x < extras.size()) out.push_back(extras[x++]);
    hits = std::move(out);
}

}  // namespace sortorder

}  // namespace quorvanta::core
