/*
 * Holds the search history for the windows. Each edit goes through `change`, which edits a copy,
 * publishes it when it differs and then writes the file. The writes are reported through onSaved.
 * recallOlder steps through the recent list with an index and the last entry it gave.
 */
#include "QuorvantaApp/model/history/SearchHistoryModel.h"

#include "QuorvantaCore/index/VolumeID.h"

#include <utility>

namespace quorvanta::app {

namespace {

// The history file in the data folder; none without a data folder, rather than a file named
// relative to whatever the working folder is.
std::filesystem::path sharedFile() {
    // Tests the folder itself, so an empty folder never yields a file named relative to the
    // working folder.
    if (core::VolumeID::directory().empty()) return {};
    return core::SearchHistory::fileURL();
}

core::SearchHistory loaded(const std::filesystem::path& file) {
    // An empty path reads nothing and starts with empty lists.
    return file.empty() ? core::SearchHistory{} : core::SearchHistory::load(file);
}

}  // namespace

SearchHistoryModel& SearchHistoryModel::shared() {
    // Made on the first call only; the file is fixed then.
    static SearchHistoryModel model(sharedFile());
    return model;
}

SearchHistoryModel::SearchHistoryModel(std::filesystem::path file)
    : store(loaded(file), &objectWillChange), file_(std::move(file)) {}

void SearchHistoryModel::record(std::string_view text) {
    change([&](core::SearchHistory& s) { s.record(text); });
    // Reset, so the next Up step starts again from the newest entry.
    recalled_.reset();
}

void SearchHistoryModel::toggleFavorite(std::string_view text) {
    change([&](core::SearchHistory& s) { s.toggleFavorite(text); });
}

void SearchHistoryModel::removeFavorite(std::string_view text) {
    // Checked first, because toggling a text that is not a favourite would add it.
    if (!store->isFavorite(text)) return;
    change([&](core::SearchHistory& s) { s.toggleFavorite(text); });
}

void SearchHistoryModel::removeHistory(std::string_view text) {
    change([&](core::SearchHistory& s) { s.removeHistory(text); });
}

void SearchHistoryModel::clearHistory() {
    change([](core::SearchHistory& s) { s.clearHistory(); });
}

std::optional<std::string> SearchHistoryModel::recallOlder(std::string_view current) {
    // With history [a, b, c]: recallOlder("") gives a, recallOlder("a") gives b, and
    // recallOlder("x") gives a again.
    if (!recalled_ || *recalled_ != current) recallIndex_ = 0;
    const auto& history = store->history;
    // Past the oldest, `recalled_` keeps its value, so repeating the call with the same text keeps
    // giving none.
    if (recallIndex_ >= history.size()) return std::nullopt;
    recalled_ = history[recallIndex_++];
    return recalled_;
}

void SearchHistoryModel::change(const std::function<void(core::SearchHistory&)>& edit) {
    // The edit works on a copy; store.set runs only when the copy differs.
    core::SearchHistory next = store.get();
    edit(next);
    if (next != store.get()) store.set(std::move(next));
    // Runs even when nothing changed.
    save();
}

void SearchHistoryModel::save() const {
    // Without a file there is no write, and onSaved is not called.
    if (file_.empty()) return;
    const std::error_code failure = write();
    // A clear error_code tells the listener the file was written.
    if (onSaved) onSaved(failure);
}

std::error_code SearchHistoryModel::write() const {
    std::error_code failure;
    // Guarded again because write() is also called on its own.
    if (!file_.empty()) store->save(file_, failure);
    return failure;
}

}  // namespace quorvanta::app
