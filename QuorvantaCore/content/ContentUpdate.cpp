// ContentIndex::update: brings the documents under one volume root up to date with a volume
// index in one pass over its entries.
//
// Paths are compared and stored as their exact bytes (Linux names need not be UTF-8). Files are
// read outside the lock; the lock is held for the initial read of the documents, each batch write
// and the final removal. A statement that finds the database damaged has it replaced (the update
// ends there); the ids read at the start belong to the database the update began with, so once
// that one was replaced (by this update or by a search meanwhile) nothing more is written. A write
// that fails for the system's reasons (sqliteWriteFailed) ends the update too: a full disk would
// refuse every later batch as well, and the next update reads again what this one dropped.
#include "QuorvantaCore/content/ContentIndex.h"

#include "QuorvantaCore/content/SqliteStatement.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/fs/PathText.h"

#include <sqlite3.h>

#include <algorithm>
#include <bitset>
#include <string_view>
#include <unordered_map>

namespace quorvanta::core {

struct ContentIndex::Pending {
    std::string path;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    std::string text;
    bool hasText = false;  // counted `indexed` when written, else `skipped`
};

namespace {

constexpr std::size_t kBatchDocuments = 100;
constexpr std::size_t kBatchTextBytes = 32u << 20;  // pending texts past this are written early
constexpr std::uint32_t kCancelCheckEvery = 16384;
constexpr std::uint8_t kNotAFile = FIDX_FOLDER | FIDX_ROOT | FIDX_DELETED;

struct Recorded {
    std::int64_t id = 0;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
};

bool inAny(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return platform::isSameOrUnder(path, folder); });
}

// The result code of a statement that did not do what was asked: its failure, or SQLITE_ERROR
// when it failed without one (no row where one was due).
int failureOf(const SqliteStatement& stmt) { return stmt.error() != SQLITE_OK ? stmt.error() : SQLITE_ERROR; }

// Runs one document's statements: SQLITE_OK, or the result code of the first that fails.
int writeDocument(sqlite3* db, const std::string& path, std::int64_t mtime, std::int64_t size,
                  const std::string& text) {
    // An upsert keeps a changed file's id and gives the id of this very row, also when the same
    // path came twice in one batch.
    SqliteStatement doc(db,
                        "INSERT INTO docs(path, mtime, size) VALUES(?1, ?2, ?3) ON CONFLICT(path) DO UPDATE SET "
                        "mtime=excluded.mtime, size=excluded.size RETURNING id");
    if (!doc.bindText(1, path) || !doc.bind(2, mtime) || !doc.bind(3, size) || doc.step() != SQLITE_ROW)
        return failureOf(doc);
    const std::int64_t id = doc.int64(0);
    if (doc.step() != SQLITE_DONE) return failureOf(doc);
    SqliteStatement drop(db, "DELETE FROM fts WHERE rowid = ?1");
    if (!drop.bind(1, id) || !drop.run()) return failureOf(drop);
    SqliteStatement add(db, "INSERT INTO fts(rowid, text) VALUES(?1, ?2)");
    if (!add.bind(1, id) || !add.bindText(2, text) || !add.run()) return failureOf(add);
    return SQLITE_OK;
}

// Removes one document: SQLITE_OK, or the result code of the statement that failed (SQLITE_ERROR
// when there was no such document).
int removeDocument(sqlite3* db, std::int64_t id) {
    SqliteStatement dropText(db, "DELETE FROM fts WHERE rowid = ?1");
    if (!dropText.bind(1, id) || !dropText.run()) return failureOf(dropText);
    SqliteStatement dropDoc(db, "DELETE FROM docs WHERE id = ?1");
    if (!dropDoc.bind(1, id) || !dropDoc.run()) return failureOf(dropDoc);
    return sqlite3_changes(db) > 0 ? SQLITE_OK : SQLITE_ERROR;
}

// How one document's statements went.
enum class Outcome { written, failed, batchLost };

// Runs `write` (SQLITE_OK when every statement worked, else the failure's result code) in its own
// savepoint of the open transaction: when a statement fails, whatever the document wrote is
// undone and the batch goes on. Some errors (a full disk, an I/O error, RAISE(ROLLBACK) in a
// trigger) make SQLite roll back the whole transaction instead: the batch is lost, and nothing
// more may be written for it, since each later statement would commit on its own, uncounted. A
// failure that says the database is damaged or could not be written is kept in `fatal`, and
// loses the batch too.
template <class Write>
Outcome inSavepoint(sqlite3* db, const Write& write, int& fatal) {
    int rc = sqliteRun(db, "SAVEPOINT doc");
    if (rc == SQLITE_OK) {
        rc = write();
        if (rc != SQLITE_OK) sqliteExec(db, "ROLLBACK TO doc");
        sqliteExec(db, "RELEASE doc");
    }
    if (sqliteDamaged(rc) || sqliteWriteFailed(rc)) {
        fatal = rc;
        return Outcome::batchLost;
    }
    if (sqlite3_get_autocommit(db)) return Outcome::batchLost;
    return rc == SQLITE_OK ? Outcome::written : Outcome::failed;
}

// Ends the transaction of a batch: SQLITE_OK when it was committed, else (rolled back) the
// result code that says why.
int commitBatch(sqlite3* db, int fatal) {
    const int rc = fatal != SQLITE_OK ? fatal : sqliteRun(db, "COMMIT");
    if (rc != SQLITE_OK) sqliteExec(db, "ROLLBACK");
    return rc;
}

}  // namespace

bool ContentIndex::flush(std::vector<Pending>& pending, Stats& stats, std::uint64_t damages,
                         const std::string& root) {
    std::int64_t indexed = 0, skipped = 0;
    bool committed = false;
    bool same = true;
    {
        std::lock_guard guard(lock_);
        same = health_.damages == damages && db_;
        if (same && !pending.empty()) {
            int rc = sqliteRun(db_, "BEGIN");
            if (rc == SQLITE_OK) {
                int fatal = SQLITE_OK;
                for (const Pending& p : pending) {
                    // A document that fails leaves no half row behind and is not recorded, so the
                    // next update tries it again.
                    const Outcome outcome = inSavepoint(
                        db_, [&] { return writeDocument(db_, p.path, p.mtime, p.size, p.text); }, fatal);
                    if (outcome == Outcome::batchLost) break;  // and COMMIT fails: nothing is counted
                    if (outcome == Outcome::written) ++(p.hasText ? indexed : skipped);
                }
                rc = commitBatch(db_, fatal);
                committed = rc == SQLITE_OK;
            }
            if (failedWrite(rc, root)) {
                same = false;
                stats.incomplete = !sqliteDamaged(rc);
            }
        }
    }
    pending.clear();
    if (committed) {
        stats.indexed += indexed;
        stats.skipped += skipped;
        if (indexed + skipped > 0) generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (bytes() > limits_.totalBytes) stats.full = true;
    return same;
}

ContentIndex::Stats ContentIndex::update(const VolumeIndex& index, const std::string& root,
                                         const std::vector<std::string>& folders,
                                         const std::function<bool()>& cancelled,
                                         const std::vector<std::string>& innerRoots) {
    Stats stats;
    // An index already past its budget takes nothing new, not even one more batch.
    stats.full = bytes() > limits_.totalBytes;
    const std::string rootPrefix = platform::joinPath(root, "");  // what every path below the root starts with

    // The documents under the root, minus those of the volumes nested in it, in the database as
    // it is now (`damages` names it).
    std::unordered_map<std::string, Recorded> recorded;
    std::uint64_t damages = 0;
    {
        std::lock_guard guard(lock_);
        // An index that could not be opened tries again, and so does one that could not be written:
        // SQLite keeps a database it could only open for reading read-only on that connection.
        if (!closed_ && (!db_ || reopen_)) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            reopen_ = false;
            open();
        }
        if (!db_) return stats;
        damages = health_.damages;
        int rc = SQLITE_OK;
        {
            SqliteStatement stmt(db_,
                                 "SELECT id, path, mtime, size FROM docs "
                                 "WHERE substr(CAST(path AS BLOB), 1, ?1) = CAST(?2 AS BLOB)");
            stmt.bind(1, static_cast<std::int64_t>(rootPrefix.size()));
            stmt.bindBlob(2, rootPrefix);
            while (stmt.step() == SQLITE_ROW) {
                std::string path = stmt.bytes(1);
                if (inAny(path, innerRoots)) continue;
                recorded.emplace(std::move(path), Recorded{stmt.int64(0), stmt.int64(2), stmt.int64(3)});
            }
            rc = stmt.error();
        }
        if (repairIf(rc)) return stats;
    }

    std::bitset<65536> candidate;
    for (const std::uint16_t id : index.extIDs({allExts().begin(), allExts().end()})) candidate.set(id);

    std::unordered_set<std::string> seen;
    std::vector<Pending> pending;
    std::size_t pendingText = 0;
    // Without folders no file qualifies: the walk (a path built for every text file and PDF of
    // the volume) would find nothing, and every document under the root goes.
    const std::uint32_t end = folders.empty() ? 0 : index.count();
    for (std::uint32_t i = 0; i < end; ++i) {
        if (i % kCancelCheckEvery == 0 && cancelled && cancelled()) {
            flush(pending, stats, damages, root);
            return stats;
        }
        if (index.flags(i).rawValue & kNotAFile) continue;
        if (!candidate.test(index.extID(i))) continue;
        std::string path = index.path(i);
        if (!inAny(path, folders) || inAny(path, innerRoots)) continue;
        // Two live entries with one path are one file: the first one stands for it.
        if (!seen.insert(path).second) continue;

        const auto mtime = static_cast<std::int64_t>(index.mtime(i));
        const std::uint64_t size = index.size(i);
        const auto known = recorded.find(path);
        if (known != recorded.end() && known->second.mtime == mtime &&
            known->second.size == static_cast<std::int64_t>(size)) {
            ++stats.unchanged;
            continue;
        }
        if (stats.full) continue;

        std::optional<std::string> text = extract(path, index.extName(index.extID(i)), size, limits_);
        pendingText += text ? text->size() : 0;
        pending.push_back(Pending{std::move(path), mtime, static_cast<std::int64_t>(size),
                                  text ? std::move(*text) : std::string(), text.has_value()});
        if (pending.size() >= kBatchDocuments || pendingText >= kBatchTextBytes) {
            if (!flush(pending, stats, damages, root)) return stats;
            pendingText = 0;
        }
    }
    if (!flush(pending, stats, damages, root)) return stats;

    // Documents whose file was not seen, after a complete walk only.
    std::int64_t removed = 0;
    bool committed = false;
    {
        std::lock_guard guard(lock_);
        if (health_.damages != damages || !db_) return stats;
        int rc = sqliteRun(db_, "BEGIN");
        if (rc == SQLITE_OK) {
            int fatal = SQLITE_OK;
            for (const auto& [path, doc] : recorded) {
                if (seen.contains(path)) continue;
                // A document whose removal fails keeps its text.
                const Outcome outcome = inSavepoint(
                    db_, [&, id = doc.id] { return removeDocument(db_, id); }, fatal);
                if (outcome == Outcome::batchLost) break;
                if (outcome == Outcome::written) ++removed;
            }
            rc = commitBatch(db_, fatal);
            committed = rc == SQLITE_OK;
        }
        if (failedWrite(rc, root)) {
            stats.incomplete = !sqliteDamaged(rc);
        } else if (unwritten_.erase(root) > 0) {
            // This root's documents are all written now.
            generation_.fetch_add(1, std::memory_order_acq_rel);
            settle();
        }
    }
    if (committed && removed > 0) {
        stats.removed = removed;
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    return stats;
}

}  // namespace quorvanta::core
