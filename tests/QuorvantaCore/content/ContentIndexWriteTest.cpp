// Writes of the content index that fail for the system's reasons (no space left, a read-only file
// system): the update stops, nothing half-written counts, content searches are refused with
// "content index incomplete: …" rather than answered in part, and the next update that can write
// brings in every document and ends that state. On a small tmpfs mounted in a child's own mount
// namespace, so that the host's mounts are untouched.
#include "QuorvantaCore/content/ContentIndex.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;

// What a search for `text` gives: the number of paths, or the error.
std::string writeSearchOutcome(ContentIndex& index, const std::string& text) {
    try {
        return std::to_string(index.search(text, 1000).size()) + " hits";
    } catch (const ContentUnavailable& unavailable) {
        return unavailable.what();
    }
}

// Lets the last connection leave the database's log and shared-memory files in place, as a
// connection of another process would while it reads: SQLite reads a write-ahead-logged database
// from a read-only file system only through them.
void writeKeepSideFiles(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "SELECT count(*) FROM docs", nullptr, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

std::string writeRemount(const fs::path& point, unsigned long flags) {
    if (::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0) return "";
    return std::string("remount: ") + std::strerror(errno);
}

struct WriteFailure {
    const char* what;
    const char* words;
    // Makes the data folder refuse writes; may make the index anew. "" or what went wrong.
    std::function<std::string(const fs::path& data, std::unique_ptr<ContentIndex>& index)> block;
    // Lets it take them again.
    std::function<std::string(const fs::path& data)> unblock;
};

TEST(ContentIndexWrites, AnUpdateThatCannotWriteLeavesTheIndexIncompleteUntilOneWritesEverything) {
    const WriteFailure cases[] = {
        {"no space left", "No space left on device",
         [](const fs::path& data, std::unique_ptr<ContentIndex>&) -> std::string {
             return quorvanta::test::fillFileSystem((data / "filler").string()) ? "" : "the tmpfs never became full";
         },
         [](const fs::path& data) {
             fs::remove(data / "filler");
             return std::string();
         }},
        {"a read-only file system", "Read-only file system",
         [](const fs::path& data, std::unique_ptr<ContentIndex>& index) -> std::string {
             const std::string path = index->path();
             index.reset();
             writeKeepSideFiles(path);
             if (std::string refused = writeRemount(data, MS_RDONLY); !refused.empty()) return refused;
             index = std::make_unique<ContentIndex>(path);
             return index->health().state == ContentIndex::State::ready ? "" : "not opened for reading";
         },
         [](const fs::path& data) { return writeRemount(data, 0); }},
    };
    const quorvanta::test::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path root = dir / "vol";
    fs::create_directories(data);
    fs::create_directories(root / "docs");
    // Thirty documents with 3 KB of words each: far more than the log holds after the database was
    // made, so that writing them needs space.
    constexpr int kFiles = 30;
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream out(root / "docs" / ("f" + std::to_string(i) + ".txt"));
        out << "zebulon";
        for (int w = 0; w < 300; ++w) out << " w" << i << "x" << w;
    }
    const std::string docs = (root / "docs").string();

    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::mountPrivateTmpfs(data, "1m"); !refused.empty())
            return "skip " + refused;
        const auto volume = VolumeIndex::scanned({root.string()}, 1);
        std::string out;
        int round = 0;
        for (const WriteFailure& c : cases) {
            out += std::string(c.what) + ":\n";
            const std::string path = (data / ("content" + std::to_string(round++) + ".sqlite")).string();
            auto index = std::make_unique<ContentIndex>(path);
            if (const std::string failed = c.block(data, index); !failed.empty()) return failed;
            const ContentIndex::Stats failed = index->update(*volume, root.string(), {docs});
            out += "  stats " + std::to_string(failed.indexed) + (failed.incomplete ? " incomplete\n" : "\n");
            out += "  state " + std::to_string(int(index->health().state)) + ", " +
                   writeSearchOutcome(*index, "zebulon") + "\n";
            // Tried again while the write still fails: the same.
            const ContentIndex::Stats again = index->update(*volume, root.string(), {docs});
            out += "  again " + std::to_string(again.indexed) + (again.incomplete ? " incomplete, " : ", ") +
                   writeSearchOutcome(*index, "zebulon") + "\n";
            if (const std::string failed = c.unblock(data); !failed.empty()) return failed;
            const ContentIndex::Stats done = index->update(*volume, root.string(), {docs});
            out += "  then " + std::to_string(done.indexed) + (done.incomplete ? " incomplete, " : ", ") +
                   std::to_string(int(index->health().state)) + ", " + writeSearchOutcome(*index, "zebulon") + "\n";
            index.reset();
            fs::remove(path);
        }
        return out;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    std::string expected;
    for (const WriteFailure& c : cases) {
        const std::string refused = std::string("content index incomplete: ") + c.words;
        expected += std::string(c.what) + ":\n";
        expected += "  stats 0 incomplete\n";
        expected += "  state " + std::to_string(int(ContentIndex::State::incomplete)) + ", " + refused + "\n";
        expected += "  again 0 incomplete, " + refused + "\n";
        expected += "  then " + std::to_string(kFiles) + ", " + std::to_string(int(ContentIndex::State::ready)) +
                    ", " + std::to_string(kFiles) + " hits\n";
    }
    EXPECT_EQ(outcome.output, expected);
}

}  // namespace
}  // namespace quorvanta::core
