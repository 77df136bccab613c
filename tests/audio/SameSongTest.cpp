/*
 * Checks the same-song stage of DuplicateFinder. Files are scanned into volumes and attach
 * supplies their parsed AudioMeta; run() then returns identical-byte groups first and same-song
 * groups after them. Songs join on the same artist and title, or on a name from the file name,
 * with durations clustered through neighbours up to 2000 ms apart. Byte-identical copies and hard
 * links count as a single member, and overlapping volumes must not pair a file with itself. A
 * group's keeper, id, progress report and surplus bytes are checked, along with the effect of
 * cancel().
 */
#include "audio/dupes/DuplicateFinder.h"

#include "tests/audio/DupTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quorvanta::audio {
namespace {

namespace fs = std::filesystem;
using test::attach;
using test::entryOf;
using test::ProgressLog;
using test::scanned;
using test::seededBytes;

// Every song has the same artist and title, so grouping depends only on duration and codec.
// bitrateKbps is fixed at 256.
core::AudioMeta song(std::uint32_t durationMs, core::AudioCodec codec = core::AudioCodec::mp3) {
    core::AudioMeta m;
    m.artist = "The Band";
    m.title = "Long Song";
    m.durationMs = durationMs;
    m.codec = codec;
    m.bitrateKbps = 256;
    return m;
}

std::vector<DupGroup> songGroups(const std::vector<DupGroup>& groups) {
    std::vector<DupGroup> out;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(out),
                 [](const DupGroup& g) { return g.kind == DupKind::sameSong; });
    return out;
}

TEST(SameSongGroups, CopiesCountOnceAndFormatsJoin) {
    quorvanta::test::TempDir dir;
    const std::string mp3 = seededBytes(40'000, 1);
    // The three copies have identical bytes. They form one identical group and no same-song group.
    for (const char* name : {"a/copy1.mp3", "b/copy2.mp3", "c/copy3.mp3"}) dir.write(name, mp3);
    const auto volume = scanned(dir.path());
    attach(*volume, {{dir / "a/copy1.mp3", song(180'000)},
                     {dir / "b/copy2.mp3", song(180'000)},
                     {dir / "c/copy3.mp3", song(180'000)}});
    const auto groups = DuplicateFinder({volume}, {}).run({});
    ASSERT_EQ(groups.size(), 1u) << "three copies in one identical group are not also the same song";
    EXPECT_EQ(groups[0].kind, DupKind::identical);

    quorvanta::test::TempDir two;
    two.write("a/copy1.mp3", mp3);
    two.write("b/copy2.mp3", mp3);
    // The FLAC has distinct bytes and is 500 ms longer than the MP3s. It joins them as the second
    // member, because the two MP3 copies count as one.
    two.write("lossless.flac", seededBytes(90'000, 2));
    const auto volume2 = scanned(two.path());
    attach(*volume2, {{two / "a/copy1.mp3", song(180'000)},
                      {two / "b/copy2.mp3", song(180'000)},
                      {two / "lossless.flac", song(180'500, core::AudioCodec::flac)}});
    ProgressLog log;
    const auto all = DuplicateFinder({volume2}, {}).run(log.callback());
    const auto songs = songGroups(all);
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].members.size(), 2u);
    EXPECT_TRUE(test::memberPaths(songs[0]).contains((two / "lossless.flac").string()));
    EXPECT_EQ(songs[0].members[songs[0].keep].path, (two / "lossless.flac").string());
    // Group ids continue after the identical group, which takes id 1.
    EXPECT_EQ(songs[0].id, 2) << "numbered after the identical group";
    EXPECT_FALSE(songs[0].confirmed.has_value());
    EXPECT_EQ(log.reports().back(), (DuplicateFinder::Progress{DupStage::sameSong, 3, 3, 1}));
}

TEST(SameSongGroups, DurationsClusterByTheirNeighbours) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> durations;
        std::vector<std::size_t> groupSizes;
    };
    // Durations join when neighbours are at most 2000 ms apart. In the chain, 180000 and 183000
    // join through 181500. A lone 300000 forms no group, and duration 0 is never grouped.
    const Case cases[] = {
        {"2,001 ms apart", {180'000, 182'001}, {}},
        {"2,000 ms apart", {180'000, 182'000}, {2}},
        {"a chain 1.5 s apart", {180'000, 181'500, 183'000}, {3}},
        {"two runs", {100'000, 101'000, 200'000, 200'500, 300'000}, {2, 2}},
        {"no duration", {0, 0}, {}},
    };
    for (const Case& c : cases) {
        quorvanta::test::TempDir dir;
        std::vector<std::pair<fs::path, core::AudioMeta>> facts;
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            // Distinct sizes and seeds keep the files out of identical groups, so only the
            // same-song stage can pair them.
            const fs::path file = dir.write("f" + std::to_string(i) + ".mp3", seededBytes(5000 + i, 10 + i));
            facts.push_back({file, song(c.durations[i])});
        }
        const auto volume = scanned(dir.path());
        attach(*volume, facts);
        std::vector<std::size_t> sizes;
        for (const DupGroup& g : songGroups(DuplicateFinder({volume}, {}).run({}))) sizes.push_back(g.members.size());
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.groupSizes) << c.what;
    }
}

TEST(SameSongGroups, OneFileThroughTwoPathsIsNeverItsOwnDuplicate) {
    quorvanta::test::TempDir dir;
    const fs::path only = dir.write("music/only.mp3", seededBytes(7000, 3));
    const fs::path linked = dir.write("linked.mp3", seededBytes(8000, 4));
    fs::create_hard_link(linked, dir / "music/linked-again.mp3");
    const auto outer = scanned(dir.path());
    // The inner volume lies inside the outer one, so only.mp3 is seen through both.
    const auto inner = scanned(dir / "music");
    attach(*outer, {{only, song(180'000)}, {linked, song(200'000)}, {dir / "music/linked-again.mp3", song(200'000)}});
    attach(*inner, {{only, song(180'000)}});
    const auto groups = DuplicateFinder({outer, inner}, {}).run({});
    // Neither the file seen through two volumes nor the two hard-linked names may form a group.
    EXPECT_TRUE(groups.empty()) << groups.size() << " groups";
}

// A song file with two names in the searched folder is one member naming the other; its surplus
// frees its bytes until a third name outside the search keeps the file alive.
TEST(SameSongGroups, AFileOfSeveralNamesIsOneMemberNamingTheOthers) {
    quorvanta::test::TempDir dir, outside;
    const fs::path flac = dir.write("lossless.flac", seededBytes(9000, 9));
    const fs::path mp3 = dir.write("m/song.mp3", seededBytes(6000, 10));
    fs::create_hard_link(mp3, dir / "m/again.mp3");
    const auto volume = scanned(dir.path());
    attach(*volume,
           {{flac, song(180'000, core::AudioCodec::flac)}, {mp3, song(180'000)}, {dir / "m/again.mp3", song(180'000)}});

    for (const std::uint64_t links : {2u, 3u}) {
        // A third name outside the searched folder is added before the second pass.
        if (links == 3) fs::create_hard_link(mp3, outside / "elsewhere.mp3");
        const auto songs = songGroups(DuplicateFinder({volume}, {}).run({}));
        ASSERT_EQ(songs.size(), 1u) << links << " links";
        ASSERT_EQ(songs[0].members.size(), 2u) << "one member per file";
        EXPECT_EQ(songs[0].members[songs[0].keep].path, flac.string());
        const DupMember& surplus = songs[0].members[1 - songs[0].keep];
        std::set<std::string> names(surplus.otherNames.begin(), surplus.otherNames.end());
        names.insert(surplus.path);
        EXPECT_EQ(names, (std::set<std::string>{mp3.string(), (dir / "m/again.mp3").string()}));
        EXPECT_EQ(surplus.links, links);
        // The surplus is 6000 bytes only while every name of the MP3 lies inside the search. An
        // outside link keeps the file alive, so the surplus becomes 0.
        EXPECT_EQ(songs[0].surplusBytes(), links == 2 ? 6000u : 0u) << links << " links";
    }
}

TEST(SameSongGroups, FileNameKeysAndKeeper) {
    quorvanta::test::TempDir dir;
    const fs::path a = dir.write("Some Artist - Some Title.mp3", seededBytes(6000, 5));
    const fs::path b = dir.write("other/Some Artist - Some Title (320 kbps).mp3", seededBytes(6100, 6));
    const auto volume = scanned(dir.path());
    // Without tags only the duration is set, so the shared "Some Artist - Some Title" file names
    // must supply the key.
    core::AudioMeta untagged;
    untagged.durationMs = 200'000;
    attach(*volume, {{a, untagged}, {b, untagged}});
    const auto songs = songGroups(DuplicateFinder({volume}, {}).run({}));
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(test::memberPaths(songs[0]), (std::set<std::string>{a.string(), b.string()}));
    EXPECT_EQ(songs[0].members[songs[0].keep].path, a.string()) << "equal facts and times: the shorter path";
}

TEST(SameSongGroups, CancelledStageGivesNothing) {
    quorvanta::test::TempDir dir;
    const fs::path a = dir.write("a.mp3", seededBytes(6000, 7));
    const fs::path b = dir.write("b.flac", seededBytes(9000, 8));
    const auto volume = scanned(dir.path());
    attach(*volume, {{a, song(180'000)}, {b, song(180'000, core::AudioCodec::flac)}});
    DuplicateFinder finder({volume}, {});
    // sameSongGroups is called directly with a candidate list. The third field of each entry
    // matches the file's size.
    const DuplicateFinder::CandList candidates = {{0, entryOf(*volume, a), 6000}, {0, entryOf(*volume, b), 9000}};
    EXPECT_EQ(finder.sameSongGroups(candidates, {}, {}).size(), 1u);
    finder.cancel();
    ProgressLog log;
    // After cancel(), the stage returns nothing and reports no progress. The cancellation also
    // persists into a later run().
    EXPECT_TRUE(finder.sameSongGroups(candidates, {}, log.callback()).empty());
    EXPECT_TRUE(log.reports().empty());
    EXPECT_TRUE(finder.run({}).empty());
}

}  // namespace
}  // namespace quorvanta::audio
