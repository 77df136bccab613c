/*
 * Tests the full-text content index against the system SQLite: creating and reopening the
 * database, the unavailable state when the file cannot be made, the shared instance, phrase
 * search, result limits, clearing and closing. Documents go in through addDocuments, or through
 * update over a scanned VolumeIndex. Results come back as path sets from search and are compared
 * without regard to order through sorted. Some tests read the database through a SQLite connection
 * of their own. Tests that change privileges or environment variables run in a child process, so
 * the test runner's own state is left as it was.
 */
#include "QuorvantaCore/content/ContentIndex.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/query/Query.h"
#include "tests/QuorvantaCore/content/ContentIndexTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::TempDir;
using test::addDocuments;

// Copies the paths into an ordered set, so comparisons ignore hash order and gtest prints a stable
// list on failure.
std::set<std::string> sorted(const std::unordered_set<std::string>& paths) { return {paths.begin(), paths.end()}; }

// Why an index at `path` refuses searches, or "opened".
std::string openError(const std::string& path) {
    ContentIndex index(path);
    try {
        // A search with limit 1 is only a probe. An index that opened returns normally even when
        // empty, so only ContentUnavailable yields a message.
        index.search("x", 1);
    } catch (const ContentUnavailable& unavailable) {
        return unavailable.what();
    }
    return "opened";
}

// Rows of `sql` (first column) through a connection of the test's own.
std::vector<std::string> column(const std::string& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // A failed open or prepare yields an empty vector rather than an error, so a broken query
    // shows up as a mismatch in the expectation.
    if (sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        // sqlite3_finalize accepts a null statement, so it can run even when prepare failed.
        sqlite3_finalize(stmt);
    }
    // Close runs even when the open failed, because sqlite3_open can still hand back a handle that
    // must be released.
    sqlite3_close(db);
    return rows;
}

TEST(ContentIndexDatabase, SchemaAndSettingsOnTheSystemSQLite) {
    // Prints the library version so the log shows which SQLite the schema checks ran against.
    std::cout << "SQLite " << sqlite3_libversion() << "\n";
    TempDir dir;
    const std::string path = dir / "content.sqlite";
    ContentIndex index(path);
    EXPECT_EQ(index.path(), path);
    EXPECT_EQ(index.count(), 0);
    // The IN filter and ORDER BY keep the expected list fixed, whatever other objects the schema
    // holds.
    EXPECT_EQ(column(path, "SELECT name FROM sqlite_master WHERE name IN ('docs', 'fts') ORDER BY name"),
              (std::vector<std::string>{"docs", "fts"}));
    // Read through a separate connection, so this checks that WAL mode is stored in the database
    // file and not only on the index's own connection.
    EXPECT_EQ(column(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Pins the default limits: changing a default means changing these expectations as well.
    EXPECT_EQ(index.limits().textFileBytes, 5242880u);
    EXPECT_EQ(index.limits().pdfBytes, 52428800u);
    EXPECT_EQ(index.limits().textPerFile, 1048576);
    EXPECT_EQ(index.limits().totalBytes, 536870912u);
    // Reopening an existing database keeps its documents.
    addDocuments(index, {{"/a.txt", "kept"}});
    // A second instance is opened while the first is still open on the same file.
    ContentIndex again(path);
    EXPECT_EQ(again.count(), 1);
    EXPECT_EQ(sorted(again.search("kept", 10)), std::set<std::string>{"/a.txt"});
}

TEST(ContentIndexDatabase, ExtensionSets) {
    // Together with the subset loop below, these counts leave pdf as the only extension outside
    // the text set.
    EXPECT_EQ(ContentIndex::textExts().size(), 33u);
    EXPECT_EQ(ContentIndex::allExts().size(), 34u);
    EXPECT_TRUE(ContentIndex::allExts().contains("pdf"));
    EXPECT_FALSE(ContentIndex::textExts().contains("pdf"));
    for (const std::string& ext : ContentIndex::textExts()) EXPECT_TRUE(ContentIndex::allExts().contains(ext));
}

// A database that cannot be made leaves an index that refuses searches with the reason (a damaged
// one is set aside instead: ContentIndexDamage).
TEST(ContentIndexDatabase, OpeningErrors) {
    TempDir dir;
    // The parent folder does not exist, so SQLite cannot create the file.
    const std::string missing = (dir / "missing/content.sqlite").string();
    EXPECT_EQ(openError(missing),
              "content index not available: " + missing + " cannot be opened: No such file or directory");
    ContentIndex index(missing);
    EXPECT_EQ(index.health().state, ContentIndex::State::unavailable);
    EXPECT_EQ(index.health().damages, 0u);
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.bytes(), 0u);
    // On an unavailable index, clear does not throw and check still reports true.
    index.clear();
    EXPECT_TRUE(index.check());
    // Once the folder is there, an update opens it.
    fs::create_directories(dir / "missing");
    // No content roots are given, so nothing is indexed and the stats stay zero. The update still
    // retries the open, which moves the state to ready.
    EXPECT_EQ(index.update(*VolumeIndex::scanned({dir.path().string()}, 1), dir.path().string(), {}),
              ContentIndex::Stats{});
    EXPECT_EQ(index.health().state, ContentIndex::State::ready);
    EXPECT_TRUE(index.search("x", 1).empty());
}

TEST(ContentIndexDatabase, UnwritableFolderAsUnprivilegedUser) {
    // A non-root user who can write to "/" is not stopped by mode bits, so the read-only folder
    // would prove nothing.
    if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot drop privileges";
    TempDir dir;
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);
    const auto outcome = quorvanta::test::runInChild([&] {
        // Root ignores mode bits, so the child drops privileges. The group is set first, because
        // after setuid the process could no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop privileges");
        return openError((locked / "content.sqlite").string());
    });
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    EXPECT_EQ(outcome.output, "content index not available: " + (locked / "content.sqlite").string() +
                                  " cannot be opened: Permission denied");
}

TEST(ContentIndexDatabase, SharedRefusesSearchesWhenTheDatabaseCannotBeOpened) {
    TempDir dir;
    // The data directory cannot be made below a regular file.
    const fs::path file = dir.write("file", "x");
    const auto outcome = quorvanta::test::runInChild([&] {
        // Pointing the data home at a regular file makes the Quorvanta folder beneath it
        // impossible to create.
        quorvanta::test::EnvOverride data("XDG_DATA_HOME", file.string());
        if (ContentIndex::defaultPath() != (file / "Quorvanta/content.sqlite").string())
            return "defaultPath " + ContentIndex::defaultPath();
        // shared still returns an instance here, in the unavailable state, rather than null.
        const auto shared = ContentIndex::shared();
        if (!shared) return std::string("null");
        return std::string(shared->health().state == ContentIndex::State::unavailable ? "unavailable" : "usable");
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    EXPECT_EQ(outcome.output, "unavailable");
}

TEST(ContentIndexDatabase, SharedIsOneInstanceAtTheDefaultPath) {
    // Runs in a child so the shared instance, and the database it creates at the default path,
    // exist only for that process.
    const auto outcome = quorvanta::test::runInChild([] {
        const auto first = ContentIndex::shared();
        if (!first) return std::string("null");
        if (first != ContentIndex::shared()) return std::string("two instances");
        return std::string(first->path() == ContentIndex::defaultPath() && fs::exists(first->path()) ? "ok" : "path");
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    EXPECT_EQ(outcome.output, "ok");
}

struct SearchCase {
    const char* text;
    std::set<std::string> paths;
};

TEST(ContentIndexSearch, OnePhraseIgnoringCaseAndAccents) {
    TempDir dir;
    ContentIndex index((dir / "c.sqlite").string());
    addDocuments(index, {
                            {"/hello", "well, hello world!"},
                            {"/reversed", "world hello"},
                            {"/accent", "Grüße an die Wörld"},
                            {"/quoted", "she said \"quoted words\" twice"},
                            {"/alpha-beta", "alpha beta"},
                            {"/alphabet", "alphabet"},
                            {"/or", "alpha or beta"},
                            {"/near", "near alpha beta"},
                            {"/column", "text alpha"},
                            {"/bytes\xff\xfe.txt", "odd name"},
                        });
    // Input is searched as one phrase: words must appear adjacent and in order. Quotes, operators
    // such as OR and NEAR, the prefix star, the column colon and the leading minus are treated as
    // plain text. Input of only punctuation or spaces finds nothing rather than failing. Case and
    // accents are folded, so wörld matches World.
    const SearchCase cases[] = {
        {"hello world", {"/hello"}},
        {"world hello", {"/reversed"}},
        {"WORLD", {"/hello", "/reversed", "/accent"}},
        {"wörld", {"/hello", "/reversed", "/accent"}},
        {"grüße", {"/accent"}},
        {"GRÜßE", {"/accent"}},
        {"\"quoted words\"", {"/quoted"}},
        {"said \"quoted", {"/quoted"}},
        {"quoted\" OR \"twice", {}},
        {"\"", {}},
        {"...", {}},
        {"", {}},
        {"   ", {}},
        {"alpha OR beta", {"/or"}},
        {"NEAR(alpha beta)", {"/near"}},
        {"alph*", {}},
        {"text:alpha", {"/column"}},
        {"-alpha", {"/alpha-beta", "/or", "/near", "/column"}},
        {"alpha AND", {}},
        {"odd name", {"/bytes\xff\xfe.txt"}},
        {"absent", {}},
    };
    // A limit of 100 is above every expected set, so no case is cut short.
    for (const SearchCase& c : cases) EXPECT_EQ(sorted(index.search(c.text, 100)), c.paths) << c.text;
}

TEST(ContentIndexSearch, LimitIsHonoured) {
    TempDir dir;
    ContentIndex index((dir / "c.sqlite").string());
    test::Documents docs;
    for (int i = 0; i < 20; ++i) docs.emplace_back("/doc" + std::to_string(i), "common words here");
    addDocuments(index, docs);
    EXPECT_EQ(index.count(), 20);
    // Limits above the count stop at the 20 stored documents. Zero and negative limits return
    // nothing rather than everything.
    for (const auto& [limit, size] :
         std::vector<std::pair<int, std::size_t>>{{1, 1}, {7, 7}, {20, 20}, {200000, 20}, {0, 0}, {-1, 0}})
        EXPECT_EQ(index.search("common words", limit).size(), size) << limit;
}

TEST(ContentIndexClear, EmptiesAndCompactsTheDatabaseAndLog) {
    TempDir dir;
    const std::string path = (dir / "c.sqlite").string();
    ContentIndex index(path);
    test::Documents docs;
    // A fixed seed gives the same varied words on every run. About 300 documents of 12000
    // characters each, roughly 3.6 MB of text, push the database past 3,000,000 bytes.
    std::uint32_t seed = 12345;
    for (int d = 0; d < 300; ++d) {
        std::string text;
        while (text.size() < 12000) {
            seed = seed * 1103515245u + 12345u;
            text += "w" + std::to_string(seed % 50000) + " ";
        }
        // Each document ends with needle, so one search should find all 300.
        docs.emplace_back("/d/" + std::to_string(d) + ".txt", text + "needle");
    }
    addDocuments(index, docs);
    const std::uint64_t before = index.bytes();
    EXPECT_GT(before, 3'000'000u);
    EXPECT_EQ(index.search("needle", 1000).size(), 300u);

    // clear must raise the generation.
    const std::uint64_t generation = index.generation();
    index.clear();
    EXPECT_GT(index.generation(), generation);
    EXPECT_EQ(index.count(), 0);
    EXPECT_TRUE(index.search("needle", 1000).empty());
    EXPECT_TRUE(index.search("w1", 1000).empty());
    std::error_code ec;
    // The error_code overload of file_size returns -1 converted to uintmax_t for a missing file,
    // so this requires the log to exist and be empty.
    EXPECT_EQ(fs::file_size(path + "-wal", ec), 0u);
    // Compaction must bring the size below a twentieth of what it was before.
    EXPECT_LT(index.bytes(), before / 20) << "before " << before;
    std::cout << "bytes before clear " << before << ", after " << index.bytes() << "\n";

    // The index stays usable after clearing.
    addDocuments(index, {{"/again", "needle"}});
    EXPECT_EQ(sorted(index.search("needle", 10)), std::set<std::string>{"/again"});
}

// Closing folds the log back into the one database file, keeps every document for the next
// opening, and leaves an index that answers as an empty one and writes nothing.
TEST(ContentIndexClose, FoldsTheLogBackAndLeavesAnIndexThatWritesNothing) {
    TempDir dir;
    const std::string path = (dir / "c.sqlite").string();
    ContentIndex index(path);
    addDocuments(index, {{"/a", "alpha " + std::string(100000, 'a')}, {"/b", "beta words"}});
    // ASSERT, because the checks after close mean nothing unless a log was actually written.
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);

    index.close();
    std::error_code ec;
    // After close, the log is either removed or truncated to empty.
    EXPECT_TRUE(!fs::exists(path + "-wal") || fs::file_size(path + "-wal", ec) == 0) << "the log is still there";
    // With the log folded back, bytes counts only the main file.
    EXPECT_EQ(index.bytes(), fs::file_size(path));
    EXPECT_EQ(index.count(), 0);
    EXPECT_TRUE(index.search("beta", 10).empty());
    // clear on a closed index must not wipe the stored documents: the reopened index below still
    // counts 2.
    index.clear();
    const fs::path folder = dir / "vol";
    fs::create_directories(folder);
    std::ofstream(folder / "new.txt") << "gamma words";
    const auto volume = VolumeIndex::scanned({folder.string()}, 1);
    // The update sees new.txt but, after close, writes nothing. The reopened index below does not
    // find gamma.
    EXPECT_EQ(index.update(*volume, folder.string(), {folder.string()}), ContentIndex::Stats{});
    index.close();  // a second time: nothing happens

    ContentIndex reopened(path);
    EXPECT_EQ(reopened.count(), 2);
    EXPECT_EQ(sorted(reopened.search("beta", 10)), std::set<std::string>{"/b"});
    EXPECT_TRUE(reopened.search("gamma", 10).empty());
}

TEST(ContentIndexDatabase, BytesCountsTheLogOnlyWhenPresent) {
    TempDir dir;
    const std::string path = (dir / "c.sqlite").string();
    ContentIndex index(path);
    addDocuments(index, {{"/a", std::string(100000, 'a')}});
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    // While the log holds data, bytes is the main file plus the log.
    EXPECT_EQ(index.bytes(), fs::file_size(path) + fs::file_size(path + "-wal"));
    index.clear();  // checkpointed: the log is empty and may go
    // Once the emptied log is deleted, bytes must count only the main file and must not fail.
    fs::remove(path + "-wal");
    EXPECT_EQ(index.bytes(), fs::file_size(path));
}

}  // namespace
}  // namespace quorvanta::core
