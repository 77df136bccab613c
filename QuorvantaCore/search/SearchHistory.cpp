/*
 * Edits the two lists of a SearchHistory and moves them to and from a JSON file. record and
 * toggleFavorite trim their text, drop case-insensitive duplicates and cap the list, keeping the
 * newest first. load reads a size-bounded file with strict, depth-limited parsing and caps each
 * list while reading. save writes both lists atomically.
 */
#include "QuorvantaCore/search/SearchHistory.h"

#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/json/JSONText.h"
#include "QuorvantaCore/text/Case.h"
#include "QuorvantaCore/text/CharClass.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/ReadWholeFile.h"

#include <algorithm>
#include <optional>

namespace quorvanta::core {

namespace {

constexpr std::string_view kFileName = "search-history.json";
// Far beyond 150 searches; a larger file is not ours.
constexpr std::size_t kMaxFileBytes = 4u << 20;
// {"history": [...]} nests two levels.
constexpr int kMaxDepth = 2;

// Removes every entry of `list` equal to `text` ignoring case.
void eraseEqual(std::vector<std::string>& list, std::string_view text) {
    std::erase_if(list, [&](const std::string& entry) { return text::caselessEqual(entry, text); });
}

// The strings of `object[key]`, at most `limit` of them; none when the key is missing or is not
// an array of strings.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& object, const char* key, std::size_t limit) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *found) {
        if (!element.is_string()) return std::nullopt;
        // A non-string anywhere rejects the whole list, even past the limit; strings past it are
        // dropped, so 60 strings with limit 50 keep the first 50.
        if (list.size() < limit) list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace

void SearchHistory::record(std::string_view text) {
    const std::string_view trimmed = text::trimWhiteSpace(text);
    if (trimmed.empty()) return;
    // Erasing first lets the new spelling replace an entry that differs only in case: recording "
    // foo " in ["Foo","bar"] gives ["foo","bar"].
    eraseEqual(history, trimmed);
    history.insert(history.begin(), std::string(trimmed));
    // Only one entry was added, so at most the 51st, the oldest, is cut.
    if (history.size() > maxHistory) history.resize(maxHistory);
}

bool SearchHistory::isFavorite(std::string_view text) const {
    const std::string_view trimmed = text::trimWhiteSpace(text);
    return std::any_of(favorites.begin(), favorites.end(),
                       [&](const std::string& favorite) { return text::caselessEqual(favorite, trimmed); });
}

void SearchHistory::toggleFavorite(std::string_view text) {
    const std::string_view trimmed = text::trimWhiteSpace(text);
    if (trimmed.empty()) return;
    // Passing the already trimmed text keeps isFavorite's own trimming from changing it.
    if (isFavorite(trimmed)) {
        eraseEqual(favorites, trimmed);
        return;
    }
    favorites.insert(favorites.begin(), std::string(trimmed));
    // The 101st, the least recently added, is dropped.
    if (favorites.size() > maxFavorites) favorites.resize(maxFavorites);
}

void SearchHistory::removeHistory(std::string_view text) {
    // Exact comparison, so an entry differing only in case or surrounding spaces stays.
    std::erase_if(history, [&](const std::string& entry) { return entry == text; });
}

void SearchHistory::clearHistory() { history.clear(); }

std::filesystem::path SearchHistory::fileURL() { return VolumeID::directory() / kFileName; }

SearchHistory SearchHistory::load(const std::filesystem::path& path) {
    const auto bytes = platform::readWholeFile(path, kMaxFileBytes);
    if (!bytes) return {};
    const auto json = parseJSONStrict(*bytes, kMaxDepth);
    if (!json || !json->is_object()) return {};
    auto history = stringList(*json, "history", maxHistory);
    auto favorites = stringList(*json, "favorites", maxFavorites);
    // One bad list discards both, giving the empty record rather than half a file.
    if (!history || !favorites) return {};
    return {std::move(*history), std::move(*favorites)};
}

bool SearchHistory::save(const std::filesystem::path& path, std::error_code& failure) const {
    const nlohmann::json json = {{"history", history}, {"favorites", favorites}};
    // Mode 0600 lets only the owner read or write the file; an empty error code means success.
    failure = platform::writeFileAtomically(path, writeJSONCompact(json), 0600);
    return !failure;
}

void SearchHistory::save(const std::filesystem::path& path) const {
    // A failed write leaves the previous file as it was; the next change saves again.
    std::error_code ignored;
    (void)save(path, ignored);
}

}  // namespace quorvanta::core
