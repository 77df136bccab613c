// Duplicates with several names: hard links made at test time, inside and outside the searched
// folders. One file is one member that names its other links; the file with more links is kept;
// the surplus counts a file only when every one of its names lies in the searched folders; the
// CSV rows and the surplus playlist say the same.
#include "audio/dupes/DupExport.h"
#include "audio/dupes/DuplicateFinder.h"
#include "tests/audio/DupTestTree.h"
#include "tests/support/CsvReader.h"
#include "tests/support/LanguageScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::audio {
namespace {

namespace fs = std::filesystem;
using test::scanned;
using test::seededBytes;

// A name made with link(): `name` gets a hard link to `target`. Both are relative to the test's
// folder, whose "root" is searched and whose "outside" is not.
struct HardLink {
    const char* name;
    const char* target;
};

// One member as expected: every name of its file that the search met (relative), its link
// count, and whether it is the keeper.
struct NamedMember {
    std::set<std::string> names;
    std::uint64_t links;
    bool keeper;
};

struct NamesCase {
    const char* what;
    std::size_t size;                // bytes of every file (one content for all)
    std::vector<const char*> files;  // written, relative to the test's folder
    std::vector<HardLink> links;
    std::vector<const char*> roots = {"root"};  // the searched volumes
    std::vector<NamedMember> members;           // none: no group
    std::uint64_t surplusBytes;
    std::optional<std::uint64_t> surplusWithTheOtherKept;  // two members: the keeper swapped
};

std::set<std::string> allNames(const DupMember& m) {
    std::set<std::string> names(m.otherNames.begin(), m.otherNames.end());
    names.insert(m.path);
    return names;
}

std::vector<std::string> splitAtTabs(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(text.substr(start, tab - start));
    parts.push_back(text.substr(start));
    return parts;
}

TEST(DuplicateFinderNames, HardLinksMakeOneMemberThatNamesTheOthers) {
    quorvanta::test::LanguageScope english;
    const NamesCase cases[] = {
        {"a copy and a hard link of the original: the linked file stays, the copy frees its bytes",
         5000,
         {"root/a/x.mp3", "root/b/x.mp3"},
         {{"root/a/x-hard.mp3", "root/a/x.mp3"}},
         {"root"},
         {{{"root/a/x.mp3", "root/a/x-hard.mp3"}, 2, true}, {{"root/b/x.mp3"}, 1, false}},
         5000,
         5000},
        {"the same, read by the full hash",
         200'000,
         {"root/a/x.mp3", "root/b/x.mp3"},
         {{"root/a/x-hard.mp3", "root/a/x.mp3"}},
         {"root"},
         {{{"root/a/x.mp3", "root/a/x-hard.mp3"}, 2, true}, {{"root/b/x.mp3"}, 1, false}},
         200'000,
         200'000},
        {"a name outside the search: that file frees nothing as surplus",
         5000,
         {"root/a/x.mp3", "root/b/x.mp3"},
         {{"outside/x.mp3", "root/a/x.mp3"}},
         {"root"},
         {{{"root/a/x.mp3"}, 2, true}, {{"root/b/x.mp3"}, 1, false}},
         5000,
         0},
        {"both files linked: the one of more names stays",
         5000,
         {"root/a/x.mp3", "root/b/x.mp3"},
         {{"root/a/x2.mp3", "root/a/x.mp3"}, {"root/b/x2.mp3", "root/b/x.mp3"}, {"root/b/x3.mp3", "root/b/x.mp3"}},
         {"root"},
         {{{"root/a/x.mp3", "root/a/x2.mp3"}, 2, false}, {{"root/b/x.mp3", "root/b/x2.mp3", "root/b/x3.mp3"}, 3, true}},
         5000,
         5000},
        {"three files: only the surplus without outside names counts",
         5000,
         {"root/a/x.mp3", "root/b/x.mp3", "root/c/x.mp3"},
         {{"root/a/x2.mp3", "root/a/x.mp3"}, {"outside/a.mp3", "root/a/x.mp3"}, {"outside/b.mp3", "root/b/x.mp3"}},
         {"root"},
         {{{"root/a/x.mp3", "root/a/x2.mp3"}, 3, true}, {{"root/b/x.mp3"}, 2, false}, {{"root/c/x.mp3"}, 1, false}},
         5000,
         std::nullopt},
        {"one file under two names and no copy: no group",
         5000,
         {"root/a/x.mp3"},
         {{"root/b/x.mp3", "root/a/x.mp3"}},
         {"root"},
         {},
         0,
         std::nullopt},
        {"nested roots meet each name twice: still two names",
         5000,
         {"root/a/x.mp3", "root/b/x.mp3"},
         {{"root/a/x-hard.mp3", "root/a/x.mp3"}},
         {"root", "root/a"},
         {{{"root/a/x.mp3", "root/a/x-hard.mp3"}, 2, true}, {{"root/b/x.mp3"}, 1, false}},
         5000,
         5000},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        quorvanta::test::TempDir dir;
        const std::string bytes = seededBytes(c.size, 40);
        for (const char* file : c.files) dir.write(file, bytes);
        for (const HardLink& link : c.links) {
            fs::create_directories((dir / link.name).parent_path());
            fs::create_hard_link(dir / link.target, dir / link.name);
        }
        std::vector<std::shared_ptr<core::VolumeIndex>> volumes;
        for (const char* root : c.roots) volumes.push_back(scanned(dir / root));
        auto groups = DuplicateFinder(volumes, {}).run({});
        if (c.members.empty()) {
            EXPECT_TRUE(groups.empty()) << groups.size() << " groups";
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        DupGroup& group = groups[0];
        ASSERT_EQ(group.members.size(), c.members.size());

        // Each member is one file: its names are the expected ones, each once, its own path not
        // among the others.
        auto expectedOf = [&](const DupMember& m) -> const NamedMember* {
            for (const NamedMember& e : c.members) {
                std::set<std::string> full;
                for (const std::string& name : e.names) full.insert((dir / name).string());
                if (full == allNames(m)) return &e;
            }
            return nullptr;
        };
        std::set<const NamedMember*> met;
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const DupMember& m = group.members[i];
            const NamedMember* expected = expectedOf(m);
            ASSERT_NE(expected, nullptr) << "unexpected member " << m.path << " with " << m.otherNames.size()
                                         << " other names";
            met.insert(expected);
            EXPECT_EQ(m.otherNames.size() + 1, expected->names.size()) << m.path << ": a name twice";
            EXPECT_EQ(m.links, expected->links) << m.path;
            EXPECT_EQ(static_cast<std::int64_t>(i) == group.keep, expected->keeper) << m.path;
        }
        EXPECT_EQ(met.size(), c.members.size());
        EXPECT_EQ(group.surplusBytes(), c.surplusBytes);
        EXPECT_EQ(DupExport::surplusBytes(groups), c.surplusBytes);

        // The CSV: one row per member, its link count and its other names (tab-separated) after
        // the twelve columns of old.
        const quorvanta::test::CsvRows rows = quorvanta::test::readCsv(DupExport::csv(groups));
        ASSERT_EQ(rows.size(), group.members.size() + 1);
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const DupMember& m = group.members[i];
            const std::vector<std::string>& row = rows[i + 1];
            ASSERT_EQ(row.size(), 14u);
            EXPECT_EQ(row[3], static_cast<std::int64_t>(i) == group.keep ? "keep" : "surplus");
            EXPECT_EQ(row[4], m.path);
            EXPECT_EQ(row[12], std::to_string(m.links));
            EXPECT_EQ(splitAtTabs(row[13]), m.otherNames);
        }

        // The surplus playlist: every name of each surplus file, and a comment before a file that
        // has names it cannot list.
        auto checkPlaylist = [&] {
            const std::string m3u = DupExport::m3u(groups, DupExport::Which::surplus);
            std::set<std::string> listed;
            std::size_t comments = 0;
            std::istringstream lines(m3u);
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("# Frees no space: ")) ++comments;
                if (!line.starts_with("#")) listed.insert(line);
            }
            std::set<std::string> surplusNames;
            std::size_t unfreeable = 0;
            for (std::size_t i = 0; i < group.members.size(); ++i) {
                if (static_cast<std::int64_t>(i) == group.keep) continue;
                const auto names = allNames(group.members[i]);
                surplusNames.insert(names.begin(), names.end());
                unfreeable += group.members[i].namesOutside() > 0;
            }
            EXPECT_EQ(listed, surplusNames);
            EXPECT_EQ(comments, unfreeable);
        };
        checkPlaylist();
        if (c.surplusWithTheOtherKept) {
            group.keep = 1 - group.keep;
            EXPECT_EQ(group.surplusBytes(), *c.surplusWithTheOtherKept) << "the other member kept";
            checkPlaylist();
        }
    }
}

}  // namespace
}  // namespace quorvanta::audio
