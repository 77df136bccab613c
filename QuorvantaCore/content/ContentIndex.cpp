// ContentIndex: opening the database (and setting a damaged one aside), counting, sizing,
// checking, clearing and searching.
#include "QuorvantaCore/content/ContentIndex.h"

#include "QuorvantaCore/content/SqliteStatement.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/DataDirectory.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathText.h"
#include "platform/fs/RenameNoReplace.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

namespace quorvanta::core {

namespace {

// Names tried for a damaged database: ".damaged", then ".damaged-2" up to this number, as the
// settings file's unreadable copies are named.
constexpr int kKeptNames = 1000;

// The database file and its two side files.
std::array<std::string, 3> databaseFiles(const std::string& path) { return {path, path + "-wal", path + "-shm"}; }

std::uint64_t fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// What is wrong with an item where SQLite needs a file of its own (a folder, say); none for a
// regular file and for nothing at all.
std::optional<std::string> inTheWay(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    return std::string(platform::lastComponent(path)) + ": " +
           (S_ISDIR(st.st_mode) ? platform::errnoText(EISDIR) : std::string("not a regular file"));
}

// Creates the database file private to the user when it is missing, and takes the group's and
// others' access away from it and its side files where an older run left them open (SQLite gives
// new side files the mode of the database file). 0 or the errno value of a failed creation.
int makePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EEXIST) return errno;
    for (const std::string& file : databaseFiles(path)) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 07700);
    }
    return 0;
}

// The schema objects of an index: its tables, the index of its unique paths, and the tables FTS5
// keeps for `fts` (type, name).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kOwnObjects{{
    {"table", "docs"},
    {"index", "sqlite_autoindex_docs_1"},
    {"table", "fts"},
    {"table", "fts_data"},
    {"table", "fts_idx"},
    {"table", "fts_content"},
    {"table", "fts_docsize"},
    {"table", "fts_config"},
}};

// Reads the application id and the schema of an open database (which replays a log beside it),
// and says in `foreign` why it is another program's database: its application id is neither the
// index's nor none, or it holds an object that is not the index's. `foreign` stays empty for an
// index, old or new, and for an empty database; `appId` is the id read. SQLITE_OK or the result
// code of the read that failed.
int readOwner(sqlite3* db, std::int64_t& appId, std::string& foreign) {
    {
        SqliteStatement stmt(db, "PRAGMA application_id");
        if (stmt.step() != SQLITE_ROW) return stmt.error() != SQLITE_OK ? stmt.error() : SQLITE_ERROR;
        appId = stmt.int64(0);
    }
    if (appId != 0 && appId != ContentIndex::kApplicationId) {
        foreign = tr("not a content index: its application id is %lld", static_cast<long long>(appId));
        return SQLITE_OK;
    }
    SqliteStatement stmt(db, "SELECT type, name FROM sqlite_schema ORDER BY rowid");
    while (stmt.step() == SQLITE_ROW) {
        const std::string type(stmt.text(0).value_or(""));
        const std::string name(stmt.text(1).value_or(""));
        const bool own = std::any_of(kOwnObjects.begin(), kOwnObjects.end(),
                                     [&](const auto& object) { return object.first == type && object.second == name; });
        if (!own && foreign.empty()) foreign = tr("not a content index: it holds “%@”", name);
    }
    return stmt.error();
}

// Whether the file system that holds `path` is mounted read-only.
bool onReadOnlyFileSystem(const std::string& path) {
    struct statvfs st {};
    return ::statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

// The system's words for a failed write of the database at `path` (sqliteWriteFailed), as the
// errno it stands for says them: the errno SQLite kept where it keeps one (I/O errors, files that
// cannot be opened), else the one its code means.
std::string writeFailureWords(sqlite3* db, int rc, const std::string& path) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return platform::errnoText(ENOSPC);
        case SQLITE_READONLY:
            if (rc == SQLITE_READONLY_DBMOVED) return sqlite3_errstr(rc);
            return platform::errnoText(onReadOnlyFileSystem(path) ? EROFS : EACCES);
        case SQLITE_PERM:
            return platform::errnoText(EACCES);
        default:
            if (const int error = sqlite3_system_errno(db)) return platform::errnoText(error);
            return (rc & 0xff) == SQLITE_IOERR ? platform::errnoText(EIO) : sqlite3_errstr(rc);
    }
}

// Closes a connection without folding its log into the database: a damaged database keeps its log
// as it was, to be set aside with it.
void closeAsItIs(sqlite3* db) {
    if (!db) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
}

}  // namespace

const std::set<std::string>& ContentIndex::textExts() {
    static const std::set<std::string> exts{"txt",  "md",   "markdown", "csv",  "tsv", "log", "json", "xml", "yml",
                                            "yaml", "toml", "ini",      "html", "htm", "css", "js",   "ts",  "swift",
                                            "py",   "rb",   "go",       "rs",   "c",   "h",   "cpp",  "hpp", "m",
                                            "java", "kt",   "sh",       "zsh",  "sql", "tex"};
    return exts;
}

const std::set<std::string>& ContentIndex::allExts() {
    static const std::set<std::string> exts = [] {
        std::set<std::string> all = textExts();
        all.insert("pdf");
        return all;
    }();
    return exts;
}

ContentIndex::ContentIndex(const std::string& path) : ContentIndex(path, Limits{}) {}

ContentIndex::ContentIndex(const std::string& path, Limits limits) : limits_(limits), path_(path) {
    std::lock_guard guard(lock_);
    open();
}

ContentIndex::~ContentIndex() { sqlite3_close_v2(db_); }

std::shared_ptr<ContentIndex> ContentIndex::shared() {
    static const std::shared_ptr<ContentIndex> instance = std::make_shared<ContentIndex>(defaultPath());
    return instance;
}

void ContentIndex::open() {
    // At most one damaged database is set aside per opening: a fresh one found damaged at once
    // shows a fault that setting aside does not mend.
    for (bool mayReplace = true;; mayReplace = false) {
        std::string fault;
        std::string words;
        for (const std::string& file : databaseFiles(path_)) {
            if (const std::optional<std::string> what = inTheWay(file)) {
                fault = *what;
                break;
            }
        }
        if (fault.empty()) {
            if (const int error = makePrivate(path_)) {
                words = platform::errnoText(error);
            } else {
                int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
                std::int64_t appId = 0;
                std::string foreign;
                if (rc == SQLITE_OK) {
                    sqlite3_busy_timeout(db_, 5000);
                    // Before anything is written to it: another program's database stays as it is.
                    rc = readOwner(db_, appId, foreign);
                }
                if (rc == SQLITE_OK && foreign.empty()) {
                    // The FTS table stores its text: without contentless-delete (SQLite before
                    // 3.43) a contentless table cannot delete rows, and rows are deleted by rowid
                    // here. A library without FTS5 fails here with "no such module: fts5".
                    for (const char* sql : {
                             "PRAGMA journal_mode=WAL",
                             "PRAGMA synchronous=NORMAL",
                             "CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, "
                             "mtime INTEGER, size INTEGER)",
                             "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(text, tokenize='unicode61 "
                             "remove_diacritics 2')",
                         }) {
                        if ((rc = sqliteRun(db_, sql)) != SQLITE_OK) break;
                    }
                    // A new database, or an index made before the id was set. An index that cannot
                    // be written now gets it another time.
                    if (rc == SQLITE_OK && appId == 0)
                        sqliteExec(db_, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
                }
                if (rc == SQLITE_OK && foreign.empty()) {
                    settle();
                    return;
                }
                if (!foreign.empty()) {
                    fault = std::move(foreign);
                } else {
                    words = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
                    if (sqliteDamaged(rc)) fault = words;
                }
                closeAsItIs(db_);
                db_ = nullptr;
            }
        }
        if (!fault.empty() && mayReplace) {
            if (setAsideDamaged(fault)) continue;
            return;
        }
        Health health = health_;
        health.state = State::unavailable;
        health.problem = ContentUnavailable::cannotOpen(path_, fault.empty() ? words : fault);
        setHealth(std::move(health));
        return;
    }
}

bool ContentIndex::setAsideDamaged(const std::string& fault) {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    Health health = health_;
    // A damaged database that could not be moved before is the same damage found again.
    if (!damagedInPlace_) ++health.damages;
    health.fault = fault;
    health.keptAs.clear();
    damagedSince_ = true;
    const int error = setAside(health.keptAs);
    damagedInPlace_ = error != 0;
    // Whole as `health` reads it from now on: the opening that follows only confirms it or finds
    // the fresh database unusable.
    if (error != 0) {
        health.keptAs.clear();
        health.state = State::unavailable;
        health.problem = ContentUnavailable::cannotSetAside(path_, fault, platform::errnoText(error));
    } else {
        // The fresh database is built again from every volume: what an update could not write
        // before is part of that.
        unwritten_.clear();
        reopen_ = false;
        health.state = State::rebuilding;
        health.problem = ContentUnavailable::rebuilding();
    }
    setHealth(std::move(health));
    return error == 0;
}

int ContentIndex::setAside(std::string& keptAs) const {
    platform::FileSystem& fs = platform::realFileSystem();
    const std::array<std::string, 3> files = databaseFiles(path_);
    const auto present = [&fs](const std::string& file) {
        platform::FileStatus status;
        return fs.lstat(file, status) == 0;
    };
    for (int copy = 1; copy <= kKeptNames; ++copy) {
        const std::string base = path_ + ".damaged" + (copy == 1 ? "" : "-" + std::to_string(copy));
        const std::array<std::string, 3> kept = databaseFiles(base);
        if (std::any_of(kept.begin(), kept.end(), present)) continue;
        // The database first: a name taken meanwhile moves on to the next one.
        if (present(files[0])) {
            const int error = platform::renameNoReplace(fs, files[0], kept[0]);
            if (error == EEXIST) continue;
            if (error != 0) return error;
        }
        for (std::size_t i = 1; i < files.size(); ++i) {
            if (!present(files[i])) continue;
            // A side file that cannot follow would be read with the next database: it goes.
            if (const int error = platform::renameNoReplace(fs, files[i], kept[i]);
                error != 0 && fs.unlink(files[i]) != 0 && fs.rmdir(files[i]) != 0)
                return error;
        }
        keptAs = kept[0];
        return 0;
    }
    return EEXIST;
}

void ContentIndex::replaceDamaged(const std::string& fault) {
    closeAsItIs(db_);
    db_ = nullptr;
    if (setAsideDamaged(fault)) open();
}

bool ContentIndex::repairIf(int rc) {
    if (!sqliteDamaged(rc) || !db_) return false;
    replaceDamaged(sqlite3_errstr(rc));
    return true;
}

bool ContentIndex::failedWrite(int rc, const std::string& root) {
    if (repairIf(rc)) return true;
    if (!sqliteWriteFailed(rc) || !db_) return false;
    unwrittenWords_ = writeFailureWords(db_, rc, path_);
    unwritten_.insert(root);
    reopen_ = true;
    generation_.fetch_add(1, std::memory_order_acq_rel);
    settle();
    return true;
}

void ContentIndex::settle() {
    Health health = health_;
    health.problem.reset();
    if (!unwritten_.empty()) {
        health.state = State::incomplete;
        health.problem = ContentUnavailable::incomplete(unwrittenWords_);
    } else if (damagedSince_) {
        health.state = State::rebuilding;
        health.problem = ContentUnavailable::rebuilding();
    } else {
        health.state = State::ready;
    }
    setHealth(std::move(health));
}

void ContentIndex::setHealth(Health health) {
    std::lock_guard guard(healthLock_);
    health_ = std::move(health);
}

ContentIndex::Health ContentIndex::health() const {
    std::lock_guard guard(healthLock_);
    return health_;
}

void ContentIndex::rebuilt(std::uint64_t damages) {
    std::lock_guard guard(lock_);
    if (health_.damages != damages || health_.state != State::rebuilding) return;
    damagedSince_ = false;
    settle();
}

bool ContentIndex::check() {
    std::uint64_t damages = 0;
    {
        std::lock_guard guard(lock_);
        if (!db_) return true;
        damages = health_.damages;
    }
    std::string fault;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        // Closing the index interrupts the check: its snapshot would hold back the last
        // checkpoint.
        {
            std::lock_guard guard(checkLock_);
            if (closing_) {
                sqlite3_close_v2(db);
                return true;
            }
            checking_ = db;
        }
        SqliteStatement stmt(db, "PRAGMA quick_check");
        if (stmt.step() == SQLITE_ROW) {
            // One row "ok", or one row per problem found; its first line may only name the
            // database ("*** in database main ***").
            std::string first(stmt.text(0).value_or(""));
            if (first.starts_with("*** ") && first.find('\n') != std::string::npos)
                first.erase(0, first.find('\n') + 1);
            if (first != "ok") fault = first.substr(0, first.find('\n'));
        } else if (sqliteDamaged(stmt.error())) {
            fault = sqlite3_errstr(stmt.error());
        }
        std::lock_guard guard(checkLock_);
        checking_ = nullptr;
    }
    sqlite3_close_v2(db);
    if (fault.empty()) return true;
    std::lock_guard guard(lock_);
    // The database read may already have been set aside by a statement that found it damaged.
    if (health_.damages == damages && db_) replaceDamaged(fault);
    return false;
}

std::string ContentIndex::defaultPath() {
    return (platform::dataDirectory(AppInfo::name()) / "content.sqlite").string();
}

std::int64_t ContentIndex::count() {
    std::lock_guard guard(lock_);
    int rc = SQLITE_OK;
    {
        SqliteStatement stmt(db_, "SELECT count(*) FROM docs");
        if (stmt.step() == SQLITE_ROW) return stmt.int64(0);
        rc = stmt.error();
    }
    repairIf(rc);
    return 0;
}

std::uint64_t ContentIndex::bytes() const { return fileBytes(path_) + fileBytes(path_ + "-wal"); }

void ContentIndex::clear() {
    std::lock_guard guard(lock_);
    // Deleted rows stay in the FTS index until merged, and VACUUM writes through the log in WAL
    // mode: merge, compact, then fold the log back and truncate it. A damaged database is
    // replaced by an empty one, which is all that was asked.
    for (const char* sql : {"DELETE FROM docs", "DELETE FROM fts", "INSERT INTO fts(fts) VALUES('optimize')", "VACUUM",
                            "PRAGMA wal_checkpoint(TRUNCATE)"})
        if (repairIf(sqliteRun(db_, sql))) break;
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

void ContentIndex::close() {
    {
        std::lock_guard guard(checkLock_);
        closing_ = true;
        if (checking_) sqlite3_interrupt(checking_);
    }
    std::lock_guard guard(lock_);
    closed_ = true;
    if (!db_) return;
    sqliteExec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    // The last connection to close removes the emptied log; no statement is left open here.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::unordered_set<std::string> ContentIndex::search(const std::string& text, int limit) {
    // The whole text as one FTS5 phrase: quotes doubled inside, one at each end.
    std::string match = "\"";
    for (const char c : text) {
        if (c == '"') match += '"';
        match += c;
    }
    match += '"';

    std::unordered_set<std::string> paths;
    std::lock_guard guard(lock_);
    if (health_.problem) throw *health_.problem;
    if (limit <= 0 || !db_) return paths;  // a closed index finds nothing
    int rc = SQLITE_OK;
    {
        SqliteStatement stmt(db_, "SELECT d.path FROM fts JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ?1 LIMIT " +
                                      std::to_string(limit));
        stmt.bindText(1, match);
        while (stmt.step() == SQLITE_ROW) paths.insert(stmt.bytes(0));
        rc = stmt.error();
    }
    if (rc == SQLITE_OK) return paths;
    if (repairIf(rc)) throw *health_.problem;
    throw ContentUnavailable::searchFailed(sqlite3_errstr(rc));
}

}  // namespace quorvanta::core
