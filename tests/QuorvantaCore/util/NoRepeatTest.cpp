#include "QuorvantaCore/util/NoRepeat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

// Repeats within one slice and across slices are seen; numbers at or past the bound are not
// counted, however often they come.
TEST(NoRepeat, FindsEveryRepeatBelowTheBound) {
    // Long enough for several slices on a loop of more than one thread.
    constexpr std::size_t kLong = 600'000;
    std::vector<std::uint32_t> distinct(kLong);
    std::iota(distinct.rbegin(), distinct.rend(), 0u);  // descending: no slice sees its own order
    struct Case {
        std::string name;
        std::vector<std::uint32_t> items;
        std::size_t bits;
        bool expected;
    };
    std::vector<Case> cases = {
        {"empty", {}, 10, true},
        {"distinct", {3, 1, 2, 0}, 4, true},
        {"a repeat", {3, 1, 3, 0}, 4, false},
        {"repeats at the bound do not count", {4, 4, 9, 9, 1}, 4, true},
        {"bit 63 and 64 of one word and the next", {63, 64, 0}, 65, true},
        {"long and distinct", distinct, kLong, true},
    };
    Case near{"long, the repeat next to its first", distinct, kLong, false};
    near.items[kLong / 2 + 1] = near.items[kLong / 2];
    Case far{"long, the repeat at the other end", distinct, kLong, false};
    far.items.back() = far.items.front();
    Case beyond{"long, the repeat past a smaller bound", distinct, kLong - 1, true};
    beyond.items.back() = beyond.items.front();  // kLong - 1 twice: not counted
    cases.push_back(near);
    cases.push_back(far);
    cases.push_back(beyond);
    for (const Case& c : cases)
        EXPECT_EQ(noRepeat(c.items.size(), c.bits, [&](std::size_t i) { return std::size_t(c.items[i]); }), c.expected)
            << c.name;
}

}  // namespace
}  // namespace quorvanta::core
