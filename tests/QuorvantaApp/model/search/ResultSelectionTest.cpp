// The results table's selection kept through a new result set as files: the rows of the next set
// that show the files selected before, and nothing for a file that is no longer shown, so that
// what acts on the selection counts only rows that are there.
#include "QuorvantaApp/model/search/ResultSelection.h"

#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// A volume state with an empty index: the selection compares volumes and entry numbers only.
std::shared_ptr<VolumeState> selectionVolume(const std::string& root) {
    static platform::FakeClock clock;
    VolumeContext context;
    context.mounts = [] { return VolumeContext::MountTable{}; };
    context.volumeUUID = [](const platform::MountEntry&) { return std::optional<std::string>{}; };
    context.clock = &clock;
    VolumeState::Online online;
    online.name = root;
    online.root = root;
    online.scopes = {root};
    online.persist = false;
    return VolumeState::create(online, context);
}

// A set of volume 0's entries, one row each, in the order given.
std::shared_ptr<const ResultSet> selectionSet(const std::shared_ptr<VolumeState>& volume,
                                              const std::vector<std::uint32_t>& entries) {
    std::vector<RowKey> rows;
    for (const std::uint32_t entry : entries) rows.push_back(rowKey(0, entry));
    return ResultSet::create({volume}, std::move(rows), 1, {}, false);
}

// The selection's rows after a reload: the files of `selected` rows of the set of `before`,
// found again in the set of `after`.
std::vector<int> reselected(const std::vector<std::uint32_t>& before, const RowRanges& selected,
                            const std::vector<std::uint32_t>& after) {
    const auto volume = selectionVolume("/media/me/Disk");
    const auto files = selectedFiles(*selectionSet(volume, before), selected, 50);
    return rowsShowing(*selectionSet(volume, after), files, 3000);
}

TEST(ResultSelection, KeepsTheFilesStillShownAndDropsTheOthers) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;
        RowRanges selected;
        std::vector<std::uint32_t> after;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"none removed", {1, 2, 3, 4, 5}, {{0, 2}}, {1, 2, 3, 4, 5}, {0, 1, 2}},
        {"a selected row removed", {1, 2, 3, 4, 5}, {{0, 2}}, {1, 2, 4, 5}, {0, 1}},
        {"a selected row in the middle removed", {1, 2, 3, 4, 5}, {{0, 0}, {2, 3}}, {1, 2, 4, 5}, {0, 2}},
        {"all selected rows removed", {1, 2, 3, 4, 5}, {{1, 2}}, {1, 4, 5}, {}},
        {"every row removed", {1, 2, 3}, {{0, 2}}, {}, {}},
        {"a row removed above the selection", {1, 2, 3, 4, 5}, {{3, 4}}, {2, 3, 4, 5}, {2, 3}},
        {"a row added above the selection", {1, 2, 3}, {{1, 2}}, {9, 1, 2, 3}, {2, 3}},
        {"a row added between selected rows", {1, 2, 3}, {{0, 1}}, {1, 9, 2, 3}, {0, 2}},
        {"another file now in a selected row's place", {1, 2, 3}, {{2, 2}}, {1, 2, 7}, {}},
        {"ranges past the set are left out", {1, 2, 3}, {{1, 9}}, {1, 2, 3}, {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(reselected(c.before, c.selected, c.after), c.expected) << c.what;
}

TEST(ResultSelection, AFileOfAnotherVolumeIsAnotherFile) {
    const auto disk = selectionVolume("/media/me/Disk");
    const auto other = selectionVolume("/media/me/Other");
    const auto files = selectedFiles(*selectionSet(disk, {1, 2, 3}), {{0, 2}}, 50);
    ASSERT_EQ(files.size(), 3u);
    // Entry 2 of the other volume now stands where entry 2 of the disk stood.
    const auto after =
        ResultSet::create({disk, other}, std::vector<RowKey>{rowKey(0, 1), rowKey(1, 2), rowKey(0, 3)}, 2, {}, false);
    EXPECT_EQ(rowsShowing(*after, files, 3000), (std::vector<int>{0, 2}));
}

TEST(ResultSelection, RangesOfRows) {
    EXPECT_EQ(rangesOf({}), RowRanges{});
    EXPECT_EQ(rangesOf({0, 1, 2, 5, 7, 8}), (RowRanges{{0, 2}, {5, 5}, {7, 8}}));
}

}  // namespace
}  // namespace quorvanta::app
