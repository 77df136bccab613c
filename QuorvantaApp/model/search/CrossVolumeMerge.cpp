/*
 * Joins per-volume lists of entry indexes into one list of row keys, each key pairing a list's
 * position with one of its entries. mergeOrdered merges lists that are already sorted by a key,
 * comparing their heads through each volume's index. merge uses it when two or more lists hold
 * rows and the order is by a key other than path. Otherwise merge lays the lists end to end in
 * parallel slices, without comparing.
 */
#include "QuorvantaApp/model/search/CrossVolumeMerge.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/util/VectorPool.h"
#include "platform/dispatch/ParallelSlices.h"

#include <cstddef>

namespace quorvanta::app {
namespace {

// The fewest rows a slice of a join writes (512 KiB of rows).
constexpr std::size_t kJoinSliceRows = std::size_t(1) << 16;

// The unread part of one position's list.
struct Cursor {
    const std::uint32_t* at;
    const std::uint32_t* end;
    // The list's index in lists: it selects its entry in indexes and goes into each row key.
    std::uint32_t position;
    const core::VolumeIndex* index;
};

}  // namespace

void mergeOrdered(std::vector<RowKey>& out, std::span<const std::span<const std::uint32_t>> lists, IndexList indexes,
                  core::SortKey key, bool desc) {
    std::vector<Cursor> live;  // the lists with unread entries, positions ascending
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!lists[i].empty())
            live.push_back(
                {lists[i].data(), lists[i].data() + lists[i].size(), static_cast<std::uint32_t>(i), indexes[i].get()});
    // Each row costs one comparison per live list, found by a linear scan of the heads.
    while (live.size() > 1) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < live.size(); ++c) {
            const Cursor& b = live[best];
            const Cursor& x = live[c];
            // A challenger wins only when it comes strictly first in either direction. On a tie
            // the earlier cursor, which has the lower position, keeps the row.
            const bool first =
                desc ? b.index->less(*b.at, *x.index, *x.at, key) : x.index->less(*x.at, *b.index, *b.at, key);
            if (first) best = c;
        }
        Cursor& won = live[best];
        out.push_back(rowKey(won.position, *won.at));
        // Erasing keeps the remaining cursors in ascending position, which the tie rule relies on.
        if (++won.at == won.end) live.erase(live.begin() + static_cast<std::ptrdiff_t>(best));
    }
    // The last list needs no comparisons.
    for (const Cursor& rest : live)
        for (const std::uint32_t* e = rest.at; e != rest.end; ++e) out.push_back(rowKey(rest.position, *e));
}

std::vector<RowKey> merge(std::span<const std::vector<std::uint32_t>> lists, IndexList indexes, core::SortKey key,
                          bool desc, bool sorted) {
    std::size_t total = 0;
    std::size_t nonEmpty = 0;
    for (const std::vector<std::uint32_t>& list : lists) {
        total += list.size();
        nonEmpty += !list.empty();
    }
    // For example, sizes 3, 0 and 2 give total 5 and nonEmpty 2, so a sorted name order merges
    // them here. With one non-empty list, or with the path key, the lists are concatenated below.
    if (nonEmpty >= 2 && sorted && key != core::SortKey::path) {
        std::vector<RowKey> rows = core::VectorPool<RowKey>::shared().take(total);
        std::vector<std::span<const std::uint32_t>> views(lists.begin(), lists.end());
        mergeOrdered(rows, views, indexes, key, desc);
        return rows;
    }
    // Each list's rows go to their place, in slices on the parallel loop.
    std::vector<RowKey> rows = core::VectorPool<RowKey>::shared().takeUnset(total);
    const bool reversed = desc && sorted && key == core::SortKey::path;
    std::size_t at = 0;
    for (std::size_t n = 0; n < lists.size(); ++n) {
        // When descending by path, the lists go last position first.
        const std::size_t i = reversed ? lists.size() - 1 - n : n;
        const std::uint32_t* const from = lists[i].data();
        RowKey* const into = rows.data() + at;
        const auto position = static_cast<std::uint32_t>(i);
        platform::ParallelSlices(lists[i].size(), kJoinSliceRows)
            .run([&](std::size_t, std::size_t first, std::size_t last) {
                for (std::size_t k = first; k < last; ++k) into[k] = rowKey(position, from[k]);
            });
        at += lists[i].size();
    }
    return rows;
}

}  // namespace quorvanta::app
