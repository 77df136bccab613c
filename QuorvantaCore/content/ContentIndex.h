// ContentIndex: the full-text index behind the `content:` filter. One SQLite database with an
// FTS5 table holds the text of the text files and PDFs of the folders chosen for content search;
// the searcher asks it for the paths that contain a phrase, and the application's content
// maintenance brings it up to date from a volume index (`update`).
//
// Database: "content.sqlite" in the data directory, write-ahead logged. `docs` has one row per
// file an update looked at (absolute path as its exact bytes, modification time in Unix seconds,
// size); `fts` holds the text under rowid = `docs.id`, tokenised by unicode61 with diacritics
// removed, so matching ignores case and accents. A file that gave no text has a row with empty
// text, so it is not read again until it changes. The database and its "-wal" and "-shm" files
// are private to the user (0600): they hold the words of the user's documents. The header's
// application id is `kApplicationId`; an index made before it was set has none.
//
// Another database: one whose application id is another program's, or that holds a table, index,
// view or trigger other than the index's own (`docs`, `fts` and FTS5's tables of it), once SQLite
// has replayed whatever log lay beside it, is not the index's and is never written to: it is set
// aside and replaced as a damaged one is, with a fault that says so. A database without an
// application id whose tables are all the index's is an older index and is kept.
//
// Damage: a database that SQLite finds damaged (SQLITE_CORRUPT, SQLITE_NOTADB) when it is opened,
// when `check` reads it, or at any later statement, or an item in the way of one of its files (a
// folder), is set aside with its "-wal" and "-shm" under the first name of
// "content.sqlite.damaged", "content.sqlite.damaged-2", "content.sqlite.damaged-3", ... that no
// file holds, side files included (an earlier one is never replaced), and a fresh database takes
// its place. The index is then `rebuilding`: it refuses content searches until its owner has
// filled it again from every volume and says so (`rebuilt`). When the database cannot be opened
// or made, or a damaged one cannot be moved away, the index is `unavailable` and refuses content
// searches; each update tries to open it again. `health` tells the owner all of this.
//
// Failed writes: when an update cannot write (no space left, an I/O error, a read-only file
// system or database file: SQLite's SQLITE_FULL, SQLITE_IOERR, SQLITE_READONLY, SQLITE_CANTOPEN,
// SQLITE_PERM), its transaction is rolled back, nothing of it is counted, and it stops there: the
// documents it did not write are read again by the next update, since their rows do not match
// their files. The index is then `incomplete` and refuses content searches with the system's
// words, until an update of that root ends without a failed write. The update after a failed
// write opens the database again first (SQLite keeps a database it could only open for reading
// read-only for as long as the connection lives).
//
// Threads: one connection per instance behind `lock_`. `search`, `count` and `clear` hold the
// lock throughout; an update holds it only for its initial read, each batch write and the final
// removal, so searches run while it reads files, and it writes nothing more once the database it
// began with was set aside meanwhile. `check` reads through a connection of its own without the
// lock; `checkLock_` guards that connection while `close` may interrupt it. `health_` is written
// under both `lock_` and `healthLock_` and read under either, so `health` never waits for a batch
// write. `bytes` reads file sizes only and takes no lock. `generation` may be read from any
// thread.
//
// Errors: nothing throws but `search`, with ContentUnavailable, whenever it cannot answer: the
// index is rebuilding or unavailable, or its statement failed. Other statement failures give
// empty results (`count` 0, nothing written).
//
// Lifetime: the connection stays open until `close` (the end of the process calls it, since the
// process ends without running destructors) or the destructor. A closed index answers as an empty
// one and writes nothing.
#pragma once

#include "QuorvantaCore/content/ContentUnavailable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace quorvanta::core {

class VolumeIndex;

class ContentIndex final {
public:
    // Extraction and size limits of an update.
    struct Limits {
        std::uint64_t textFileBytes = 5242880;  // largest text file that is read
        std::uint64_t pdfBytes = 52428800;      // largest PDF that is read
        std::int64_t textPerFile = 1048576;     // characters (grapheme clusters) kept per file
        std::uint64_t totalBytes = 536870912;   // database plus log size past which no text is added
    };

    // The counts of one update.
    struct Stats {
        std::int64_t indexed = 0;    // files whose text was taken
        std::int64_t skipped = 0;    // files looked at that gave no text (recorded with empty text)
        std::int64_t removed = 0;    // documents deleted because their file was not seen
        std::int64_t unchanged = 0;  // files whose recorded modification time and size match
        bool full = false;           // the database passed `totalBytes` during this update
        bool incomplete = false;     // a write failed: the update stopped, and the next takes the rest
        bool operator==(const Stats&) const = default;
    };

    // What the index can do.
    enum class State : std::uint8_t {
        ready,        // searches are answered
        rebuilding,   // a damaged database was replaced by a fresh one, not yet filled again
        unavailable,  // there is no usable database
        incomplete,   // an update could not write; a rebuild, if any, waits for the next that can
    };

    // The index's condition as its owner shows it.
    struct Health {
        State state = State::ready;
        std::uint64_t damages = 0;  // damaged databases found since the index was made
        std::string fault;          // what was wrong with the last one, in SQLite's or the system's words
        std::string keptAs;         // where it was set aside; empty while it could not be
        std::optional<ContentUnavailable> problem;  // why searches are refused, while they are
        bool operator==(const Health&) const = default;
    };

    // The header's application id of an index ("QVct").
    static constexpr std::int32_t kApplicationId = 0x51566374;

    // Extensions (lower case, no dot) read as text files, and those together with "pdf".
    static const std::set<std::string>& textExts();
    static const std::set<std::string>& allExts();

    // Opens (creating when missing, private to the user) the database at `path`, with the default
    // limits or the given ones; a damaged one is set aside first. Never throws: an index whose
    // database cannot be opened is `unavailable` (Health).
    explicit ContentIndex(const std::string& path);
    ContentIndex(const std::string& path, Limits limits);
    ~ContentIndex();
    ContentIndex(const ContentIndex&) = delete;
    ContentIndex& operator=(const ContentIndex&) = delete;

    // The process's instance at `defaultPath()`, made on first use (unavailable when its database
    // cannot be opened).
    static std::shared_ptr<ContentIndex> shared();
    // The data directory joined with "content.sqlite".
    static std::string defaultPath();

    const std::string& path() const { return path_; }
    const Limits& limits() const { return limits_; }

    // The number of documents; 0 when the statement fails.
    std::int64_t count();
    // Size of the database file plus its "-wal" file; a missing file counts 0.
    std::uint64_t bytes() const;
    // Empties the index and compacts the database and its log.
    void clear();
    // Folds the write-ahead log back into the database, truncates it and closes the connection,
    // waiting for a batch write in progress; the database is one file again. Afterwards `count`
    // is 0, searches find nothing and updates and `clear` write nothing. A second call does
    // nothing.
    void close();
    // The paths (at most `limit`) of the documents holding `text` as one phrase: its tokens next
    // to each other and in order. FTS5 operators and column filters in the text are plain words.
    // Throws ContentUnavailable while the index is not `ready`, and when the statement fails (a
    // damaged database is set aside first). A closed index finds nothing.
    std::unordered_set<std::string> search(const std::string& text, int limit);
    // SQLite's quick check of the whole database, read through a read-only connection of its own
    // so that no search or update waits for it; a database found damaged is set aside as a
    // statement would have it (unless another one was found damaged meanwhile). It reads every
    // page (about 0.9 s for a 480 MB index with the file cached), so it belongs on a background
    // queue. True when the database passed it, could not be read for another reason, or `close`
    // interrupted it.
    bool check();
    // What the index can do now, and what became of the damaged databases.
    Health health() const;
    // The owner's word that every volume has been brought into the database by an update that
    // began once `damages` damaged databases had been found: a rebuilding index is ready again.
    // Nothing when another one was found damaged since.
    void rebuilt(std::uint64_t damages);
    // Raised by every batch write that stored a document, every removal and every `clear()`:
    // results cached under an older value may be stale.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Brings the documents under `root` up to date with the index's entries: the files with an
    // extension of `allExts()` below one of `folders` (absolute paths, compared by whole
    // components as platform::isSameOrUnder does) are read when new or changed, and documents
    // under `root` whose file was not seen are removed after a complete walk. `cancelled` is asked
    // every 16,384 entries (empty: never cancelled). Documents under `innerRoots` (other volumes'
    // roots below `root`) are left alone: neither counted nor removed. An update that cannot write
    // stops with `incomplete` set and makes the index `incomplete`; one of the same root that runs
    // to the end without a failed write ends that state (once no other root's update failed).
    Stats update(const VolumeIndex& index, const std::string& root, const std::vector<std::string>& folders,
                 const std::function<bool()>& cancelled = {}, const std::vector<std::string>& innerRoots = {});

    // The text of one file, or none when it gives no text: a text file of `textExts()` within
    // `textFileBytes` that holds valid UTF-8 without a 0 byte, or an unlocked PDF within
    // `pdfBytes` with some text. Kept to `textPerFile` characters. `ext` is compared in lower case.
    static std::optional<std::string> extract(const std::string& path, const std::string& ext, std::uint64_t size,
                                              const Limits& limits);

private:
    struct Pending;
    // Writes the pending documents in one transaction (lock taken here) and counts them, unless
    // the database was set aside since the update began (`damages` then) or the write failed
    // (`stats.incomplete` then, and the index is incomplete for `root`): false then, and the
    // documents are dropped.
    bool flush(std::vector<Pending>& pending, Stats& stats, std::uint64_t damages, const std::string& root);

    // All of these with `lock_` held and no statement of db_ open.
    // Opens the database at path_ (db_ null before), setting aside a damaged one, and sets the
    // state.
    void open();
    // Closes the damaged database as it is, sets it aside and opens a fresh one.
    void replaceDamaged(const std::string& fault);
    // replaceDamaged when `rc` says the database is damaged; true then.
    bool repairIf(int rc);
    // After a batch of an update of `root` ended with `rc`: a damaged database is replaced, a
    // failed write makes the index incomplete for the root. True when either happened.
    bool failedWrite(int rc, const std::string& root);
    // The state and problem that the flags below give an open database.
    void settle();
    // Records a damaged database (db_ null) and sets it aside; false (the index unavailable) when
    // it cannot be moved.
    bool setAsideDamaged(const std::string& fault);
    // Moves the database and its side files to the first free name; 0 or an errno value.
    int setAside(std::string& keptAs) const;
    void setHealth(Health health);

    sqlite3* db_ = nullptr;
    mutable std::mutex lock_;  // every use of db_; the flags below; writes of health_
    bool closed_ = false;
    bool damagedSince_ = false;      // a damaged database was set aside and the owner has not rebuilt yet
    bool damagedInPlace_ = false;    // the last damaged database could not be moved
    std::set<std::string> unwritten_;  // roots whose last update could not write
    std::string unwrittenWords_;       // the system's words for the last failed write
    bool reopen_ = false;              // a write failed: the next update opens the database again
    mutable std::mutex healthLock_;  // health_ (written under lock_ too)
    Health health_;
    const Limits limits_;
    const std::string path_;
    std::atomic<std::uint64_t> generation_{0};
    std::mutex checkLock_;         // the two below
    bool closing_ = false;         // `close` began: no check starts
    sqlite3* checking_ = nullptr;  // the connection of the check in progress, to interrupt
};

}  // namespace quorvanta::core
