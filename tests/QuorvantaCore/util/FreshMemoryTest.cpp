#include "QuorvantaCore/util/FreshMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvanta::core {
namespace {

// Every byte is zeroed and none beyond, whether the memory is written by one thread or split into
// slices of uneven lengths for several.
TEST(FreshMemory, ZeroesEveryByteAndNoneBeyond) {
    constexpr std::size_t kMB = std::size_t(1) << 20;
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), 4097 * std::size_t(3), 5 * kMB + 7, 16 * kMB + 3, 53 * kMB + 1}) {
        SCOPED_TRACE(bytes);
        std::vector<unsigned char> memory(bytes + 2, 0xAB);
        zeroFresh(memory.data() + 1, bytes);
        EXPECT_EQ(memory.front(), 0xAB);
        EXPECT_EQ(memory.back(), 0xAB);
        EXPECT_EQ(std::count(memory.begin() + 1, memory.end() - 1, 0), static_cast<std::ptrdiff_t>(bytes));
    }
}

}  // namespace
}  // namespace quorvanta::core
