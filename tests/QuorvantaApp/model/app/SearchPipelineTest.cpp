// The search pipeline: generations, the three publications, the setters and what they start, when
// the global order is used, the two limits of 300,000 hits, sorting, and an oracle that checks the
// published rows of random queries against an order computed from the volumes' entries.
#include "QuorvantaApp/model/app/AppModel.h"

#include "QuorvantaCore/query/QueryParser.h"
#include "QuorvantaCore/util/VectorPool.h"
#include "tests/QuorvantaApp/model/app/ModelTestSupport.h"
#include "tests/QuorvantaApp/model/search/MergeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace quorvanta::app::test {
namespace {

using core::SortKey;

// Runs the same race twice on a fresh world, once holding the first search at rangeStart and once
// at evaluated. A search stopped at either point must end quietly once a newer query exists. The
// single publication must be the newer query's result.
TEST(SearchPipeline, OnlyTheNewestSearchPublishes) {
    for (const auto point : {core::Searcher::TestPoint::rangeStart, core::Searcher::TestPoint::evaluated}) {
        ModelWorld world;
        const auto model = world.make({"/srv/x"}, false);
        fill(*model->volumes.get()[0], {{"apple"}, {"apricot"}, {"banana"}});
        std::vector<std::shared_ptr<const ResultSet>> published;
        // The observer appends every published ResultSet pointer, so the vector's size counts
        // publications and its elements show their order. The handle is kept in a named variable
        // for the whole scenario.
        const auto watch = model->results.observe([&](const auto& results) { published.push_back(results); });

        // The first search is held inside its searcher (before its ranges, or after it evaluated
        // and found itself not cancelled), the second starts meanwhile, then the first goes on.
        Gate held;
        // The hook receives every test point the searcher passes. It holds only at the chosen one
        // and ignores the two numeric arguments.
        model->volumes.get()[0]->searcher()->setHookForTesting(
            [&, point](core::Searcher::TestPoint at, std::uint32_t, std::size_t) {
                if (at == point) held.hold();
            });
        model->setQuery("ap");
        // Blocks the test thread until the first search is parked at the chosen point. This way
        // the second setQuery surely lands while the first is mid-search; without it the first
        // search could finish and publish, and the count would be two.
        held.waitUntilHeld();
        model->setQuery("ban");
        held.release();
        // settle lets the model run until its queued work and publications are done, so the
        // publication count below is final.
        world.settle(*model);
        ASSERT_EQ(published.size(), 1u) << "the first search ends without publishing";
        EXPECT_EQ(rowNames(*published[0]), std::vector<std::string>{"0:banana"});
    }
}

// Unlike the previous test, the first search here has fully finished and its publication is
// already queued when the newer query arrives. Even so, only the newer result may be published.
TEST(SearchPipeline, AFinishedSearchDoesNotPublishOnceANewerOneStarted) {
    ModelWorld world;
    auto model = world.make({"/srv/x"}, false);
    fill(*model->volumes.get()[0], {{"apple"}, {"banana"}});
    std::vector<std::shared_ptr<const ResultSet>> published;
    const auto watch = model->results.observe([&](const auto& results) { published.push_back(results); });

    model->setQuery("apple");
    model->queue().sync([] {});  // its work is done and its publication queued
    model->setQuery("banana");
    world.settle(*model);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(rowNames(*published[0]), std::vector<std::string>{"0:banana"});

    // A search that outlives its model publishes nothing and changes nothing.
    std::weak_ptr<AppModel> weak = model;
    model->setQuery("apple");
    model.reset();
    EXPECT_TRUE(weak.expired());
    // Runs any main-thread work the orphaned search left behind. The count must stay at one.
    world.main.drain();
    EXPECT_EQ(published.size(), 1u);
}

// While a typed search is parked, a background runSearch(false) must neither cancel it nor start
// at once. It runs after the typed search ends, unless the user types again first, in which case
// the new typed search covers the index change.
TEST(SearchPipeline, ABackgroundRefreshWaitsForTheSearchTheUserTyped) {
    struct Case {
        const char* name;
        bool typesAgain;                              // another key before the held search ends
        std::vector<std::vector<std::string>> shown;  // the published rows, in order
        std::vector<bool> reset;                      // their scroll resets
    };
    // First case: the typed "ap" result (apple, apricot, scroll reset) is published, then the
    // deferred refresh adds apex without a reset. Second case: "ape" supersedes both, so one
    // publication of apex with a reset.
    const Case cases[] = {
        {"the refresh follows the typed search", false, {{"0:apple", "0:apricot"}, {"0:apex", "0:apple", "0:apricot"}},
         {true, false}},
        {"the next key reads the change instead", true, {{"0:apex"}}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWorld world;
        const auto model = world.make({"/srv/x"}, false);
        const auto volume = model->volumes.get()[0];
        fill(*volume, {{"apple"}, {"apricot"}, {"banana"}});
        std::vector<std::shared_ptr<const ResultSet>> published;
        const auto watch = model->results.observe([&](const auto& results) { published.push_back(results); });

        // The typed search is held in its searcher while the index changes and a background
        // refresh (the tick's, a reconcile's end) asks for the search again.
        Gate held;
        volume->searcher()->setHookForTesting([&](core::Searcher::TestPoint at, std::uint32_t, std::size_t) {
            if (at == core::Searcher::TestPoint::rangeStart) held.hold();
        });
        // generation counts the searches the model has started, so differences of it measure how
        // many a step caused.
        const std::int64_t before = model->generation();
        model->setQuery("ap");
        held.waitUntilHeld();
        // apex is appended while "ap" is parked. The first expected publication lacks it, so the
        // parked search keeps reading what it read before the append.
        core::test::appendEntries(*volume->index(), {{"apex", 0}});
        model->runSearch(false);
        EXPECT_EQ(model->generation(), before + 1) << "the typed search is neither cancelled nor followed yet";
        if (c.typesAgain) model->setQuery("ape");
        held.release();
        world.settle(*model);

        ASSERT_EQ(published.size(), c.shown.size());
        for (std::size_t i = 0; i < published.size(); ++i) {
            EXPECT_EQ(rowNames(*published[i]), c.shown[i]) << i;
            EXPECT_EQ(published[i]->resetScroll(), c.reset[i]) << i;
        }
        // Either way exactly two searches started: the typed one plus the deferred refresh, or the
        // typed one plus "ape".
        EXPECT_EQ(model->generation(), before + 2) << "one search more, whichever it is";
    }
}

// refreshSearchIfChanged compares each index with what the last search read. It starts one search
// when entries were appended or a change was counted, and none when nothing moved.
TEST(SearchPipeline, ARefreshOfIndexesAsTheLastSearchReadThemRunsNone) {
    struct Case {
        const char* name;
        std::function<void(core::VolumeIndex&)> change;
        bool searches;
    };
    const Case cases[] = {
        {"nothing changed", [](core::VolumeIndex&) {}, false},
        {"an entry added", [](core::VolumeIndex& index) { core::test::appendEntries(index, {{"apex", 0}}); }, true},
        {"a change counted", [](core::VolumeIndex& index) { index.countChangesForTesting(1, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWorld world;
        const auto model = world.make({"/srv/x"}, false);
        fill(*model->volumes.get()[0], {{"apple"}, {"banana"}});
        model->setQuery("ap");
        world.settle(*model);
        const std::int64_t before = model->generation();
        c.change(*model->volumes.get()[0]->index());
        model->refreshSearchIfChanged();
        world.settle(*model);
        EXPECT_EQ(model->generation() - before, c.searches ? 1 : 0);
    }
}

// A query that fails to parse sets queryError but leaves the last good ResultSet published. The
// next successful query clears the error and replaces the rows.
TEST(SearchPipeline, AParseErrorKeepsTheRowsUntilTheNextSuccess) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    fill(*model->volumes.get()[0], {{"report.pdf", 0, 0, 2048}, {"notes.txt", 0, 0, 10}});
    model->setQuery("report");
    world.settle(*model);
    const auto shown = model->results.get();
    ASSERT_EQ(rowNames(*shown), std::vector<std::string>{"0:report.pdf"});

    std::string expected;
    // The expected message comes from parsing the same text with QueryParser directly, so the test
    // does not hard-code its wording.
    try {
        core::QueryParser::parse("size:huge", {}, core::Calendar::current());
        FAIL() << "the text was meant not to parse";
    } catch (const core::QueryError& error) {
        expected = error.message();
    }
    model->setQuery("size:huge");
    world.settle(*model);
    EXPECT_EQ(model->queryError.get(), expected);
    // Compares pointers: the very same ResultSet object must still be published, not a new equal
    // one.
    EXPECT_EQ(model->results.get(), shown) << "the previous rows stay";

    model->setQuery("size:also-bad");
    world.settle(*model);
    // Only the presence of a message is checked for the second bad value, not its text.
    EXPECT_TRUE(model->queryError.get()) << "a second failure keeps a message";
    model->setQuery("notes");
    world.settle(*model);
    EXPECT_EQ(model->queryError.get(), std::nullopt);
    EXPECT_EQ(rowNames(*model->results.get()), std::vector<std::string>{"0:notes.txt"});
}

// A regular expression that does not compile, half-typed or mistyped, is a query error like a bad
// filter value: its message names the expression, and the rows of the last search stay.
TEST(SearchPipeline, ARegularExpressionThatDoesNotCompileKeepsTheRows) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    fill(*model->volumes.get()[0], {{"report.pdf"}, {"notes.txt"}, {"plan.md"}});
    model->setQuery("regex:^rep");
    world.settle(*model);
    const auto shown = model->results.get();
    ASSERT_EQ(rowNames(*shown), std::vector<std::string>{"0:report.pdf"});

    // Each case pairs a query text with the expression its message must name. For "regex:[" the
    // error must begin "regex: [: ".
    const struct {
        std::string text;
        std::string expression;
    } cases[] = {
        {"regex:(", "("},
        {"regex:[", "["},
        {"regex:a{2", "a{2"},
        {"regex:(?<", "(?<"},
        {"regex:(a|", "(a"},  // "|" outside quotes starts the next group
        {"regex:\"(a|\"", "(a|"},
    };
    for (const auto& c : cases) {
        model->setQuery(c.text);
        world.settle(*model);
        const std::optional<std::string> error = model->queryError.get();
        ASSERT_TRUE(error) << c.text << " gave no error";
        EXPECT_TRUE(error->starts_with("regex: " + c.expression + ": ")) << *error;
        EXPECT_EQ(model->results.get(), shown) << c.text << ": the previous rows stay";
    }
    // Inside quotes the bar belongs to the expression. "(a|n)o" finds "no" in notes.txt and
    // neither "ao" nor "no" in the other two names.
    model->setQuery("regex:\"(a|n)o\"");
    world.settle(*model);
    EXPECT_EQ(model->queryError.get(), std::nullopt);
    EXPECT_EQ(rowNames(*model->results.get()), std::vector<std::string>{"0:notes.txt"});
}

// Unlike a parse error, a content term with no content folders replaces the rows with the shared
// empty ResultSet (compared by pointer) and sets a fixed message. Once folders are chosen, a new
// run clears the message.
TEST(SearchPipeline, AContentTermWithoutContentFoldersShowsTheMessageAndNoRows) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    fill(*model->volumes.get()[0], {{"letter.txt"}});
    model->setQuery("letter");
    world.settle(*model);
    ASSERT_EQ(model->results.get()->rows().size(), 1u);

    model->setQuery("letter content:invoice");
    world.settle(*model);
    EXPECT_EQ(model->queryError.get(),
              "Content search is off: choose folders under Settings → Search inside file contents");
    EXPECT_EQ(model->results.get(), ResultSet::empty());

    world.prefs.setContentFolders({"/srv/x"});
    // The test starts the search itself after changing the preference and only then checks the
    // outcome.
    model->runSearch(false);
    world.settle(*model);
    EXPECT_EQ(model->queryError.get(), std::nullopt) << "with folders chosen the search runs";
    // Only checks that some non-empty result replaced the shared empty one. The rows themselves
    // are not inspected.
    EXPECT_NE(model->results.get(), ResultSet::empty());
}

TEST(SearchPipeline, SettersStartOneSearchOrNone) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    // The third entry sets flags where the others set a size. The expectations below treat it as
    // junk, left out until showJunk is on.
    fill(*model->volumes.get()[0], {{"a.txt", 0, 0, 5}, {"b.mp3", 0, 0, 7}, {"junk", 0, 8}});
    // Returns how many searches a change started, measured after settling so deferred searches are
    // counted too.
    const auto searched = [&](const std::function<void()>& change) {
        const std::int64_t before = model->generation();
        change();
        world.settle(*model);
        return model->generation() - before;
    };

    // With no query and browseAll off, the empty state shows even after a search has produced
    // rows.
    EXPECT_TRUE(model->showsEmptyState());
    EXPECT_EQ(searched([&] { model->runSearch(true); }), 1);
    EXPECT_EQ(rowNames(*model->results.get()), (std::vector<std::string>{"0:a.txt", "0:b.mp3"}))
        << "an empty query still searches (junk left out)";
    EXPECT_TRUE(model->showsEmptyState());

    // Turning on browseAll hides the empty state without searching.
    EXPECT_EQ(searched([&] { model->setBrowseAll(true); }), 0) << "browseAll alone starts no search";
    EXPECT_FALSE(model->showsEmptyState());
    EXPECT_EQ(searched([&] { model->setQuery(""); }), 0) << "the same text starts no search";
    EXPECT_TRUE(model->browseAll.get()) << "and leaves browseAll alone";

    // New text searches once, switches browseAll off and resets the scroll.
    EXPECT_EQ(searched([&] { model->setQuery("a"); }), 1);
    EXPECT_FALSE(model->browseAll.get());
    EXPECT_TRUE(model->results.get()->resetScroll());

    model->setBrowseAll(true);
    // Passing the current filter back still searches, because categories cannot be compared. It
    // also clears browseAll like a new query.
    EXPECT_EQ(searched([&] { model->setFilter(model->filter.get()); }), 1) << "the category has no equality test";
    EXPECT_FALSE(model->browseAll.get());
    EXPECT_TRUE(model->results.get()->resetScroll());

    EXPECT_EQ(searched([&] { model->setSortDesc(true); }), 1);
    EXPECT_FALSE(model->results.get()->resetScroll()) << "a direction change keeps the scroll";

    // showJunk both searches and is persisted under kShowJunkKey. A second model made from the
    // same world reads the value back.
    EXPECT_EQ(searched([&] { model->setShowJunk(true); }), 1);
    EXPECT_TRUE(model->results.get()->resetScroll());
    EXPECT_EQ(world.settings.boolean(AppModel::kShowJunkKey), true);
    model->setQuery("");
    world.settle(*model);
    EXPECT_EQ(model->results.get()->rows().size(), 3u) << "junk shows now";
    EXPECT_TRUE(world.make({"/srv/y"}, false)->showJunk.get()) << "the next model reads it back";
}

// When orders for the key exist, setSort searches once without a build, and the same key keeps the
// scroll. A missing order sets sorting and starts a build, which searches again when done. With
// sizes a=10, c=20, b=30, ascending gives a, c, b.
TEST(SearchPipeline, SetSortKeepsTheScrollForTheSameKeyAndBuildsMissingOrders) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y"}, false);
    fill(*model->volumes.get()[0], {{"b", 0, 0, 30}, {"a", 0, 0, 10}});
    fill(*model->volumes.get()[1], {{"c", 0, 0, 20}});
    const auto index = model->volumes.get()[0]->index();
    // Asking each index for its name permutation builds and caches it, so setSort(name) finds
    // nothing to build.
    for (const auto& volume : model->volumes.get()) volume->index()->permutation(SortKey::name);

    const std::int64_t before = model->generation();
    model->setSort(SortKey::name, true);
    EXPECT_FALSE(model->sorting.get()) << "the name orders exist";
    world.settle(*model);
    EXPECT_EQ(model->generation(), before + 1);
    EXPECT_FALSE(model->results.get()->resetScroll());
    // Name descending across both volumes: c, b, a.
    EXPECT_EQ(rowNames(*model->results.get()), (std::vector<std::string>{"1:c", "0:b", "0:a"}));

    // Precondition: no size order is cached yet, so setSort(size) must build one.
    ASSERT_FALSE(index->cachedPermutation(SortKey::size));
    model->setSort(SortKey::size, false);
    EXPECT_TRUE(model->sorting.get());
    EXPECT_EQ(model->sortKey.get(), SortKey::size);
    EXPECT_FALSE(model->sortDesc.get());
    world.main.waitUntil([&] { return !model->sorting.get(); });
    EXPECT_TRUE(index->cachedPermutation(SortKey::size)) << "the job built it";
    world.settle(*model);
    // Three searches in all: the name sort, the size key at once, and one more when the build
    // finished.
    EXPECT_EQ(model->generation(), before + 3) << "the new key searched once, the finished build once more";
    EXPECT_FALSE(model->results.get()->resetScroll()) << "the build's search keeps the scroll";
    EXPECT_EQ(rowNames(*model->results.get()), (std::vector<std::string>{"0:a", "1:c", "0:b"}));

    // The size order is cached now, so choosing the same key again builds nothing.
    model->setSortKey(SortKey::size);
    EXPECT_FALSE(model->sorting.get()) << "nothing missing, nothing to build";
}

// The first group needs apple, no pear and a .txt name, so "apple pear.txt" drops out; the second
// group finds plum. vols lists all three searched volumes, although cherry's has no hit.
TEST(SearchPipeline, HitVolumesAndHighlightTerms) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y", "/srv/z"}, false);
    fill(*model->volumes.get()[0], {{"apple.txt"}, {"apple pear.txt"}});
    fill(*model->volumes.get()[1], {{"plum"}});
    fill(*model->volumes.get()[2], {{"cherry"}});
    model->setQuery("apple !pear *.txt | plum");
    world.settle(*model);
    const auto& results = *model->results.get();
    EXPECT_EQ(rowNames(results), (std::vector<std::string>{"0:apple.txt", "1:plum"}));
    EXPECT_EQ(results.vols().size(), 3u) << "every searched volume";
    EXPECT_EQ(results.hitVolumes(), 2) << "volumes with hits";
    EXPECT_EQ(results.terms(), (std::vector<std::string>{"apple", "plum"}))
        << "plain name terms only: no negated or wildcard term";
}

// Two volumes with a global order built by the model.
struct TwoWithOrder {
    // world is declared before model because model's initializer calls world.make, and members are
    // initialized in declaration order.
    ModelWorld world;
    std::shared_ptr<AppModel> model = world.make({"/srv/x", "/srv/y"}, false);

    TwoWithOrder() {
        fill(*model->volumes.get()[0], {{"same"}, {"alpha"}});
        fill(*model->volumes.get()[1], {{"same"}, {"beta"}});
        // maintainGlobal starts building the global order. The wait loops the main queue until
        // global() is set, and settle then finishes any search that followed.
        model->maintainGlobal();
        world.main.waitUntil([&] { return model->global() != nullptr; });
        world.settle(*model);
    }
    // Applies a change and settles any search it started. It then counts global merges across one
    // explicit runSearch(false): 1 when the global order served that search, 0 when the comparison
    // merge did.
    std::uint64_t searchWithGlobal(const std::function<void()>& change) {
        change();
        world.settle(*model);
        const std::uint64_t before = model->globalMergesForTesting();
        model->runSearch(false);
        world.settle(*model);
        return model->globalMergesForTesting() - before;
    }
};

// Ascending uses name, then volume position: alpha(0), beta(1), same(0), same(1). The global
// order's descending walk is that list reversed, so same(1) comes before same(0).
TEST(SearchPipeline, TheGlobalOrderServesExactlyTheVolumesItWasBuiltOver) {
    TwoWithOrder t;
    EXPECT_EQ(t.searchWithGlobal([] {}), 1u);
    EXPECT_EQ(rowNames(*t.model->results.get()), (std::vector<std::string>{"0:alpha", "1:beta", "0:same", "1:same"}));
    EXPECT_EQ(t.searchWithGlobal([&] { t.model->setSortDesc(true); }), 1u);
    EXPECT_EQ(rowNames(*t.model->results.get()), (std::vector<std::string>{"1:same", "0:same", "1:beta", "0:alpha"}))
        << "descending is ascending read backwards";

    // With a volume hidden, the searched set no longer equals the set the order was built over, so
    // no merge. Unhiding restores its use.
    EXPECT_EQ(t.searchWithGlobal([&] { t.world.prefs.setHiddenVolumes({"/srv/y"}); }), 0u) << "one volume hidden";
    EXPECT_EQ(t.searchWithGlobal([&] { t.world.prefs.setHiddenVolumes({}); }), 1u);

    // A scanning volume also keeps the global order out. The comparison merge then orders the
    // descending result with same(0) before same(1).
    t.model->volumes.get()[1]->scanning.set(true);
    EXPECT_EQ(t.searchWithGlobal([] {}), 0u) << "one volume scanning";
    EXPECT_EQ(rowNames(*t.model->results.get()), (std::vector<std::string>{"0:same", "1:same", "1:beta", "0:alpha"}))
        << "the comparison merge: an equal name goes to the lower position in both directions";
    t.model->volumes.get()[1]->scanning.set(false);

    // The global order serves only the name key here, so a size sort merges without it. The wait
    // lets the size build end before the next step.
    EXPECT_EQ(t.searchWithGlobal([&] { t.model->setSort(SortKey::size, false); }), 0u) << "another key";
    t.world.main.waitUntil([&] { return !t.model->sorting.get(); });

    // Hiding every volume still publishes a new ResultSet, distinct from the shared empty one,
    // with no volumes and no rows.
    t.world.prefs.setHiddenVolumes({"/srv/x", "/srv/y"});
    t.world.settle(*t.model);
    EXPECT_TRUE(t.model->results.get()->vols().empty()) << "every volume hidden: no volumes";
    EXPECT_TRUE(t.model->results.get()->rows().empty()) << "and no rows";
    EXPECT_NE(t.model->results.get(), ResultSet::empty()) << "still a published result";
}

// Names "n<k>" in a scrambled entry order: k runs over 0..count-1 once.
std::vector<IndexEntry> scrambled(std::uint32_t count, std::uint32_t stride) {
    std::vector<IndexEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%07u", (i * stride) % count);
        entries.push_back({name, 0, 0, i % 977});
    }
    return entries;
}

// 350,000 hits over two volumes that share names n0000000 to n0149999. A name merge would
// interleave them, but the rows must be all 200,000 of the first volume, then all 150,000 of the
// second, each block ascending by name.
TEST(SearchPipeline, ManyNameHitsComeAsNameOrderedBlocksInVolumeOrder) {
    ModelWorld world;
    const auto model = world.make({"/srv/a", "/srv/b"}, false);
    fill(*model->volumes.get()[0], scrambled(200'000, 7919));
    fill(*model->volumes.get()[1], scrambled(150'000, 7919));
    model->setQuery("n");
    world.settle(*model);
    const auto& rows = model->results.get()->rows();
    ASSERT_EQ(rows.size(), 350'000u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t want = i < 200'000 ? 0 : 1;
        ASSERT_EQ(rowPosition(rows[i]), want) << "row " << i << ": the first volume's block first, not interleaved";
        // Names are compared only within a block, so the check skips row 200,000, where the second
        // volume starts.
        if (i > 0 && rowPosition(rows[i - 1]) == want) {
            const auto& index = *model->results.get()->vols()[want]->index();
            ASSERT_LT(index.name(rowEntry(rows[i - 1])), index.name(rowEntry(rows[i]))) << "row " << i;
        }
    }
}

// A search superseded once its rows were made gives their memory to the searches after it (the
// next may be waiting for a list that size), as a replaced result does, instead of freeing it.
// Both shapes of rows: row keys of two volumes, and one volume's list of hits shown as it is.
TEST(SearchPipeline, ASupersededSearchGivesItsRowsToTheNextOne) {
    // The tests use the process-wide pools: one for row keys, one for uint32 hit lists.
    auto& keyPool = core::VectorPool<RowKey>::shared();
    auto& hitPool = core::VectorPool<std::uint32_t>::shared();
    const struct {
        std::vector<std::string> roots;
        std::size_t keyBytes;  // at least, in each pool afterwards
        std::size_t hitBytes;
    } cases[] = {
        {{"/srv/x", "/srv/y"}, 2 * 200'000 * sizeof(RowKey), 0},
        {{"/srv/x"}, 0, 400'000 * sizeof(std::uint32_t)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roots.size());
        ModelWorld world;
        const auto model = world.make(c.roots, false);
        for (std::size_t v = 0; v < c.roots.size(); ++v)
            fill(*model->volumes.get()[v], scrambled(400'000 / c.roots.size(), 7919));
        world.settle(*model);
        // Emptying both pools after setup means keptBytes below counts only what the superseded
        // search gave back.
        keyPool.drop();
        hitPool.drop();
        model->setQuery("n");
        model->queue().sync([] {});  // its rows are made and their publication queued
        // A query with no hits. The large "n" result is superseded before publishing, and its
        // memory must land in the pool that matches its shape.
        model->setQuery("no such name");
        world.settle(*model);
        EXPECT_TRUE(model->results.get()->rows().empty());
        EXPECT_GE(keyPool.keptBytes(), c.keyBytes) << "the superseded search's rows were let go";
        EXPECT_GE(hitPool.keptBytes(), c.hitBytes) << "the superseded search's rows were let go";
    }
}

// A volume whose order for the key is still being built, with more hits than may be sorted
// directly: its hits stay in entry order and the result joins the volumes in order, even
// descending.
TEST(SearchPipeline, AVolumeTooLargeToSortDirectlyMakesTheResultAJoin) {
    // The first volume has 300,001 entries, one more than may be sorted directly. Its size build
    // is held, so while sorting it cannot be ordered by size.
    ModelWorld world;
    const auto model = world.make({"/srv/a", "/srv/b"}, false);
    fill(*model->volumes.get()[0], scrambled(300'001, 7919));
    fill(*model->volumes.get()[1], {{"n big", 0, 0, 900}, {"n small", 0, 0, 1}});
    Gate build;
    // Holds only the build event, so sorting stays true while the query runs.
    model->volumes.get()[0]->index()->setBuildHookForTesting([&](SortKey, core::VolumeIndex::BuildEvent event) {
        if (event == core::VolumeIndex::BuildEvent::build) build.hold();
    });
    model->setSort(SortKey::size, true);
    build.waitUntilHeld();
    EXPECT_TRUE(model->sorting.get());
    model->setQuery("n");
    world.settle(*model);
    const auto& rows = model->results.get()->rows();
    ASSERT_EQ(rows.size(), 300'003u);
    for (std::uint32_t i = 0; i < 300'001; ++i)
        ASSERT_EQ(rows[i], rowKey(0, i + 1)) << "the unordered volume first, in entry order, not reversed";
    // The second volume is small enough to sort: n big (900) is entry 1, then n small (1), entry
    // 2.
    EXPECT_EQ(rows[300'001], rowKey(1, 1)) << "then the other volume in its own order (size, descending)";
    EXPECT_EQ(rows[300'002], rowKey(1, 2));

    build.release();
    world.main.waitUntil([&] { return !model->sorting.get(); });
    world.settle(*model);
    const auto& merged = *model->results.get();
    // Reads a row's size through the volume at its position in the merged result.
    const auto sizeOf = [&](RowKey row) { return merged.vols()[rowPosition(row)]->index()->size(rowEntry(row)); };
    ASSERT_EQ(merged.rows().size(), 300'003u);
    // After the build, sizes must be non-increasing over all 300,003 rows.
    EXPECT_TRUE(std::is_sorted(merged.rows().begin(), merged.rows().end(), [&](RowKey a, RowKey b) {
        return sizeOf(a) > sizeOf(b);
    })) << "once the order is built, the volumes are merged by size";
}

// The oracle: random volumes with fold-equal names within and across them, random queries, every
// key and direction, with and without the global order; the rows must be the hits in the order
// the keys define: (value, volume position, entry) ascending. Descending, the global order's walk
// is that order exactly reversed, while the comparison merge gives equal values to the lower
// position first and, within a volume, reverses its ascending order. For the path order, the
// volumes in turn (last first descending), each in tree order.
struct OracleVolume {
    std::vector<IndexEntry> entries;  // without the root
};

// Makes 5 to 34 entries. Names pair stems that differ only in case or accent with extensions that
// do the same, so fold-equal names occur. Sizes take 0, 100, 200 or 300 and mtimes 1000 to 1002,
// so ties are common.
OracleVolume oracleVolume(std::mt19937& rng) {
    static const std::vector<std::string> stems = {"a", "A", "ab", "Ab", "b", "ba", "É", "e", "abc"};
    static const std::vector<std::string> exts = {"", ".txt", ".TXT", ".mp3"};
    OracleVolume volume;
    const std::size_t count = 5 + rng() % 30;
    for (std::size_t i = 0; i < count; ++i) {
        IndexEntry e;
        e.name = stems[rng() % stems.size()] + exts[rng() % exts.size()];
        // Parents: the root (0) or an earlier folder.
        e.parent = 0;
        // A candidate k points at entry k, stored at entries[k - 1] because entry 0 is the root.
        // Only an earlier folder is accepted as a parent; otherwise the entry stays under the
        // root.
        if (i > 0 && rng() % 3 == 0) {
            const std::uint32_t candidate = 1 + rng() % i;
            if (volume.entries[candidate - 1].flags & FIDX_FOLDER) e.parent = candidate;
        }
        // The folder flag is set after the parent choice, so an entry is never its own parent.
        e.flags = rng() % 4 == 0 ? FIDX_FOLDER : 0;
        e.size = rng() % 4 * 100;
        e.mtime = 1'000 + rng() % 3;
        volume.entries.push_back(e);
    }
    // Appending wants the children of one parent after their parent: keep only parents that come
    // earlier, which the choice above guarantees.
    return volume;
}

// A query of one or two groups of name terms, some negated, with an optional extension filter.
struct OracleQuery {
    std::string text;
    std::vector<std::vector<std::pair<std::string, bool>>> groups;  // (term, negated)
};

// Zero to two groups joined by " | ", each one or two terms. Only a second term may be negated, so
// every group has a positive term first; "ab !e | b" is a possible text.
OracleQuery randomQuery(std::mt19937& rng) {
    static const std::vector<std::string> words = {"a", "b", "ab", "e", "ba", "c"};
    OracleQuery q;
    const std::size_t groups = rng() % 3;  // 0: the empty query
    for (std::size_t g = 0; g < groups; ++g) {
        if (g > 0) q.text += " | ";
        std::vector<std::pair<std::string, bool>> group;
        const std::size_t terms = 1 + rng() % 2;
        for (std::size_t t = 0; t < terms; ++t) {
            const bool neg = t > 0 && rng() % 2 == 0;
            const std::string word = words[rng() % words.size()];
            q.text += (t > 0 ? " " : "") + std::string(neg ? "!" : "") + word;
            group.emplace_back(word, neg);
        }
        q.groups.push_back(group);
    }
    return q;
}

// The oracle's match rule: with onlyText the extension must be "txt". An empty query matches
// everything. A group matches when every term's fold is found in the name's fold, or, for a
// negated term, is not found. The query matches when any group does.
bool matches(const core::VolumeIndex& index, std::uint32_t e, const OracleQuery& q, bool onlyText) {
    const std::string fold = core::VolumeIndex::fold(index.name(e));
    if (onlyText) {
        const std::string ext = index.ext(e);
        if (ext != "txt") return false;
    }
    if (q.groups.empty()) return true;
    for (const auto& group : q.groups) {
        bool all = true;
        for (const auto& [word, neg] : group)
            all = all && ((fold.find(core::VolumeIndex::fold(word)) != std::string::npos) != neg);
        if (all) return true;
    }
    return false;
}

using Rank = std::tuple<std::string, std::uint64_t>;

// The brute-force rows of a search over the volumes.
std::vector<RowKey> expectedRows(const ResultSet::Volumes& vols, const OracleQuery& q, bool onlyText, SortKey key,
                                 bool desc, bool viaGlobal) {
    // Collects every matching entry of every volume, skipping entry 0, the root, in (volume,
    // entry) order.
    std::vector<RowKey> rows;
    for (std::uint32_t v = 0; v < vols.size(); ++v) {
        const auto& index = *vols[v]->index();
        for (std::uint32_t e = 1; e < index.count(); ++e)
            if (matches(index, e, q, onlyText)) rows.push_back(rowKey(v, e));
    }
    const auto value = [&](RowKey row) -> Rank {
        const auto& index = *vols[rowPosition(row)]->index();
        const std::uint32_t e = rowEntry(row);
        switch (key) {
            case SortKey::name:
                return {foldOf(index, e), 0};
            case SortKey::size:
                return {"", index.size(e)};
            case SortKey::date:
                return {"", index.mtime(e)};
            case SortKey::created:
                return {"", index.ctime(e)};
            case SortKey::path:
                break;
        }
        return {"", 0};
    };
    if (key == SortKey::path) {
        // Tree order: the chains of (folded name, entry) from the root, an ancestor first.
        const auto chain = [&](RowKey row) {
            const auto& index = *vols[rowPosition(row)]->index();
            std::vector<std::pair<std::string, std::uint32_t>> links;
            for (std::optional<std::uint32_t> e = rowEntry(row); e; e = index.parent(*e))
                links.emplace_back(foldOf(index, *e), *e);
            std::reverse(links.begin(), links.end());
            return links;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](RowKey a, RowKey b) {
            if (rowPosition(a) != rowPosition(b)) return rowPosition(a) < rowPosition(b);
            return chain(a) < chain(b);
        });
        // Reversing the whole list and then stable-sorting by descending position puts volumes
        // last first while keeping each volume's reversed tree order.
        if (desc) {
            // Whole volumes last to first, each in reverse tree order.
            std::reverse(rows.begin(), rows.end());
            std::stable_sort(rows.begin(), rows.end(),
                             [](RowKey a, RowKey b) { return rowPosition(a) > rowPosition(b); });
        }
        return rows;
    }
    // Ties on the value fall back to the row key, giving position then entry, so the ascending
    // order is total.
    std::sort(rows.begin(), rows.end(), [&](RowKey a, RowKey b) {
        const Rank va = value(a), vb = value(b);
        return va != vb ? va < vb : a < b;  // then position, then entry: the row key
    });
    if (!desc) return rows;
    // When the global order served the search, descending is the exact reverse of ascending.
    if (viaGlobal) {
        std::reverse(rows.begin(), rows.end());
        return rows;
    }
    // The comparison merge descending: value down, equal values to the lower position first, and
    // within a volume entries in reverse.
    std::sort(rows.begin(), rows.end(), [&](RowKey a, RowKey b) {
        const Rank va = value(a), vb = value(b);
        if (va != vb) return va > vb;
        if (rowPosition(a) != rowPosition(b)) return rowPosition(a) < rowPosition(b);
        return rowEntry(a) > rowEntry(b);
    });
    return rows;
}

// Three seeds, three random volumes each. Queries, filters, every key and both directions run
// first without the global order and then with it. Each published row list must equal expectedRows
// for the path that actually served it, detected by the merge counter.
TEST(SearchPipeline, PublishedRowsMatchABruteForceOrder) {
    // A category matching *.txt, which the oracle models as onlyText.
    const Category docs{"docs", "", "doc", "*.txt"};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        ModelWorld world;
        const auto model = world.make({"/srv/one", "/srv/two", "/srv/three"}, false);
        for (const auto& volume : model->volumes.get()) fill(*volume, oracleVolume(rng).entries);
        std::uint64_t globalUses = 0;
        // The false pass runs first, so the global order does not exist yet. Its use count must
        // stay zero there.
        for (const bool withGlobal : {false, true}) {
            if (withGlobal) {
                model->maintainGlobal();
                world.main.waitUntil([&] { return !model->globalBuilding(); });
                ASSERT_NE(model->global(), nullptr);
            }
            for (int n = 0; n < 8; ++n) {
                const OracleQuery q = randomQuery(rng);
                const bool onlyText = rng() % 4 == 0;
                // The filter and query are set once per random query. The key loop below then
                // re-sorts the same hits.
                model->setFilter(onlyText ? docs : Category::all());
                model->setQuery(q.text);
                for (const SortKey key : core::allSortKeys) {
                    for (const bool desc : {false, true}) {
                        // With the global order only the name key is tested, the key it serves.
                        if (withGlobal && key != SortKey::name) continue;
                        model->setSort(key, desc);
                        // Waits out any order build the new key started, so the measured search
                        // runs on finished orders.
                        world.main.waitUntil([&] { return !model->sorting.get(); });
                        world.settle(*model);
                        const std::uint64_t merges = model->globalMergesForTesting();
                        model->runSearch(false);
                        world.settle(*model);
                        // A rise in the merge counter means this search used the global order,
                        // which selects the oracle's descending rule.
                        const bool viaGlobal = model->globalMergesForTesting() > merges;
                        globalUses += viaGlobal;
                        const auto& results = *model->results.get();
                        EXPECT_EQ(results.rows(), expectedRows(results.vols(), q, onlyText, key, desc, viaGlobal))
                            << "seed " << seed << ", query \"" << q.text << "\"" << (onlyText ? " in docs" : "") << ", "
                            << core::rawValue(key) << (desc ? " descending" : " ascending")
                            << (withGlobal ? ", global order" : "");
                    }
                }
            }
            if (!withGlobal) {
                EXPECT_EQ(globalUses, 0u) << "seed " << seed;
            }
        }
        // Across the global pass at least one search must have been served by the global order, or
        // that path would go untested.
        EXPECT_GT(globalUses, 0u) << "seed " << seed << ": the global order served some of the searches";
    }
}

}  // namespace
}  // namespace quorvanta::app::test
