// Row lists: one volume's entries and stored row keys read alike, compare alike, and give their
// memory back to the pool of their own element type.
#include "QuorvantaApp/model/search/RowList.h"

#include "QuorvantaCore/util/VectorPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvanta::app {
namespace {

// Checks that a RowList built from one volume position and a list of entry numbers reads, iterates
// and compares the same as a RowList holding the matching row keys, and that recycling hands its
// buffer to the VectorPool of its own element type. The first test runs both forms through one
// pointer loop, then checks that lists differing by position, order, length or emptiness are
// unequal. The second test drops both shared pools before and after, so the kept byte counts start
// from zero and no buffer stays behind for other tests.
TEST(RowList, OneVolumesEntriesReadAsTheRowKeysOfItsPosition) {
    const std::vector<RowKey> rows = {rowKey(3, 9), rowKey(3, 0), rowKey(3, 4)};
    const RowList entries(3, std::vector<std::uint32_t>{9, 0, 4});
    const RowList keys(rows);
    for (const RowList* list : {&entries, &keys}) {
        ASSERT_EQ(list->size(), 3u);
        EXPECT_EQ((*list)[0], rowKey(3, 9));
        EXPECT_EQ(std::vector<RowKey>(list->begin(), list->end()), rows);
        EXPECT_EQ(list->end() - list->begin(), 3);
        EXPECT_EQ(*(list->begin() + 2), rowKey(3, 4));
    }
    EXPECT_TRUE(entries.keys().empty()) << "the entries are not copied into keys";
    EXPECT_EQ(entries, keys);
    EXPECT_EQ(entries, rows);

    const struct {
        const char* what;
        RowList other;
    } unequal[] = {
        {"another position", RowList(2, std::vector<std::uint32_t>{9, 0, 4})},
        {"another order", RowList(3, std::vector<std::uint32_t>{0, 9, 4})},
        {"a row fewer", RowList(3, std::vector<std::uint32_t>{9, 0})},
        {"a row more", {rowKey(3, 9), rowKey(3, 0), rowKey(3, 4), rowKey(3, 5)}},
        {"none", RowList()},
    };
    for (const auto& c : unequal) EXPECT_FALSE(entries == c.other) << c.what;
    EXPECT_EQ(RowList(), RowList(7, {})) << "no rows are no rows, whatever the shape";
}

TEST(RowList, ItsMemoryGoesToThePoolOfItsElements) {
    auto& hitPool = core::VectorPool<std::uint32_t>::shared();
    auto& keyPool = core::VectorPool<RowKey>::shared();
    // The entry buffer is exactly twice kMinBytes of the key pool, and the kept-byte checks below
    // compare against count times the element size.
    const std::size_t count = 2 * core::VectorPool<RowKey>::kMinBytes / sizeof(std::uint32_t);
    hitPool.drop();
    keyPool.drop();
    RowList entries(0, std::vector<std::uint32_t>(count, 1));
    // After the entry buffer is recycled, only the uint32 pool grows: the entries are neither
    // turned into keys nor charged to the key pool.
    std::move(entries).recycle(true);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(hitPool.keptBytes(), count * sizeof(std::uint32_t));
    EXPECT_EQ(keyPool.keptBytes(), 0u);

    RowList keys(std::vector<RowKey>(count, rowKey(1, 1)));
    std::move(keys).recycle(true);
    EXPECT_EQ(keyPool.keptBytes(), count * sizeof(RowKey));
    hitPool.drop();
    keyPool.drop();
}

}  // namespace
}  // namespace quorvanta::app
