// DupModel over small trees scanned into real indexes, with the real duplicate finder. The main
// queue is drained by the test; the save dialog and the alert are scripted.
#include "QuorvantaApp/model/reports/DupModel.h"

#include "QuorvantaCore/lang/Tr.h"
#include "audio/dupes/DupExport.h"
#include "audio/dupes/Fingerprint.h"
#include "tests/QuorvantaApp/model/reports/ReportFixtures.h"
#include "tests/support/CsvReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using namespace test;
using audio::DupGroup;
using audio::DupMember;
using audio::DupStage;
using StageState = DupModel::StageState;
using Stages = std::map<DupStage, StageState>;

// Passed to the save dialog as its message for both CSV and M3U exports;
// TheDialogGetsNameFilterMessageAndTitle compares it field by field.
const std::string kExportMessage = "The export only writes a list. Quorvanta deletes and moves nothing.";
// The alert's main text whenever an export is refused or cannot be written, including when the
// folder does not exist.
const std::string kRefusedMessage = "Export not possible";
// The alert's informative text for a path under an external-drive folder or a name that ends in
// neither .csv nor .m3u.
const std::string kRefusedInformative =
    "Lists are only written as .csv/.m3u and never to external drives (/media, /run/media, /mnt). Choose a folder "
    "on the internal volume.";

// `pairs` pairs of identical files, "<folder>/a/<i>.mp3" and "<folder>/b/<i>.mp3", each pair of
// its own size from `size` up.
void twins(const Trees& t, const std::string& folder, int pairs, std::size_t size = 2000) {
    // Each pair gets size + i bytes, so no two pairs share a size and each pair forms its own
    // group; pairs = 3 with the default gives sizes 2000, 2001 and 2002.
    for (int i = 0; i < pairs; ++i) {
        const std::string name = std::to_string(i) + ".mp3";
        // Files count as twins here only when both the size and the third argument match;
        // RunWithoutTwins has two 2001-byte files that differ only in the third argument and finds
        // no group.
        t.file(folder + "/a/" + name, size + i, 100 + i);
        t.file(folder + "/b/" + name, size + i, 100 + i);
    }
}

// A pair and a triple of identical files, and a file without a twin.
void pairAndTriple(const Trees& t, const std::string& folder) {
    // Yields two groups with a surplus of 1 + 2 = 3 files; single.mp3 has no twin and is in
    // neither group nor any export.
    t.file(folder + "/pair/1.mp3", 3000, 1);
    t.file(folder + "/pair/2.mp3", 3000, 1);
    t.file(folder + "/triple/1.flac", 5000, 2);
    t.file(folder + "/triple/2.flac", 5000, 2);
    t.file(folder + "/triple/3.flac", 5000, 2);
    t.file(folder + "/single.mp3", 4000, 3);
}

// A model over its own main queue; the queue outlives the model. Runs cover the first three
// stages only, unless a test ticks more.
struct Bench {
    // An empty tick set leaves only the first three stages, which the finder always runs; a fresh
    // model would also tick sameSong.
    explicit Bench(std::vector<std::string> externalFolders = defaultExternalFolders())
        : model(std::make_unique<DupModel>(main, std::move(externalFolders))) {
        model->enabled.set({});
    }

    // Ticks `volumes` and runs to the end.
    void run(const DupModel::Volumes& volumes) {
        // Every volume handed in is ticked first, because start searches only ticked volumes. If
        // the ASSERT fails, it returns from run only, and the calling test goes on.
        std::set<std::string> ids;
        for (const auto& v : volumes) ids.insert(v->id());
        model->volumeIDs.set(ids);
        model->start(volumes);
        ASSERT_TRUE(model->running.get()) << "the run did not start";
        // The run's reports and its end arrive as posts on this queue, so the model changes only
        // while the test drains it.
        main.drainUntil([&] { return !model->running.get(); });
    }

    // Declared before model, so it is built first and destroyed last; the model's posts always
    // have a queue to land on.
    TestMainQueue main;
    std::unique_ptr<DupModel> model;
};

// Counts the model's change announcements while it lives.
struct ChangeCount {
    // Counts every objectWillChange announcement made after construction; tests create it right
    // before the call they check, so earlier setup is not counted.
    explicit ChangeCount(DupModel& model) : connection(model.objectWillChange.connect([this] { ++count; })) {}
    int count = 0;
    core::Connection connection;
};

// Flattens members group by group in order, so a group list can be compared by paths alone.
std::vector<std::string> memberPaths(const std::vector<DupGroup>& groups) {
    std::vector<std::string> paths;
    for (const auto& g : groups)
        for (const auto& m : g.members) paths.push_back(m.path);
    return paths;
}

// A fresh model has no finder and no searched volumes, and it ticks sameSong but not fingerprint
// by default.
TEST(DupModelStates, FreshModel) {
    TestMainQueue main;
    const DupModel model(main);
    EXPECT_TRUE(model.stages->empty());
    EXPECT_EQ(model.enabled.get(),
              (std::set<DupStage>{DupStage::size, DupStage::quickHash, DupStage::fullHash, DupStage::sameSong}));
    EXPECT_FALSE(model.running.get());
    EXPECT_TRUE(model.groups->empty());
    EXPECT_TRUE(model.volumeIDs->empty());
    EXPECT_EQ(model.message.get(), "");
    EXPECT_TRUE(model.searched().empty());
    EXPECT_EQ(model.finder(), nullptr);
    EXPECT_EQ(model.fpcalc(), audio::fpcalcPath());
    EXPECT_EQ(model.surplusFiles(), 0);
}

// One run from start to groups: the stage records appear as the queue is drained, each replacing
// the stage's last one, while the run shows no groups and no message.
TEST(DupModelStates, RunWithTwins) {
    // The end messages are compared as English text.
    LanguageScope english;
    Trees t;
    twins(t, "v", 35);  // 70 candidates: the quick hash reports at 64 and at 70
    const auto volume = t.volume("v", "V");
    Bench b;
    b.model->volumeIDs.set({volume->id()});

    // A snapshot of what the model showed when each stages update arrived, taken inside the
    // observer.
    struct Seen {
        bool running;
        std::size_t groups;
        std::string message;
        Stages stages;
    };
    std::vector<Seen> seen;
    // The observer fires on every assignment to stages, including the clearing done by start.
    const auto connection = b.model->stages.observe([&](const Stages& next) {
        seen.push_back({b.model->running.get(), b.model->groups->size(), b.model->message.get(), next});
    });

    // start already sets running, clears stages and creates the finder before any post is drained.
    b.model->start({volume});
    EXPECT_TRUE(b.model->running.get());
    EXPECT_TRUE(b.model->stages->empty());
    EXPECT_EQ(b.model->searched(), DupModel::Volumes{volume});
    ASSERT_NE(b.model->finder(), nullptr);
    const auto finder = b.model->finder();

    b.main.drainUntil([&] { return !b.model->running.get(); });

    // The clearing at start, then one record per report.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_TRUE(seen.front().stages.empty());
    std::vector<DupStage> order;
    bool sawUnfinished = false;
    for (const auto& s : seen) {
        // Groups and the message are published only after the last stage record, so every record
        // must see running with no groups and no message.
        EXPECT_TRUE(s.running && s.groups == 0 && s.message.empty()) << "a record arrived outside the running state";
        for (const auto& [stage, record] : s.stages) {
            // finished must follow done == total exactly; a 0-of-0 stage is finished as well,
            // which EmptyStageIsFinished relies on.
            EXPECT_EQ(record.finished, record.done == record.total) << audio::rawValue(stage);
            // Records the stages in the order each first appears, whatever later records replace
            // them.
            if (std::find(order.begin(), order.end(), stage) == order.end()) order.push_back(stage);
        }
        const auto quick = s.stages.find(DupStage::quickHash);
        // The intermediate quick-hash record, 64 of 70 and not finished, must have been published
        // rather than overwritten unseen.
        if (quick != s.stages.end() && quick->second == StageState{64, 70, 35, false}) sawUnfinished = true;
    }
    // fullHash still reports, although it ends at 0 of 0 below.
    EXPECT_EQ(order, (std::vector<DupStage>{DupStage::size, DupStage::quickHash, DupStage::fullHash}));
    EXPECT_TRUE(sawUnfinished) << "the quick hash's report at 64 of 70 is missing";

    // The full hash shows 0 of 0 because these files of about 2000 bytes are read whole by the
    // quick hash. ModelDestroyedDuringARun uses larger files so that the full hash has work.
    EXPECT_EQ(b.model->stages.get(), (Stages{{DupStage::size, {70, 70, 35, true}},
                                             {DupStage::quickHash, {70, 70, 35, true}},
                                             {DupStage::fullHash, {0, 0, 35, true}}}));
    EXPECT_FALSE(b.model->running.get());
    // 35 pairs give 35 groups, and each pair has one surplus file, so surplusFiles is 35.
    EXPECT_EQ(b.model->groups->size(), 35u);
    EXPECT_EQ(b.model->message.get(), "");
    EXPECT_EQ(b.model->surplusFiles(), 35);
    EXPECT_EQ(b.model->finder(), finder) << "the finder stays after its run";
}

// one.mp3 is alone at 2000 bytes. two and three share 2001 bytes but differ in content, so they
// pass the size stage and are split by hashing.
TEST(DupModelStates, RunWithoutTwins) {
    LanguageScope english;
    Trees t;
    t.file("v/one.mp3", 2000, 1);
    t.file("v/two.mp3", 2001, 1);
    t.file("v/three.mp3", 2001, 2);
    const auto volume = t.volume("v", "V");
    Bench b;
    b.run({volume});
    EXPECT_TRUE(b.model->groups->empty());
    EXPECT_EQ(b.model->message.get(), "No duplicates found.");
    // All three files are counted in the size stage's 3 of 3, including the one whose size is
    // unique.
    EXPECT_EQ(b.model->stages->at(DupStage::size), (StageState{3, 3, 1, true}));
}

// The finder gets the default options with the first three stages joined with the ticked ones.
TEST(DupModelStates, FinderOptions) {
    struct Case {
        std::set<DupStage> ticked;
        std::set<DupStage> run;
    };
    // The first three stages are always run; the ticked set is joined onto them, so ticking size
    // adds nothing.
    const std::set<DupStage> first{DupStage::size, DupStage::quickHash, DupStage::fullHash};
    const Case cases[] = {
        {{}, first},
        {{DupStage::sameSong}, {DupStage::size, DupStage::quickHash, DupStage::fullHash, DupStage::sameSong}},
        {{DupStage::fingerprint, DupStage::size},
         {DupStage::size, DupStage::quickHash, DupStage::fullHash, DupStage::fingerprint}},
    };
    Trees t;
    twins(t, "v", 1);
    const auto volume = t.volume("v", "V");
    // Value-initialized defaults, used to check that the model changes only the stage set.
    const audio::DuplicateFinder::Options defaults;
    for (const auto& c : cases) {
        Bench b;
        b.model->enabled.set(c.ticked);
        b.run({volume});
        const auto& options = b.model->finder()->options();
        EXPECT_EQ(options.stages, c.run);
        EXPECT_EQ(options.extensions, defaults.extensions);
        EXPECT_EQ(options.minSize, defaults.minSize);
        EXPECT_EQ(options.threads, defaults.threads);
        EXPECT_EQ(options.durationToleranceMs, defaults.durationToleranceMs);
        // The union goes into the finder's options only, while enabled keeps exactly what was
        // ticked.
        EXPECT_EQ(b.model->enabled.get(), c.ticked) << "the ticked stages are the user's, never changed";
    }
}

// The volumes that qualify, in the given order: ticked, not scanning, not offline.
TEST(DupModelEdges, QualifyingVolumes) {
    Trees t;
    // Every volume gets the same pair, 2000 bytes with third argument 100, so all the searched
    // files are identical.
    for (const std::string v : {"a", "b", "c", "d", "e"}) twins(t, v, 1);
    const auto a = t.volume("a", "A");
    const auto b = t.volume("b", "B", VolumeKind::scanning);
    const auto c = t.volume("c", "C", VolumeKind::offline);
    const auto d = t.volume("d", "D");
    const auto e = t.volume("e", "E");  // not ticked
    Bench bench;
    bench.model->volumeIDs.set({a->id(), b->id(), c->id(), d->id()});
    // The volumes are given in the order d, e, c, b, a. e is unticked, c is offline and b is
    // scanning, so only d and a remain, kept in the given order.
    bench.model->start({d, e, c, b, a});
    bench.main.drainUntil([&] { return !bench.model->running.get(); });
    EXPECT_EQ(bench.model->searched(), (DupModel::Volumes{d, a}));
    EXPECT_EQ(bench.model->finder()->volumes(),
              (std::vector<std::shared_ptr<core::VolumeIndex>>{d->index(), a->index()}));
    // Every twin has one content: one group, whose members' positions follow `searched`.
    ASSERT_EQ(bench.model->groups->size(), 1u);
    EXPECT_EQ(bench.model->groups->front().members.size(), 4u);
    // m.vol indexes searched, so each member's path must start with the root of the volume it
    // names.
    for (const auto& m : bench.model->groups->front().members)
        EXPECT_EQ(m.path.rfind(bench.model->searched()[m.vol]->root(), 0), 0u) << m.path;
}

// The model's state after a run that found groups, or after one that found none.
enum class Earlier { groups, message };

// Leaves the model either with 2 groups or with the no-duplicates message, and hands back the
// volume it searched through `volume`.
void runEarlier(Bench& b, Trees& t, Earlier earlier, std::shared_ptr<VolumeState>& volume) {
    if (earlier == Earlier::groups)
        twins(t, "earlier", 2);
    else
        t.file("earlier/lonely.mp3", 2000, 9);
    volume = t.volume("earlier", "Earlier");
    b.run({volume});
}

TEST(DupModelEdges, StartWithoutQualifyingVolumeChangesNothing) {
    LanguageScope english;
    struct Case {
        const char* what;
        std::function<std::set<std::string>(const DupModel::Volumes&)> ticked;
    };
    // The list handed to start: [earlier volume, scanning, offline, plain].
    const Case cases[] = {
        {"every ticked volume scanning", [](const auto& v) { return std::set{v[1]->id()}; }},
        {"every ticked volume offline", [](const auto& v) { return std::set{v[2]->id()}; }},
        {"ticked ones scanning or offline",
         [](const auto& v) {
             return std::set{v[1]->id(), v[2]->id()};
         }},
        {"nothing ticked", [](const auto&) { return std::set<std::string>{}; }},
        {"ticked ones not in the list", [](const auto&) { return std::set<std::string>{"/nowhere"}; }},
    };
    // Five tick sets times two earlier states give ten runs, each on fresh trees and a fresh
    // model.
    for (const auto& c : cases) {
        for (const Earlier earlier : {Earlier::groups, Earlier::message}) {
            SCOPED_TRACE(std::string(c.what) + (earlier == Earlier::groups ? ", after groups" : ", after a message"));
            Trees t;
            Bench b;
            std::shared_ptr<VolumeState> first;
            runEarlier(b, t, earlier, first);
            twins(t, "s", 1);
            twins(t, "o", 1);
            twins(t, "p", 1);
            const DupModel::Volumes list{first, t.volume("s", "S", VolumeKind::scanning),
                                         t.volume("o", "O", VolumeKind::offline), t.volume("p", "P")};
            // Set before ChangeCount exists, so the announcement this assignment makes is not
            // counted.
            b.model->volumeIDs.set(c.ticked(list));

            // Copies of the earlier run's visible state, compared after the refused start.
            const auto groups = b.model->groups.get();
            const auto message = b.model->message.get();
            const auto stages = b.model->stages.get();
            const auto finder = b.model->finder();
            ChangeCount changes(*b.model);
            b.model->start(list);
            // A start that finds no qualifying volume announces nothing and stays entirely silent.
            EXPECT_EQ(changes.count, 0);
            EXPECT_FALSE(b.model->running.get());
            EXPECT_EQ(memberPaths(b.model->groups.get()), memberPaths(groups));
            EXPECT_EQ(b.model->message.get(), message);
            EXPECT_EQ(b.model->stages.get(), stages);
            EXPECT_EQ(b.model->finder(), finder);
            // searched still names the earlier run's volume, so displayPath for the old groups
            // keeps working.
            EXPECT_EQ(b.model->searched(), DupModel::Volumes{first});
            // drain returns how many posts it ran; 0 proves start queued nothing.
            EXPECT_EQ(b.main.drain(), 0u);
        }
    }
}

TEST(DupModelEdges, StartDuringARunChangesNothing) {
    Trees t;
    twins(t, "v", 2);
    twins(t, "w", 2);
    const auto v = t.volume("v", "V");
    const auto w = t.volume("w", "W");
    Bench b;
    b.model->volumeIDs.set({v->id(), w->id()});
    // With the gate closed, the worker's first post is held; waitForHeldPost returns once it is,
    // so the run is surely in progress.
    b.main.closeGate();
    b.model->start({v});
    b.main.waitForHeldPost();
    const auto finder = b.model->finder();
    {
        ChangeCount changes(*b.model);
        // A second start while running is ignored: no announcement, the same finder and the same
        // searched volumes.
        b.model->start({w});
        EXPECT_EQ(changes.count, 0);
    }
    EXPECT_EQ(b.model->finder(), finder);
    EXPECT_EQ(b.model->searched(), DupModel::Volumes{v});
    b.main.openGate();
    b.main.drainUntil([&] { return !b.model->running.get(); });
    // The gate is opened so that the first run, over v only, can finish.
    EXPECT_EQ(b.model->groups->size(), 2u);
}

// The worker is held at its first report (the size stage's) while the finder is cancelled: the
// hash stages never end, so no group is proven, and the message says the run was cut short.
TEST(DupModelEdges, CancelledRightAfterStart) {
    LanguageScope english;
    Trees t;
    twins(t, "v", 3);
    const auto volume = t.volume("v", "V");
    {
        // A control run on the same tree proves the tree has 3 groups, so an empty result below
        // comes from the cancel.
        Bench uncancelled;
        uncancelled.run({volume});
        ASSERT_EQ(uncancelled.model->groups->size(), 3u) << "the tree needs twins for this test to mean anything";
    }
    Bench b;
    b.model->volumeIDs.set({volume->id()});
    b.main.closeGate();
    b.model->start({volume});
    b.main.waitForHeldPost();
    // Cancelled while the size stage's report is still held, before any hash stage reports.
    b.model->finder()->cancel();
    b.main.openGate();
    b.main.drainUntil([&] { return !b.model->running.get(); });
    EXPECT_TRUE(b.model->groups->empty());
    EXPECT_EQ(b.model->message.get(), "Cancelled — partial result.");
    // Only the size record survives; the hash stages never post a record, not even a 0-of-0 one.
    EXPECT_EQ(b.model->stages.get(), (Stages{{DupStage::size, {6, 6, 3, true}}}));
}

// No candidate at all: every stage reports 0 of 0, which counts as finished.
TEST(DupModelEdges, EmptyStageIsFinished) {
    LanguageScope english;
    Trees t;
    // Neither the .txt pair nor the 100-byte mp3 becomes a candidate, so every stage's total is 0.
    t.file("v/notes.txt", 5000, 1);
    t.file("v/copy.txt", 5000, 1);
    t.file("v/small.mp3", 100, 2);
    const auto volume = t.volume("v", "V");
    Bench b;
    b.run({volume});
    EXPECT_EQ(b.model->stages.get(), (Stages{{DupStage::size, {0, 0, 0, true}},
                                             {DupStage::quickHash, {0, 0, 0, true}},
                                             {DupStage::fullHash, {0, 0, 0, true}}}));
    EXPECT_EQ(b.model->message.get(), "No duplicates found.");
}

TEST(DupModelEdges, SecondStartClearsAtOnce) {
    for (const Earlier earlier : {Earlier::groups, Earlier::message}) {
        SCOPED_TRACE(earlier == Earlier::groups ? "after groups" : "after a message");
        Trees t;
        Bench b;
        std::shared_ptr<VolumeState> first;
        runEarlier(b, t, earlier, first);
        ASSERT_FALSE(b.model->stages->empty());
        ASSERT_FALSE(b.model->groups->empty() && b.model->message->empty());

        // start clears groups, stages and message at once, before any post runs, whichever state
        // the earlier run left.
        b.model->start({first});
        EXPECT_TRUE(b.model->running.get());
        EXPECT_TRUE(b.model->groups->empty());
        EXPECT_TRUE(b.model->stages->empty());
        EXPECT_EQ(b.model->message.get(), "");
        // Lets the run end before this iteration's bench and trees go out of scope.
        b.main.drainUntil([&] { return !b.model->running.get(); });
    }
}

TEST(DupModelEdges, SetKeep) {
    Trees t;
    pairAndTriple(t, "v");
    const auto volume = t.volume("v", "V");
    Bench b;
    b.run({volume});
    ASSERT_EQ(b.model->groups->size(), 2u);
    // With a surplus of 2 against 1, the triple comes first.
    const auto& triple = b.model->groups->front();  // the larger surplus comes first
    ASSERT_EQ(triple.members.size(), 3u);
    const std::int64_t tripleID = triple.id;
    const std::int64_t pairID = b.model->groups->back().id;

    struct Case {
        const char* what;
        std::int64_t group;
        std::int64_t member;
        bool changes;
    };
    // The cases run in sequence on one model, so each expected list starts from the keeps left by
    // the cases before it.
    const Case cases[] = {
        {"last member of the triple", tripleID, 2, true}, {"first member of the pair", pairID, 0, true},
        {"group id not in the result", 999, 0, false},    {"negative member", tripleID, -1, false},
        {"member one past the end", tripleID, 3, false},  {"third member of a pair", pairID, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = b.model->groups.get();
        // Only a valid case changes a keep; invalid group ids and members outside 0..size-1 leave
        // every keep as it was.
        if (c.changes)
            for (auto& g : expected)
                if (g.id == c.group) g.keep = c.member;
        ChangeCount changes(*b.model);
        b.model->setKeep(c.group, c.member);
        // A valid setKeep announces exactly once, and an invalid one not at all.
        EXPECT_EQ(changes.count, c.changes ? 1 : 0);
        std::vector<std::int64_t> keeps, expectedKeeps;
        for (const auto& g : b.model->groups.get()) keeps.push_back(g.keep);
        for (const auto& g : expected) expectedKeeps.push_back(g.keep);
        EXPECT_EQ(keeps, expectedKeeps);
    }
}

TEST(DupModelEdges, SurplusFiles) {
    Trees t;
    pairAndTriple(t, "v");
    const auto volume = t.volume("v", "V");
    Bench b;
    // 0 before any run; after it, 2 from the triple plus 1 from the pair.
    EXPECT_EQ(b.model->surplusFiles(), 0);
    b.run({volume});
    EXPECT_EQ(b.model->surplusFiles(), 3);
}

// On the internal volume, a member shows its path relative to the root. On another searched volume
// it shows the volume's name, " — " and the full path. A vol outside searched shows the raw path.
TEST(DupModelEdges, DisplayPath) {
    Trees t;
    t.file("int/Music/song.mp3", 3000, 4);
    t.file("ext/song.mp3", 3000, 4);
    const auto internal = t.volume("int", "Computer", VolumeKind::internal);
    const auto external = t.volume("ext", "X");
    Bench b;
    b.run({internal, external});
    ASSERT_EQ(b.model->groups->size(), 1u);

    struct Case {
        DupMember member;
        std::string shown;
    };
    // Hand-built members: the prefix is chosen by vol alone, so a path outside the volume's root,
    // like `mounted`, still gets "X — ".
    DupMember onInternal, onExternal, mounted, unknownVolume;
    onInternal.vol = 0;
    onInternal.path = (t / "int/Music/song.mp3").string();
    onExternal.vol = 1;
    onExternal.path = (t / "ext/song.mp3").string();
    mounted.vol = 1;
    mounted.path = "/media/me/X/a.mp3";
    unknownVolume.vol = 2;
    unknownVolume.path = "/somewhere/b.mp3";
    const Case cases[] = {
        {onInternal, "/Music/song.mp3"},
        {onExternal, "X — " + onExternal.path},
        {mounted, "X — /media/me/X/a.mp3"},
        {unknownVolume, "/somewhere/b.mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.model->displayPath(c.member), c.shown) << c.member.path;

    std::set<std::string> shown;
    for (const auto& m : b.model->groups->front().members) shown.insert(b.model->displayPath(m));
    // The real group's two members are shown exactly as the hand-built ones are.
    EXPECT_EQ(shown, (std::set<std::string>{"/Music/song.mp3", "X — " + onExternal.path}));
}

TEST(DupModelExport, CsvHoldsAllMembersAndM3uTheSurplus) {
    LanguageScope english;
    Trees t;
    pairAndTriple(t, "v");
    fs::create_directories(t / "out");
    const auto volume = t.volume("v", "V");
    Bench b;
    b.run({volume});
    ASSERT_EQ(b.model->groups->size(), 2u);
    const std::int64_t tripleID = b.model->groups->front().id;
    // (keep + 1) % 3 always differs from the current keeper in a triple: keep 0 gives 1, and keep
    // 2 gives 0.
    const std::int64_t keeper = (b.model->groups->front().keep + 1) % 3;
    b.model->setKeep(tripleID, keeper);  // the lists follow the user's keeper

    ScriptedDialogs dialogs;
    dialogs.answer = (t / "out/list.csv").string();
    // true exports the CSV and false the M3U; both paths are answered before the call, so no
    // dialog waits.
    b.model->exportList(true, dialogs);
    dialogs.answer = (t / "out/surplus.m3u").string();
    b.model->exportList(false, dialogs);
    EXPECT_TRUE(dialogs.alerts.empty());

    const auto& groups = b.model->groups.get();
    const std::string csv = readFile(t / "out/list.csv");
    EXPECT_EQ(csv, audio::DupExport::csv(groups));
    const quorvanta::test::CsvRows rows = quorvanta::test::readCsv(csv);
    // One header row plus the 2 + 3 group members; single.mp3 is not listed.
    ASSERT_EQ(rows.size(), 6u);
    std::vector<std::string> csvPaths, allPaths = memberPaths(groups);
    // Row 0 is the header; column 4 holds each member's path.
    for (std::size_t i = 1; i < rows.size(); ++i) csvPaths.push_back(rows[i].at(4));
    std::sort(csvPaths.begin(), csvPaths.end());
    std::sort(allPaths.begin(), allPaths.end());
    EXPECT_EQ(csvPaths, allPaths);

    const std::string m3u = readFile(t / "out/surplus.m3u");
    EXPECT_EQ(m3u, audio::DupExport::m3u(groups, audio::DupExport::Which::surplus));
    for (const auto& g : groups) {
        for (std::size_t i = 0; i < g.members.size(); ++i) {
            // Surrounding newlines match whole lines only, so a path that is a prefix of another
            // cannot match by accident.
            const bool listed = m3u.find("\n" + g.members[i].path + "\n") != std::string::npos;
            // The M3U lists every member except the keeper chosen above.
            EXPECT_EQ(listed, static_cast<std::int64_t>(i) != g.keep) << g.members[i].path;
        }
    }
}

TEST(DupModelExport, TheDialogGetsNameFilterMessageAndTitle) {
    LanguageScope english;
    TestMainQueue main;
    const DupModel model(main);
    // With no answer set, the dialog counts as cancelled, and the request is still recorded.
    ScriptedDialogs dialogs;  // cancels
    model.exportList(true, dialogs);
    model.exportList(false, dialogs);
    EXPECT_EQ(dialogs.requests,
              (std::vector<SaveRequest>{
                  {"Quorvanta-duplicates.csv", "CSV (*.csv)", kExportMessage, "Export CSV"},
                  {"Quorvanta-duplicates-surplus.m3u", "M3U playlist (*.m3u)", kExportMessage, "Export M3U playlist"}}));
    EXPECT_TRUE(dialogs.alerts.empty()) << "a cancelled dialog shows nothing";
}

TEST(DupModelExport, RefusedOrCancelledWritesNothing) {
    LanguageScope english;
    Trees t;
    pairAndTriple(t, "v");
    fs::create_directories(t / "out");
    fs::create_directories(t / "external/drive");
    t.write("out/kept.csv", "earlier");
    const auto volume = t.volume("v", "V");
    // The external-folder list replaces the defaults, so refusals can be checked with folders
    // inside the test tree.
    Bench b({(t / "external").string()});
    b.run({volume});

    struct Case {
        const char* what;
        std::optional<std::string> answer;
        std::optional<std::string> informative;  // none: no alert
    };
    const Case cases[] = {
        {"chooser cancelled", std::nullopt, std::nullopt},
        {"under an external-drive folder", (t / "external/drive/list.csv").string(), kRefusedInformative},
        {"the external-drive folder itself", (t / "external/list.csv").string(), kRefusedInformative},
        {"a .txt name", (t / "out/list.txt").string(), kRefusedInformative},
        {"a folder that does not exist", (t / "out/missing/list.csv").string(),
         "The list could not be written to " + (t / "out/missing/list.csv").string() + ": No such file or directory."},
    };
    for (const auto& c : cases) {
        // Every case is tried for both formats; a .txt name is refused for the M3U as well.
        for (const bool csv : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (csv ? " (CSV)" : " (M3U)"));
            ScriptedDialogs dialogs;
            dialogs.answer = c.answer;
            const auto before = b.model->groups.get().size();
            b.model->exportList(csv, dialogs);
            EXPECT_EQ(dialogs.requests.size(), 1u);
            if (c.informative)
                EXPECT_EQ(dialogs.alerts, (std::vector<ScriptedDialogs::Alert>{{kRefusedMessage, *c.informative}}));
            else
                EXPECT_TRUE(dialogs.alerts.empty());
            // kept.csv keeps its earlier content, and no other file appears in any folder.
            EXPECT_EQ(filesIn(t / "out"), std::vector<std::string>{"kept.csv"});
            EXPECT_EQ(readFile(t / "out/kept.csv"), "earlier");
            EXPECT_EQ(filesIn(t / "external"), std::vector<std::string>{"drive"});
            EXPECT_TRUE(filesIn(t / "external/drive").empty());
            // A refused or failed export leaves the groups as they were.
            EXPECT_EQ(b.model->groups->size(), before);
        }
    }
}

TEST(DupModelExport, TextsFollowTheInterfaceLanguage) {
    LanguageScope german("de");
    Trees t;
    t.file("v/lonely.mp3", 2000, 1);
    const auto volume = t.volume("v", "V");
    Bench b;
    b.run({volume});
    // The end message is kept as its text, shown in the language of the moment.
    EXPECT_EQ(core::tr(b.model->message.get()), "Keine Duplikate gefunden.");
    {
        LanguageScope french("fr");
        EXPECT_EQ(core::tr(b.model->message.get()), "Aucun doublon trouvé.");
    }
    ScriptedDialogs dialogs;
    // A .txt answer makes sure the refusal alert, too, appears in German.
    dialogs.answer = (t / "list.txt").string();
    b.model->exportList(false, dialogs);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0],
              (SaveRequest{"Quorvanta-Duplikate-Überschuss.m3u", "M3U-Wiedergabeliste (*.m3u)",
                           "Der Export schreibt nur eine Liste. Quorvanta löscht und verschiebt nichts.",
                           "M3U-Wiedergabeliste exportieren"}));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Export nicht möglich");
}

// A volume the application drops during a run stays readable through the model until the next run.
TEST(DupModelLifetime, VolumeDroppedByItsOwnerDuringARun) {
    Trees t;
    t.file("int/a.mp3", 3000, 4);
    t.file("ext/a.mp3", 3000, 4);
    twins(t, "later", 1);
    DupModel::Volumes owned{t.volume("int", "Computer", VolumeKind::internal), t.volume("ext", "X")};
    // Watches the external volume without keeping it alive.
    const std::weak_ptr<VolumeState> dropped = owned[1];
    Bench b;
    b.model->volumeIDs.set({owned[0]->id(), owned[1]->id()});
    b.main.closeGate();
    b.model->start(owned);
    b.main.waitForHeldPost();
    // The owner drops the volume while the run is held; the model still holds it through searched.
    owned.pop_back();
    b.main.openGate();
    b.main.drainUntil([&] { return !b.model->running.get(); });

    ASSERT_EQ(b.model->groups->size(), 1u);
    std::set<std::string> shown;
    for (const auto& m : b.model->groups->front().members) shown.insert(b.model->displayPath(m));
    // displayPath still finds the dropped volume's name after the run.
    EXPECT_EQ(shown, (std::set<std::string>{"/a.mp3", "X — " + (t / "ext/a.mp3").string()}));
    EXPECT_FALSE(dropped.expired());

    // The next run replaces searched, and with it the last reference to the dropped volume.
    b.run({t.volume("later", "Later")});
    EXPECT_TRUE(dropped.expired()) << "the model still holds a volume of an earlier run";
}

// The model goes while its worker hashes: the finder is cancelled, the run's thread joined, and
// the posts still queued find no model to publish to.
TEST(DupModelLifetime, ModelDestroyedDuringARun) {
    Trees t;
    // Six pairs of 300 000 bytes, so the worker is still busy when the model is destroyed.
    twins(t, "v", 6, 300'000);  // larger than the quick hash covers: the full hash reads them
    const auto volume = t.volume("v", "V");
    Bench b;
    b.model->volumeIDs.set({volume->id()});
    b.main.closeGate();
    b.model->start({volume});
    b.main.waitForHeldPost();
    // Weak, so the check below sees whether anything still holds the finder.
    const std::weak_ptr<audio::DuplicateFinder> finder = b.model->finder();
    int changes = 0;
    const auto connection = b.model->objectWillChange.connect([&] { ++changes; });
    b.main.openGate();
    // The gate opens just before the model is destroyed, so the worker may still be hashing when
    // it goes.
    b.model.reset();

    // The posts still run but find no model, so none of them announces a change.
    EXPECT_GE(b.main.drain(), 2u) << "the size stage's report and the end of the run were posted";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(finder.expired()) << "the run's posts have let go of the finder";
}

}  // namespace
}  // namespace quorvanta::app
