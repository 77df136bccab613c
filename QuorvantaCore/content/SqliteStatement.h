// One prepared SQLite statement, finalised with the object: prepare, bind by position, step,
// read columns. Texts are bound as their exact bytes with a transient copy (Linux paths need not
// be UTF-8). The statement keeps the result code of its first failure (`error`), which the
// connection's own error code cannot be trusted to hold once other statements have run or been
// finalised. The caller serialises use of the connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

class SqliteStatement {
public:
    // Prepares the whole of `sql`; `ok()` tells whether it worked. A null (closed) connection
    // prepares nothing.
    SqliteStatement(sqlite3* db, std::string_view sql) {
        if (!db) {
            error_ = SQLITE_MISUSE;
            return;
        }
        if (const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
            rc != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            error_ = rc;
        }
    }
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // The result code of the first prepare, bind or step that failed; SQLITE_OK while none did.
    int error() const { return error_; }

    // Binders answer false when the statement did not prepare or the bind failed.
    bool bind(int at, std::int64_t value) { return stmt_ && note(sqlite3_bind_int64(stmt_, at, value)) == SQLITE_OK; }
    bool bindText(int at, std::string_view text) {
        return stmt_ && note(sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)) ==
                            SQLITE_OK;
    }
    bool bindBlob(int at, std::string_view bytes) {
        return stmt_ && note(sqlite3_bind_blob64(stmt_, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT)) == SQLITE_OK;
    }

    // One step: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_MISUSE when not prepared).
    int step() { return stmt_ ? note(sqlite3_step(stmt_)) : SQLITE_MISUSE; }
    // Steps a statement that gives no rows; true when it ran to the end.
    bool run() { return step() == SQLITE_DONE; }

    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    // A text or blob column as its exact bytes.
    std::string bytes(int column) const {
        const void* p = sqlite3_column_blob(stmt_, column);
        const int n = sqlite3_column_bytes(stmt_, column);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }
    // A column as text, a number or blob converted by SQLite; none when SQLite gives no text (a
    // NULL column, or no memory for the conversion). The view lasts until the next step.
    std::optional<std::string_view> text(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        if (!p) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

private:
    // Keeps `rc` as the first failure when it is one; gives it back.
    int note(int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE && error_ == SQLITE_OK) error_ = rc;
        return rc;
    }

    sqlite3_stmt* stmt_ = nullptr;
    int error_ = SQLITE_OK;
};

// Runs one plain statement (no arguments, no rows wanted): SQLITE_OK or the error code,
// SQLITE_MISUSE on a null (closed) connection.
inline int sqliteRun(sqlite3* db, const char* sql) {
    return db ? sqlite3_exec(db, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}
// The same as a yes or no: true when it succeeded.
inline bool sqliteExec(sqlite3* db, const char* sql) { return sqliteRun(db, sql) == SQLITE_OK; }

// Whether a result code says that the database file is damaged or is no database at all.
inline bool sqliteDamaged(int rc) {
    rc &= 0xff;  // extended codes (SQLITE_CORRUPT_VTAB from FTS5, ...) keep the primary code low
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Whether a result code says that a write could not reach the disk: no space left, an I/O error,
// a database or file system that may only be read, a file that cannot be opened or may not be
// written. Such a failure says nothing about the rows; a later write may work.
inline bool sqliteWriteFailed(int rc) {
    rc &= 0xff;
    return rc == SQLITE_FULL || rc == SQLITE_IOERR || rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN ||
           rc == SQLITE_PERM;
}

}  // namespace quorvanta::core
