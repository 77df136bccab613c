// Which chosen folders a scan starts from, over a real tree with links, a mount table that puts
// one folder of the tree on a mount of its own and another on a network share; and indexes that
// list a folder twice, as an earlier version's scan of nested folders left them.
#include "QuorvantaApp/model/volume/OutermostFolders.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/QuorvantaCore/index/RefreshTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// The tree: D/N/Deep, E, Dx (a sibling whose name starts with D's), D/mnt (the root of a mount
// of its own), net/a/b (on a network share), and links LN -> D/N, LD -> D, Lnet -> net/a and,
// on the share, net/La -> a.
class ChosenFolders {
public:
    ChosenFolders() : tree_(base()) {
        for (const char* d : {"D", "D/N", "D/N/Deep", "D/mnt", "E", "Dx", "net", "net/a", "net/a/b"}) tree_.dir(d);
        tree_.link("LN", tree_.at("D/N"));
        tree_.link("LD", "D");
        tree_.link("Lnet", tree_.at("net/a"));
        tree_.link("net/La", "a");
    }

    // "$" in a folder stands for the tree's root.
    std::vector<std::string> paths(const std::vector<std::string>& folders) const {
        std::vector<std::string> out;
        for (std::string folder : folders) {
            if (const auto at = folder.find('$'); at != std::string::npos) folder.replace(at, 1, tree_.root());
            out.push_back(folder);
        }
        return out;
    }

    FolderLookup lookup() {
        std::vector<platform::MountEntry> table;
        const auto mount = [&](std::uint64_t id, std::string point, std::string type) {
            platform::MountEntry m;
            m.mountID = id;
            m.root = "/";
            m.mountPoint = std::move(point);
            m.fsType = type;
            m.source = type;
            table.push_back(m);
        };
        mount(1, "/", "ext4");
        mount(2, tree_.at("D/mnt"), "ext4");
        mount(3, tree_.at("net"), "nfs4");
        FolderLookup lookup = FolderLookup::live(table);
        lookup.resolve = [this, live = lookup.resolve](const std::string& folder) {
            asked.push_back(folder);
            return live(folder);
        };
        return lookup;
    }

    std::vector<std::string> asked;  // the folders the resolver was asked about

private:
    // The temporary folder with its own links resolved, so that the mount table's text names it.
    std::string base() const {
        char* real = realpath(dir_.path().c_str(), nullptr);
        std::string path = std::string(real) + "/t";
        std::free(real);
        return path;
    }

    quorvanta::test::TempDir dir_;
    core::test::FixtureTree tree_;
};

TEST(OutermostFolders, KeepsTheFoldersNoOtherCovers) {
    struct Case {
        const char* name;
        std::vector<std::string> chosen;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"apart", {"$/D", "$/E"}, {"$/D", "$/E"}},
        {"one level, outer first", {"$/D", "$/D/N"}, {"$/D"}},
        {"one level, inner first", {"$/D/N", "$/D"}, {"$/D"}},
        {"two levels, in any order", {"$/D/N/Deep", "$/D", "$/D/N"}, {"$/D"}},
        {"two levels, the middle one first", {"$/D/N", "$/D/N/Deep", "$/E"}, {"$/D/N", "$/E"}},
        {"chosen twice, as written", {"$/D", "$/E", "$/D"}, {"$/D", "$/E"}},
        {"chosen twice, with a trailing / and ..", {"$/D/", "$/D", "$/D/N/.."}, {"$/D/"}},
        {"a name that only starts with the other", {"$/D", "$/Dx"}, {"$/D", "$/Dx"}},
        {"a link to a folder inside", {"$/LN", "$/D"}, {"$/D"}},
        {"a link to the folder itself gives way to it", {"$/LD", "$/D"}, {"$/D"}},
        {"a link to a folder apart", {"$/LN", "$/E"}, {"$/LN", "$/E"}},
        {"the inner one through a link to the outer", {"$/D", "$/LD/N"}, {"$/D"}},
        {"missing folders by their text", {"$/gone/x", "$/gone", "$/gone/./y/"}, {"$/gone"}},
        {"a folder on a mount of its own below", {"$/D", "$/D/mnt"}, {"$/D", "$/D/mnt"}},
        {"on a network share, by the text", {"$/net/a/b", "$/net/a"}, {"$/net/a"}},
        {"a link into a share, resolved where it lies", {"$/net/a", "$/Lnet"}, {"$/net/a"}},
        {"a link on a share, never resolved", {"$/net/a", "$/net/La"}, {"$/net/a", "$/net/La"}},
        {"one folder", {"$/D/N"}, {"$/D/N"}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChosenFolders world;
        EXPECT_EQ(outermostFolders(world.paths(c.chosen), world.lookup()), world.paths(c.kept));
        for (const std::string& folder : world.asked)
            EXPECT_EQ(folder.find(world.paths({"$/net"})[0]), std::string::npos) << "a share examined: " << folder;
    }
}

TEST(OutermostFolders, WithoutAMountTableOrResolverTheTextDecides) {
    ChosenFolders world;
    const auto chosen = world.paths({"$/D/mnt", "$/D", "$/LN"});
    EXPECT_EQ(outermostFolders(chosen, FolderLookup{}), world.paths({"$/D", "$/LN"}));
    EXPECT_EQ(outermostFolders(chosen, FolderLookup::live(std::nullopt)), world.paths({"$/D"}));
}

TEST(OutermostFolders, IndexesThatListAFolderTwice) {
    struct Case {
        const char* name;
        std::vector<std::string> roots;
        std::vector<std::string> excludes;
        bool twice;
    };
    const Case cases[] = {
        {"one root", {"D"}, {}, false},
        {"roots apart", {"D", "E"}, {}, false},
        {"a root inside another", {"D", "D/N"}, {}, true},
        {"the inner root first", {"D/N/Deep", "D"}, {}, true},
        {"one root twice", {"E", "E/"}, {}, true},
        {"an inner root the outer scan did not enter", {"D", "D/N"}, {"D/N"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorvanta::test::TempDir dir;
        core::test::FixtureTree tree((dir.path() / "t").string());
        for (const char* d : {"D", "D/N", "D/N/Deep", "E"}) tree.dir(d);
        for (const char* f : {"D/f", "D/N/g", "D/N/Deep/h", "E/i"}) tree.file(f, 1);
        std::vector<std::string> roots, excludes;
        for (const auto& r : c.roots) roots.push_back(tree.at(r));
        for (const auto& e : c.excludes) excludes.push_back(tree.at(e));
        const auto index = core::VolumeIndex::create(core::VolumeIndex::defaultMaxEntries,
                                                     core::VolumeIndex::defaultMaxNameBytes, excludes);
        index->scan(roots, 2, 0);
        EXPECT_EQ(listsFoldersTwice(*index), c.twice);
    }
}

}  // namespace
}  // namespace quorvanta::app
