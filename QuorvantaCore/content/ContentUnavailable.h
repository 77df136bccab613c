// ContentUnavailable: why the content index cannot answer a content term now. ContentIndex::search
// throws it (and so does Searcher::search for a query with a content term), so that a search that
// cannot be answered is never taken for one that found nothing; ContentIndex::Health keeps it while
// the index refuses searches.
//
// The reason is an English text marked with trNoop plus the texts it inserts, so that the local
// API answers in English (`what`) and the windows in the user's language (`text`). Most reasons
// say that the index is "not available"; a write that failed says that it is "incomplete", with
// the system's words alone as the reason.
//
// Threads: a value; any thread may read it.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

class ContentUnavailable : public std::exception {
public:
    // The reasons.
    // A damaged database was set aside and a fresh one is being filled.
    static ContentUnavailable rebuilding();
    // The database cannot be opened or made: its path and the system's or SQLite's words.
    static ContentUnavailable cannotOpen(const std::string& path, const std::string& words);
    // A damaged database cannot be moved out of the way: its path, what was wrong with it, and the
    // system's words for the failed move.
    static ContentUnavailable cannotSetAside(const std::string& path, const std::string& fault,
                                             const std::string& words);
    // A search statement failed without the database being damaged (busy, out of memory, an I/O
    // error): SQLite's words.
    static ContentUnavailable searchFailed(const std::string& words);
    // An update could not write what it read (no space left, an I/O error, a read-only file
    // system), so the index holds only part of the documents: the system's words.
    static ContentUnavailable incomplete(const std::string& words);

    // "content index not available: " (or "content index incomplete: ") and the reason, in
    // English.
    const char* what() const noexcept override { return what_.c_str(); }
    // The same in the interface language.
    std::string text() const;
    // The reason alone, in the interface language.
    std::string reasonText() const;

    bool operator==(const ContentUnavailable& other) const {
        return frame_ == other.frame_ && key_ == other.key_ && values_ == other.values_;
    }

private:
    ContentUnavailable(std::string_view frame, std::string_view key, std::vector<std::string> values);

    std::string_view frame_;  // a literal marked with trNoop that inserts the reason
    std::string_view key_;    // a literal marked with trNoop; empty: the one value is the reason
    std::vector<std::string> values_;
    std::string what_;
};

}  // namespace quorvanta::core
