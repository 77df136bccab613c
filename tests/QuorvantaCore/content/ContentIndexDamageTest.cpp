// Damaged content databases: set aside under a free name with their side files, replaced by a
// fresh one, and content terms refused with "content index not available: …" until the owner
// says the rebuild is done; through the index, the searcher, the local API and MCP. Also the
// files' mode and what happens when nothing can be set aside or opened.
#include "QuorvantaCore/content/ContentIndex.h"

#include "QuorvantaCore/api/LocalAPI.h"
#include "QuorvantaCore/api/MCP.h"
#include "QuorvantaCore/api/VolumeSearch.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/json/JSONText.h"
#include "QuorvantaCore/query/Calendar.h"
#include "QuorvantaCore/query/QueryParser.h"
#include "QuorvantaCore/search/Searcher.h"
#include "tests/QuorvantaCore/content/ContentIndexTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PassableAncestors.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::fileMode;
using quorvanta::test::readFile;
using quorvanta::test::TempDir;
using State = ContentIndex::State;

constexpr const char* kRebuildingError = "content index not available: it was damaged and is being built again";

// The error a search gives, or "answered" when it gives paths.
std::string damageSearchOutcome(ContentIndex& index, const std::string& text) {
    try {
        index.search(text, 100);
    } catch (const ContentUnavailable& unavailable) {
        return unavailable.what();
    }
    return "answered";
}

// A database of three documents folded into its one file, as a closed index leaves it.
void damageMakeDatabase(const std::string& path) {
    ContentIndex index(path);
    test::addDocuments(index, {{"/d/a.txt", "alpha words"}, {"/d/b.txt", "beta words"}, {"/d/c.txt", "gamma words"}});
    index.close();
}

// The root page of a table or index of the database, read through a connection of the test's own.
int damageRootPage(const std::string& path, const std::string& name) {
    sqlite3* db = nullptr;
    int page = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) page = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    EXPECT_GT(page, 1) << name;
    return page;
}

void damageWrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Inverts the page-type byte of the root page of `table`: the b-tree page is no longer one.
void damageFlipPageType(const std::string& path, const std::string& table) {
    const int page = damageRootPage(path, table);
    std::string bytes = readFile(path);
    const std::size_t pageSize = (std::uint8_t(bytes.at(16)) << 8) | std::uint8_t(bytes.at(17));
    bytes.at(std::size_t(page - 1) * pageSize) ^= '\xff';
    damageWrite(path, bytes);
}

// Bytes that are no database: the same pseudo-random ones every run.
std::string damageGarbage(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint32_t seed = 2166136261u;
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Where a damaged database is found.
enum class FoundAt { opening, check, search };

struct DamageCase {
    const char* what;
    std::function<void(const std::string& path)> damage;
    FoundAt foundAt;
    const char* fault;    // empty: SQLite's words, whatever they are
    bool folder = false;  // what was set aside is a folder
};

TEST(ContentIndexDamage, DamagedDatabasesAreSetAsideAndBuiltAfresh) {
    const DamageCase cases[] = {
        {"random bytes", [](const std::string& p) { damageWrite(p, damageGarbage(20000)); }, FoundAt::opening,
         "file is not a database"},
        {"cut to 5,000 bytes",
         [](const std::string& p) {
             damageMakeDatabase(p);
             fs::resize_file(p, 5000);
         },
         FoundAt::opening, "database disk image is malformed"},
        {"a folder in its place",
         [](const std::string& p) {
             fs::create_directory(p);
             damageWrite(p + "/inside", "kept");
         },
         FoundAt::opening, "content.sqlite: Is a directory", true},
        {"a folder in the place of its log",
         [](const std::string& p) {
             damageMakeDatabase(p);
             fs::create_directory(p + "-wal");
         },
         FoundAt::opening, "content.sqlite-wal: Is a directory"},
        // No statement of opening or searching reads the sizes table: only the whole check does.
        {"a flipped byte in a page of the sizes table",
         [](const std::string& p) {
             damageMakeDatabase(p);
             damageFlipPageType(p, "fts_docsize");
         },
         FoundAt::check, ""},
        {"a flipped byte in the documents' page",
         [](const std::string& p) {
             damageMakeDatabase(p);
             damageFlipPageType(p, "docs");
         },
         FoundAt::search, "database disk image is malformed"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir / "content.sqlite").string();
        c.damage(path);
        const std::string damagedBytes = c.folder ? "" : readFile(path);

        ContentIndex index(path);
        if (c.foundAt != FoundAt::opening) {
            EXPECT_EQ(index.health().state, State::ready);
            if (c.foundAt == FoundAt::check) {
                EXPECT_EQ(damageSearchOutcome(index, "alpha words"), "answered");
                EXPECT_FALSE(index.check());
            } else {
                // The search that finds the damage cannot answer either.
                EXPECT_EQ(damageSearchOutcome(index, "alpha words"), kRebuildingError);
            }
        }

        const ContentIndex::Health health = index.health();
        EXPECT_EQ(health.state, State::rebuilding);
        EXPECT_EQ(health.damages, 1u);
        if (*c.fault != '\0') {
            EXPECT_EQ(health.fault, c.fault);
        } else {
            EXPECT_FALSE(health.fault.empty());
        }
        EXPECT_EQ(health.keptAs, path + ".damaged");
        ASSERT_TRUE(health.problem);
        EXPECT_EQ(health.problem->what(), std::string(kRebuildingError));
        // What was damaged is kept as it was; a fresh, private database stands in its place.
        if (c.folder) {
            EXPECT_EQ(readFile(path + ".damaged/inside"), "kept");
        } else {
            EXPECT_TRUE(readFile(path + ".damaged") == damagedBytes) << "the damaged file was changed";
        }
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fileMode(path), 0600u);
        EXPECT_EQ(index.count(), 0);
        EXPECT_EQ(damageSearchOutcome(index, "alpha words"), kRebuildingError);
        EXPECT_TRUE(index.check());

        // Filled again, the index answers: honestly empty now.
        index.rebuilt(0);
        EXPECT_EQ(index.health().state, State::rebuilding) << "the word for an older damage changes nothing";
        index.rebuilt(1);
        EXPECT_EQ(index.health().state, State::ready);
        EXPECT_FALSE(index.health().problem);
        EXPECT_EQ(index.health().keptAs, path + ".damaged") << "the notice stays";
        EXPECT_EQ(damageSearchOutcome(index, "alpha words"), "answered");
        test::addDocuments(index, {{"/new.txt", "alpha words"}});
        EXPECT_EQ(index.search("alpha words", 10).size(), 1u);
    }
}

// A damaged database goes to the first name that nothing holds, with its log and shared-memory
// files beside it under the same name, so that the fresh database never reads the old ones.
TEST(ContentIndexDamage, SetAsideUnderAFreeNameWithItsSideFiles) {
    TempDir dir;
    const std::string path = (dir / "content.sqlite").string();
    const std::string garbage = damageGarbage(8192);
    damageWrite(path, garbage);
    damageWrite(path + "-wal", "log");
    damageWrite(path + "-shm", "shared memory");
    // Earlier damaged databases, whole or in part, hold the first two names.
    damageWrite(path + ".damaged", "first");
    damageWrite(path + ".damaged-2-wal", "log of the second");

    ContentIndex index(path);
    EXPECT_EQ(index.health().keptAs, path + ".damaged-3");
    EXPECT_EQ(readFile(path + ".damaged"), "first");
    EXPECT_EQ(readFile(path + ".damaged-2-wal"), "log of the second");
    EXPECT_FALSE(fs::exists(path + ".damaged-2"));
    EXPECT_TRUE(readFile(path + ".damaged-3") == garbage) << "the damaged file was changed";
    EXPECT_EQ(readFile(path + ".damaged-3-wal"), "log");
    // SQLite rewrites the shared memory of a log it opens; it goes along all the same.
    EXPECT_TRUE(fs::exists(path + ".damaged-3-shm"));
    EXPECT_NE(readFile(path + "-wal"), "log");
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.health().state, State::rebuilding);

    // The next damage takes the next name.
    index.close();
    damageWrite(path, garbage);
    ContentIndex again(path);
    EXPECT_EQ(again.health().keptAs, path + ".damaged-4");
}

// An update whose database was replaced meanwhile (here by a search in its cancellation callback,
// standing for a search on another thread) writes nothing more: the ids it read belong to the
// damaged database.
TEST(ContentIndexDamage, AnUpdateStopsWritingOnceItsDatabaseWasReplaced) {
    TempDir dir;
    const fs::path root = dir / "vol";
    fs::create_directories(root / "docs");
    for (int i = 0; i < 3; ++i) std::ofstream(root / "docs" / ("f" + std::to_string(i) + ".txt")) << "delta words";
    const std::string path = (dir / "content.sqlite").string();
    damageMakeDatabase(path);
    // Only a search reads the text index's pages; the update's first read does not.
    damageFlipPageType(path, "fts_data");

    ContentIndex index(path);
    const auto volume = VolumeIndex::scanned({root.string()}, 1);
    std::string seen;
    const ContentIndex::Stats stats = index.update(*volume, root.string(), {(root / "docs").string()}, [&] {
        if (seen.empty()) seen = damageSearchOutcome(index, "alpha words");
        return false;
    });
    EXPECT_EQ(seen, kRebuildingError);
    EXPECT_EQ(stats, ContentIndex::Stats{});
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.health().damages, 1u);
    EXPECT_EQ(test::docPaths(index).size(), 0u);

    // The next update fills the fresh database.
    EXPECT_EQ(index.update(*volume, root.string(), {(root / "docs").string()}).indexed, 3);
}

// Searches, counts and an update from several threads at once while the database turns out to be
// damaged: one replacement, every search of a content term refused or answered, never a crash.
TEST(ContentIndexDamage, ThreadsThatMeetTheDamageAtOnceReplaceItOnce) {
    TempDir dir;
    const fs::path root = dir / "vol";
    fs::create_directories(root / "docs");
    std::ofstream(root / "docs" / "a.txt") << "epsilon words";
    const std::string path = (dir / "content.sqlite").string();
    damageMakeDatabase(path);
    damageFlipPageType(path, "fts_data");
    ContentIndex index(path);
    const auto volume = VolumeIndex::scanned({root.string()}, 1);

    std::atomic<int> refused{0};
    std::atomic<int> other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const std::string outcome = damageSearchOutcome(index, "alpha words");
                (outcome == kRebuildingError ? refused : other).fetch_add(1);
                index.count();
                index.health();
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) index.update(*volume, root.string(), {(root / "docs").string()});
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 80);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(index.health().damages, 1u);
    EXPECT_EQ(index.health().state, State::rebuilding);
    EXPECT_TRUE(fs::exists(path + ".damaged"));
    EXPECT_FALSE(fs::exists(path + ".damaged-2"));
    index.rebuilt(1);
    EXPECT_EQ(damageSearchOutcome(index, "epsilon words"), "answered");
}

// While the index rebuilds, a content term is an error wherever it is asked: the searcher, the
// local API's reply and the MCP tool's result; other terms are answered as ever.
TEST(ContentIndexDamage, AContentTermIsAnErrorEverywhereWhileTheIndexCannotSearch) {
    TempDir dir;
    const fs::path root = dir / "vol";
    fs::create_directories(root);
    std::ofstream(root / "zeta.txt") << "zeta words";
    const std::string path = (dir / "content.sqlite").string();
    damageWrite(path, damageGarbage(8192));
    const auto content = std::make_shared<ContentIndex>(path);
    ASSERT_EQ(content->health().state, State::rebuilding);
    const auto volume = VolumeIndex::scanned({root.string()}, 1);
    volume->setContent(content);

    const auto now = std::chrono::system_clock::now();
    Searcher searcher(volume);
    for (const char* text : {"content:zeta", "!content:zeta", "zeta content:words", "other | content:zeta"}) {
        const Query query = QueryParser::parse(text, now, Calendar::current());
        try {
            searcher.search(query, false);
            ADD_FAILURE() << text << " was answered";
        } catch (const ContentUnavailable& unavailable) {
            EXPECT_EQ(std::string(unavailable.what()), kRebuildingError) << text;
        }
    }
    const auto named = searcher.search(QueryParser::parse("zeta", now, Calendar::current()), false);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->size(), 1u);

    LocalAPI::Backend backend;
    backend.volumes = [] { return std::vector<LocalAPI::Volume>{}; };
    backend.search = [&](const Query& query, std::int64_t limit) {
        return LocalAPI::searchVolumes({{"vol", root.string(), volume}}, query, limit);
    };
    const std::string refused = std::string(R"({"error":")") + kRebuildingError + R"(","ok":false})";
    EXPECT_EQ(LocalAPI::handle(R"({"op":"search","query":"content:zeta"})", backend), refused);
    EXPECT_EQ(LocalAPI::handle(R"({"op":"search","query":"zeta"})", backend).substr(0, 11), R"({"ok":true,)");

    const std::optional<std::string> mcp = MCP::handle(
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_files","arguments":{"query":"content:zeta"}}})",
        [&](std::string_view request) { return LocalAPI::handle(request, backend); });
    ASSERT_TRUE(mcp);
    const auto reply = parseJSONStrict(*mcp);
    ASSERT_TRUE(reply) << *mcp;
    EXPECT_EQ(reply->at("result").at("isError"), true) << *mcp;
    EXPECT_EQ(reply->at("result").at("content").at(0).at("text"), refused) << *mcp;

    // Rebuilt (here: nothing to fill), the same search is an honest empty answer.
    content->rebuilt(1);
    EXPECT_EQ(LocalAPI::handle(R"({"op":"search","query":"content:zeta"})", backend),
              R"({"ok":true,"query":"content:zeta","results":[],"shown":0,"total":0})");
}

// The database and its side files hold the words of the user's documents: 0600 when they are made,
// and files an older run left readable by others are made private on opening, documents kept.
// The process's file mode mask, set for one case.
struct DamageUmask {
    explicit DamageUmask(mode_t mask) : before(::umask(mask)) {}
    ~DamageUmask() { ::umask(before); }
    const mode_t before;
};

TEST(ContentIndexDamage, TheDatabaseAndItsSideFilesArePrivate) {
    const DamageUmask mask(022);
    TempDir dir;
    const std::string fresh = (dir / "fresh.sqlite").string();
    {
        ContentIndex index(fresh);
        test::addDocuments(index, {{"/a.txt", "alpha"}});
        for (const std::string& file : {fresh, fresh + "-wal", fresh + "-shm"})
            EXPECT_EQ(fileMode(file), 0600u) << file;
    }

    const std::string older = (dir / "older.sqlite").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(older.c_str(), &db), SQLITE_OK);
        for (const char* sql :
             {"PRAGMA journal_mode=WAL",
              "CREATE TABLE docs(id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, mtime INTEGER, size INTEGER)",
              "INSERT INTO docs(path, mtime, size) VALUES('/old.txt', 0, 0)"})
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
    }
    for (const std::string& file : {older, older + "-wal", older + "-shm"}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        ::chmod(file.c_str(), 0644);
    }
    ContentIndex index(older);
    for (const std::string& file : {older, older + "-wal", older + "-shm"}) EXPECT_EQ(fileMode(file), 0600u) << file;
    EXPECT_EQ(index.count(), 1);
}

// The application id and the names of the tables of the database at `path` (with its log), read
// through a connection of the test's own: "7: docs fts notes".
std::string foreignOutline(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            out = std::to_string(sqlite3_column_int64(stmt, 0)) + ":";
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'fts_%'",
                               -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out += std::string(" ") + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// Runs statements on the database at `path` through a connection of the test's own; with
// `keepLog`, the connection leaves its log unfolded beside the database, as a crash would.
void foreignRun(const std::string& path, const std::vector<std::string>& statements, bool keepLog = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : statements)
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    if (keepLog) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

// The tables of the index, as a build of it made them before it set an application id.
const std::vector<std::string> kForeignOlderIndex = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE docs(id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, mtime INTEGER, size INTEGER)",
    "CREATE VIRTUAL TABLE fts USING fts5(text, tokenize='unicode61 remove_diacritics 2')",
    "INSERT INTO docs(path, mtime, size) VALUES('/old.txt', 0, 9)",
    "INSERT INTO fts(rowid, text) VALUES(1, 'old words')",
};

// A database that is not the index's, in its place or made so by a log of another database that
// SQLite replays on opening, is never written to: it is set aside with its side files and told as
// a damaged one is, and a fresh index takes its place. An index without an application id whose
// tables are the index's is an older index: kept, and given the id.
TEST(ContentIndexDamage, ADatabaseThatIsNotTheIndexsIsSetAsideAndAnOlderIndexIsKept) {
    const std::string ours = std::to_string(ContentIndex::kApplicationId);
    struct ForeignCase {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* fault;  // empty: kept
        std::string keptOutline;
    };
    const ForeignCase cases[] = {
        {"the log of another database of the same page size beside a restored index",
         [](const std::string& p) {
             damageMakeDatabase(p);
             const std::string other = p + ".other";
             foreignRun(other, {"PRAGMA journal_mode=WAL", "CREATE TABLE notes(body TEXT)",
                                "INSERT INTO notes VALUES('private notes')"},
                        true);
             fs::copy_file(other + "-wal", p + "-wal");
         },
         "not a content index: it holds “notes”", "0: notes"},
        {"a table of another program added to the index",
         [](const std::string& p) {
             damageMakeDatabase(p);
             foreignRun(p, {"CREATE TABLE notes(body TEXT)"});
         },
         "not a content index: it holds “notes”", ours + ": docs fts notes"},
        {"another program's application id",
         [](const std::string& p) {
             damageMakeDatabase(p);
             foreignRun(p, {"PRAGMA application_id=7"});
         },
         "not a content index: its application id is 7", "7: docs fts"},
        {"another program's database without an id",
         [](const std::string& p) { foreignRun(p, {"CREATE TABLE docs(x)", "CREATE INDEX byx ON docs(x)"}); },
         "not a content index: it holds “byx”", "0: docs"},
        {"an older index without an id", [](const std::string& p) { foreignRun(p, kForeignOlderIndex); }, "", ""},
        {"a new database", [](const std::string&) {}, "", ""},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir / "content.sqlite").string();
        c.make(path);
        const bool kept = *c.fault == '\0';
        const std::uint64_t before = kept && fs::exists(path) ? 1 : 0;

        ContentIndex index(path);
        const ContentIndex::Health health = index.health();
        if (kept) {
            EXPECT_EQ(health.state, State::ready);
            EXPECT_EQ(health.damages, 0u);
            EXPECT_EQ(index.count(), static_cast<std::int64_t>(before));
            EXPECT_EQ(damageSearchOutcome(index, "old words"), "answered");
            EXPECT_FALSE(fs::exists(path + ".damaged"));
        } else {
            EXPECT_EQ(health.state, State::rebuilding);
            EXPECT_EQ(health.damages, 1u);
            EXPECT_EQ(health.fault, c.fault);
            EXPECT_EQ(health.keptAs, path + ".damaged");
            EXPECT_EQ(damageSearchOutcome(index, "alpha words"), kRebuildingError);
            // Set aside as it was, its log with it; nothing of it stays in the fresh index.
            EXPECT_EQ(foreignOutline(path + ".damaged"), c.keptOutline);
            EXPECT_EQ(index.count(), 0);
        }
        index.close();
        EXPECT_EQ(foreignOutline(path), ours + ": docs fts");
    }
}

// Where a damaged database cannot be moved, the index is unavailable with the reason, and an update
// tries again once the folder lets it. Run as another user than root, since root may write
// anywhere. (In the suite of the other case that forks: this one's earlier cases leave the search
// pool's threads behind, beside which no child may be forked.)
TEST(ContentIndexDatabase, UnavailableUntilTheFolderLetsItMoveTheDamageAsUnprivilegedUser) {
    if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot drop privileges";
    TempDir dir;
    const fs::path damaged = dir / "damaged";
    fs::create_directories(damaged);
    damageWrite((damaged / "content.sqlite").string(), damageGarbage(8192));
    const fs::path volumeRoot = dir / "vol";
    fs::create_directories(volumeRoot);
    const auto volume = VolumeIndex::scanned({volumeRoot.string()}, 1);
    const quorvanta::test::PassableAncestors passable(damaged);
    if (::chown(damaged.c_str(), 65534, 65534) != 0 || ::chown((damaged / "content.sqlite").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give the folder away";
    ::chmod(damaged.c_str(), 0555);

    const auto outcome = quorvanta::test::runInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop privileges");
        std::string out;
        const std::string damagedPath = (damaged / "content.sqlite").string();
        ContentIndex stuck(damagedPath);
        const ContentIndex::Health health = stuck.health();
        out += damageSearchOutcome(stuck, "x") + "\n";
        out += std::to_string(health.damages) + " [" + health.keptAs + "]\n";
        // Allowed to move it, the next update sets it aside: the same damage, not a second one.
        ::chmod(damaged.c_str(), 0755);
        stuck.update(*volume, volumeRoot.string(), {});
        out += std::to_string(stuck.health().damages) + " [" + stuck.health().keptAs + "] " +
               damageSearchOutcome(stuck, "x");
        return out;
    });
    ::chmod(damaged.c_str(), 0755);
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    const std::string damagedPath = (damaged / "content.sqlite").string();
    EXPECT_EQ(outcome.output, "content index not available: " + damagedPath +
                                  " is damaged (file is not a database) and cannot be set aside: Permission "
                                  "denied\n"
                                  "1 []\n"
                                  "1 [" +
                                  damagedPath + ".damaged] " + kRebuildingError);
}

}  // namespace
}  // namespace quorvanta::core
