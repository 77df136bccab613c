#include "QuorvantaApp/model/search/GlobalMerge.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/util/InOrderKeep.h"
#include "QuorvantaCore/util/VectorPool.h"
#include "QuorvantaCore/util/WordSlices.h"
#include "platform/dispatch/ParallelSlices.h"

#include <algorithm>
#include <cstddef>

namespace quorvanta::app {
namespace {

// A position's covered count and its bitmap of hits, side by side for the walk.
struct Volume {
    std::uint32_t k;
    std::uint64_t* words;
};

// Whether the row names a covered hit: its position is one of the `count` volumes, its entry is
// below that volume's covered count, and the entry's bit is set. Only a damaged file names rows
// that fail the first two.
inline bool isHit(const Volume* volumes, std::size_t count, RowKey row) {
    const std::uint32_t v = rowPosition(row);
    const std::uint32_t e = rowEntry(row);
    return v < count && e < volumes[v].k && (volumes[v].words[e / 64] >> (e % 64) & 1) != 0;
}

// The fewest hits of one volume that are marked in slices on the parallel loop.
constexpr std::size_t kMarkSliceHits = std::size_t(1) << 16;

// A row's share of the fingerprint of a set of rows, their sum: a 64-bit mix of the key, so that
// two sets of the same size with the same sum are the same set but for odds of about 2^-64.
inline std::uint64_t fingerprint(RowKey row) {
    std::uint64_t z = row + 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// The fingerprint of `rows`, summed in slices on the parallel loop.
std::uint64_t fingerprintOf(std::span<const RowKey> rows) {
    const platform::ParallelSlices slices(rows.size(), std::size_t(1) << 18);
    std::vector<std::uint64_t> sums(slices.size(), 0);
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        std::uint64_t sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += fingerprint(rows[i]);
        sums[s] = sum;
    });
    std::uint64_t sum = 0;
    for (const std::uint64_t part : sums) sum += part;
    return sum;
}

}  // namespace

std::vector<RowKey> mergeGlobal(const GlobalOrder& order, std::span<const std::vector<std::uint32_t>> lists,
                                IndexList indexes, bool desc, std::size_t sliceRows, const core::StopAsked& stop) {
    const std::size_t n = lists.size();
    // Per position, the covered count and its bitmap of k / 64 + 1 words. The count is bounded by
    // what the index holds, so a damaged count cannot size a bitmap past the index's entries.
    std::vector<Volume> volumes(n);
    std::size_t words = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t stored = i < order.ks().size() ? order.ks()[i] : 0;
        volumes[i].k = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, indexes[i]->count()));
        words += volumes[i].k / 64 + 1;
    }
    std::vector<std::uint64_t> bits(words);
    std::uint64_t* next = bits.data();
    for (Volume& volume : volumes) {
        volume.words = next;
        next += volume.k / 64 + 1;
    }

    // Each volume's hits are marked in its bitmap, in slices on the parallel loop (the raw hits
    // ascend, so slices bounded between words never share one); the hits on entries newer than
    // the order go to the tail, in order.
    std::vector<RowKey> tail;
    std::size_t covered = 0;      // hits the rows may place; with none there is nothing to walk for
    std::uint64_t coveredSum = 0;  // their fingerprint
    for (std::size_t i = 0; i < n; ++i) {
        const std::span<const std::uint32_t> hits = lists[i];
        const Volume volume = volumes[i];
        const auto position = static_cast<std::uint32_t>(i);
        const auto markRange = [&](std::size_t from, std::size_t to, std::size_t& marked, std::uint64_t& sum,
                                   std::vector<RowKey>& newer) {
            std::size_t count = 0;
            std::uint64_t prints = 0;
            for (std::size_t h = from; h < to; ++h) {
                const std::uint32_t e = hits[h];
                if (e < volume.k) {
                    volume.words[e / 64] |= std::uint64_t(1) << (e % 64);
                    ++count;
                    prints += fingerprint(rowKey(position, e));
                } else {
                    newer.push_back(rowKey(position, e));
                }
            }
            marked += count;
            sum += prints;
        };
        if (hits.size() < 2 * kMarkSliceHits || !std::is_sorted(hits.begin(), hits.end())) {
            markRange(0, hits.size(), covered, coveredSum, tail);
            continue;
        }
        const core::WordSlices slices(hits, kMarkSliceHits);
        std::vector<std::size_t> marked(slices.size(), 0);
        std::vector<std::uint64_t> sums(slices.size(), 0);
        std::vector<std::vector<RowKey>> newer(slices.size());
        slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
            markRange(from, to, marked[s], sums[s], newer[s]);
        });
        for (std::size_t s = 0; s < slices.size(); ++s) {
            covered += marked[s];
            coveredSum += sums[s];
            tail.insert(tail.end(), newer[s].begin(), newer[s].end());
        }
    }

    // The rows are walked in slices on the process's parallel loop (keepInOrder): the walk reads
    // every row and is bound by memory, so one thread alone was the bulk of a rare search's time.
    // The load refuses a file that names a hit twice, but a file changed in place afterwards may,
    // and leave another out. The walk's finds are the hits exactly when they are as many and have
    // the same fingerprint; otherwise they are gone over once more, each hit kept at its first
    // place only, which is what a single walk gives, and the hits no row named are looked for.
    bool exact = true;
    std::vector<RowKey> main;
    if (covered > 0) {
        const Volume* const vols = volumes.data();
        order.withRows([&](std::span<const RowKey> rows) {
            core::keepInOrder<RowKey>(
                rows, std::max<std::size_t>(sliceRows, 1), desc, [vols, n](RowKey row) { return isHit(vols, n, row); },
                [&main](std::size_t total) {
                    main = core::VectorPool<RowKey>::shared().takeUnset(total);
                    return main.data();
                },
                stop);
        });
        if (stop && stop()) return {};  // the walk may have left rows unwritten
        exact = main.size() == covered && fingerprintOf(main) == coveredSum;
        if (!exact) {
            std::size_t first = 0;
            for (const RowKey row : main) {
                std::uint64_t& word = volumes[rowPosition(row)].words[rowEntry(row) / 64];
                const std::uint64_t bit = std::uint64_t(1) << (rowEntry(row) % 64);
                if (word & bit) {
                    main[first++] = row;
                    word &= ~bit;
                }
            }
            main.resize(first);
        }
    }
    // A sound order's rows hold every hit below its covered count, so the walk gives them all.
    // Whatever it did not give (rows changed in the file after its load, or lost with its end) is
    // still a hit: it joins the tail, and the order is marked to be rebuilt.
    if (!exact) {
        bool missed = false;
        for (std::size_t i = 0; i < n; ++i)
            for (const std::uint32_t e : lists[i]) {
                if (e >= volumes[i].k) continue;
                std::uint64_t& word = volumes[i].words[e / 64];
                const std::uint64_t bit = std::uint64_t(1) << (e % 64);
                if (!(word & bit)) continue;
                word &= ~bit;
                tail.push_back(rowKey(static_cast<std::uint32_t>(i), e));
                missed = true;
            }
        if (missed) order.markIncomplete();
    }
    if (tail.empty()) return main;

    const auto nameLess = [indexes](RowKey a, RowKey b) {
        return indexes[rowPosition(a)]->less(rowEntry(a), *indexes[rowPosition(b)], rowEntry(b), core::SortKey::name);
    };
    std::stable_sort(tail.begin(), tail.end(), nameLess);
    if (desc) std::reverse(tail.begin(), tail.end());
    std::vector<RowKey> rows = core::VectorPool<RowKey>::shared().take(main.size() + tail.size());
    std::size_t m = 0;
    std::size_t t = 0;
    while (m < main.size() && t < tail.size()) {
        // Only a main row that comes strictly first goes before the tail row: ties give the tail.
        const bool mainFirst = desc ? nameLess(tail[t], main[m]) : nameLess(main[m], tail[t]);
        rows.push_back(mainFirst ? main[m++] : tail[t++]);
    }
    rows.insert(rows.end(), main.begin() + static_cast<std::ptrdiff_t>(m), main.end());
    rows.insert(rows.end(), tail.begin() + static_cast<std::ptrdiff_t>(t), tail.end());
    return rows;
}

}  // namespace quorvanta::app
