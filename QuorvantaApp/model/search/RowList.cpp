/*
 * Compares row lists across their two shapes and hands a list's memory to the vector pools.
 */
#include "QuorvantaApp/model/search/RowList.h"

#include "QuorvantaCore/util/VectorPool.h"

#include <algorithm>

namespace quorvanta::app {

bool operator==(RowListView a, RowListView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void RowList::recycle(bool userAsked) && {
    const auto hand = [userAsked](auto& pool, auto&& list) {
        userAsked ? pool.give(std::move(list)) : pool.giveBack(std::move(list));
    };
    // Only the vector of the list's current shape goes to its pool; the list is then reset to an
    // empty one of row keys.
    if (byEntry_)
        hand(core::VectorPool<std::uint32_t>::shared(), std::move(entries_));
    else
        hand(core::VectorPool<RowKey>::shared(), std::move(keys_));
    *this = RowList();
}

}  // namespace quorvanta::app
