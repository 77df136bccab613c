// The results table's rename and Trash flows (ResultsCoordinator.h).
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"

#include "QuorvantaApp/ResultsTable/CellDelegate.h"
#include "QuorvantaApp/ResultsTable/FailureReport.h"
#include "QuorvantaApp/ResultsTable/KeyTable.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/dj/DJLibraries.h"
#include "QuorvantaCore/index/EntryFlags.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/text/CharClass.h"
#include "file_actions/FileActions.h"

#include <QLineEdit>

#include <algorithm>

namespace quorvanta::app {
namespace {

constexpr std::string_view kConfirmTrash = "confirmTrash";

// Dereferences the lookup without a check, so ResultsModel must know a column called "name".
int nameColumn() { return *ResultsModel::column("name"); }

// The path of the folder that holds `entry`, and `name` joined to it.
std::string parentPath(const core::VolumeIndex& index, std::uint32_t entry) {
    // An entry with no parent gives an empty folder, which joined turns into "/name".
    const auto parent = index.parent(entry);
    return parent ? index.path(*parent) : std::string();
}

// Adds a slash only when the folder lacks one: joined("/Music", "a.mp3") and joined("/Music/",
// "a.mp3") both give "/Music/a.mp3".
std::string joined(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Builds one Item per row in the acted-on ranges, with first and last both included. A key whose
// volume position lies past the shown set's volumes, or whose entry lies past that index's count,
// is skipped instead of read out of range. With no table the list is empty.
std::vector<ResultsCoordinator::Item> ResultsCoordinator::selectedItems() const {
    std::vector<Item> items;
    if (!table_) return items;
    const ResultSet& set = *rows_->shown();
    for (const auto& [first, last] : actedOnRows()) {
        for (int row = first; row <= last; ++row) {
            const RowKey key = set.rows()[static_cast<std::size_t>(row)];
            if (rowPosition(key) >= set.vols().size()) continue;
            const auto& volume = set.vols()[rowPosition(key)];
            const core::VolumeIndex& index = *volume->index();
            const std::uint32_t entry = rowEntry(key);
            if (entry >= index.count()) continue;
            const core::EntryFlags flags = index.flags(entry);
            // isRoot holds both for entries flagged root and for any entry without a parent, so
            // rename and Trash treat both the same.
            items.push_back(Item{volume, entry, FileActions::realPath(index.path(entry)), index.name(entry),
                                 flags.contains(core::EntryFlags::dir),
                                 flags.contains(core::EntryFlags::root) || !index.parent(entry)});
        }
    }
    return items;
}

// Returns how many leading characters to preselect. A folder gets its whole name; a file gets
// everything before its last dot. For example, "song.final.mp3" selects 10 ("song.final"), while
// ".profile" (dot at 0) and "notes." (dot last) select the whole name.
int ResultsCoordinator::renameSelectionLength(const QString& name, bool isDir) {
    if (isDir) return static_cast<int>(name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension; a final dot has none.
    if (dot <= 0 || dot == name.size() - 1) return static_cast<int>(name.size());
    return static_cast<int>(dot);
}

// Null when no session is open, and also when the session's field widget is already gone.
QLineEdit* ResultsCoordinator::renameField() const { return rename_ ? rename_->field.data() : nullptr; }

// The checks run in this order: an offline volume alerts; an open session or a missing table does
// nothing; several items beep. The row must exist, its name column must be visible and the item
// must not be a root. Only then is the editor opened.
void ResultsCoordinator::startRename() {
    if (const auto volume = offlineSelection()) {
        alertOffline(*volume);
        return;
    }
    if (rename_ || !table_) return;
    const std::vector<Item> items = selectedItems();
    if (items.empty()) return;
    QWidget* window = table_->window();
    if (items.size() > 1) {
        services_.dialogs.beep();
        return;
    }
    const RowRanges selected = selectedRanges();
    // Without a selection, falls back to the row last clicked.
    const int row = !selected.empty() ? selected.front().first : clickedRow_;
    // A scan root's name is its whole path, and renaming it would move a chosen folder away.
    if (row < 0 || row >= rows_->rowCount() || table_->isColumnHidden(nameColumn()) || items.front().isRoot) {
        services_.dialogs.beep();
        return;
    }
    const QModelIndex cell = rows_->index(row, nameColumn());
    table_->scrollTo(cell);
    setRenameSession(true);  // new results wait while the field is over its row
    table_->openPersistentEditor(cell);
    // The editor must be a QLineEdit; anything else closes it and lowers the session flag again.
    auto* field = qobject_cast<QLineEdit*>(table_->indexWidget(cell));
    if (!field) {
        table_->closePersistentEditor(cell);
        setRenameSession(false);
        return;
    }
    const Item& item = items.front();
    const QString shown = QString::fromUtf8(item.name.data(), static_cast<qsizetype>(item.name.size()));
    // Stored before focusing, because the focus check below ends the session through endRename,
    // which returns at once when rename_ is empty.
    rename_ = RenameSession{item, shown, QPersistentModelIndex(cell), field};
    field->setText(shown);
    field->setFocus(Qt::OtherFocusReason);
    // A field that did not get the focus could not be typed into, so the session ends without
    // renaming.
    if (window->focusWidget() != field) {
        endRename(false);
        return;
    }
    field->setSelection(0, renameSelectionLength(shown, item.isDir));
}

// Moves the session out and clears rename_ first, so any call that arrives while the editor is
// being closed finds no session and returns.
void ResultsCoordinator::endRename(bool commit) {
    if (!rename_) return;
    const RenameSession session = std::move(*rename_);
    rename_.reset();
    const Item& item = session.item;
    // With the field gone, the shown text is used, which counts as unedited and so renames
    // nothing.
    const QString typed = session.field ? session.field->text() : session.shown;
    const std::string text(core::text::trimBlanks(typed.toStdString()));
    std::optional<std::string> failure;
    bool renamed = false;
    // A field left as it was renames nothing, also a name with blanks at its ends. An edited one
    // renames when its trimmed text differs from the name as the field showed it: removing the
    // blanks around " padded.txt" renames it, adding blanks around "padded.txt" does not, and a
    // name that is not UTF-8 is never renamed to its repaired form by a Return alone.
    const bool edited = typed != session.shown;
    // The DJ library check can show a dialog, so it runs last, only for an edit that would really
    // change the name.
    if (commit && edited && text != session.shown.toStdString() && djLibrariesAllow({item})) {
        try {
            FileActions::changeName(item.real, text);
            renamed = true;
        } catch (const FileActions::Failure& error) {
            failure = error.description();
        }
    }
    if (table_) {
        if (session.cell.isValid()) table_->closePersistentEditor(session.cell);
        if (session.field) session.field->deleteLater();  // a reset model left it behind
        table_->setFocus(Qt::OtherFocusReason);
    }
    // Remembers the new path so the renamed row is selected when results return, and has the index
    // refresh the parent folder.
    if (renamed) {
        const core::VolumeIndex& index = *item.vol->index();
        const std::string folder = parentPath(index, item.index);
        setPendingSelectPath(joined(folder, text));
        item.vol->index()->refresh({folder}, {}, 4);
    }
    // Lowered before the search runs, so its results are no longer held back by the rename field.
    setRenameSession(false);
    model_.runSearch(false);
    // A failed rename is reported only after the editor is closed and the search is started.
    if (failure) report({{item.name, *failure}}, core::tr("Renaming did not work"));
}

// Returns true without a dialog when there are no library sources or no item is listed. Otherwise
// it asks once for all items and returns true only for the first button, Continue. Labels are kept
// once each, and uncertain hits get a note. For example, two listed items with the same certain
// kind give one label and the "2 items" message.
bool ResultsCoordinator::djLibrariesAllow(const std::vector<Item>& items) {
    const auto libraries = services_.djLibraries->libraries();
    if (!libraries || libraries->sources().empty()) return true;
    std::vector<const Item*> listed;
    std::vector<std::string> labels;
    for (const Item& item : items) {
        const auto hits = libraries->hits(item.real, item.isDir);
        if (hits.empty()) continue;
        listed.push_back(&item);
        for (const auto& hit : hits) {
            const std::string kind(core::rawValue(hit.kind));
            std::string label = hit.certain ? kind : core::tr("%@ (cannot be checked, may be listed)", kind);
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
        }
    }
    if (listed.empty()) return true;
    std::string joinedLabels;
    // Joins the labels with ", " and no separator before the first.
    for (const auto& label : labels) joinedLabels += (joinedLabels.empty() ? "" : ", ") + label;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = listed.size() == 1
                        ? core::tr("“%@” is used by a DJ library", listed.front()->name)
                        : core::tr("%lld items are used by DJ libraries", static_cast<long long>(listed.size()));
    alert.informative =
        core::tr("Found in: %@. Renaming or trashing it can leave tracks in that library missing.", joinedLabels);
    alert.buttons = {core::tr("Continue"), core::tr("Cancel")};
    return services_.dialogs.alert(alert, table_ ? table_->window() : nullptr) == 0;
}

// An unset value means the user is asked.
bool ResultsCoordinator::confirmTrash() const { return defaults_.boolean(kConfirmTrash).value_or(true); }

// Goes through the confirmation (unless turned off), then the DJ library check, then perform.
// "Don't ask again" is saved only when Move to Trash is chosen; Cancel leaves it unchanged.
void ResultsCoordinator::startTrash() {
    if (const auto volume = offlineSelection()) {
        alertOffline(*volume);
        return;
    }
    const std::vector<Item> items = selectedItems();
    if (items.empty()) return;
    QWidget* window = table_ ? table_->window() : nullptr;
    if (confirmTrash()) {
        Alert alert;
        alert.message = items.size() == 1
                            ? core::tr("Move “%@” to the Trash?", items.front().name)
                            : core::tr("Move %lld items to the Trash?", static_cast<long long>(items.size()));
        const bool folders = std::any_of(items.begin(), items.end(), [](const Item& item) { return item.isDir; });
        alert.informative =
            folders
                ? core::tr(
                      "Folders are moved to the Trash with everything inside them. You can restore them from there.")
                : core::tr("You can restore them from the Trash.");
        alert.buttons = {core::tr("Move to Trash"), core::tr("Cancel")};
        const auto choice = services_.dialogs.alertWithCheckBox(alert, core::tr("Don’t ask again"), window);
        if (choice.button != 0) return;
        if (choice.checked) defaults_.setBoolean(kConfirmTrash, false);
    }
    if (!djLibrariesAllow(items)) return;
    // The mount table and the other protected places, read once for all the items.
    const auto places = FileActions::ProtectedPlaces::read();
    perform(
        items,
        [](std::size_t failed) {
            // The title counts failures, not selected items: one failure gives the short title
            // even when many were moved.
            return failed == 1
                       ? core::tr("Moving to the Trash did not work")
                       : core::tr("Moving to the Trash: %lld items not processed", static_cast<long long>(failed));
        },
        [&places](const Item& item) {
            // Moving a scan root away would drop a chosen folder from the index.
            if (item.isRoot) throw FileActions::Failure::protected_(item.real);
            FileActions::moveToTrash(item.real, places);
        });
}

// Runs the operation on every item and collects each failure instead of stopping. For each success
// it records the item's parent folder under its volume and hands the whole set to
// model_.filesChanged. The first selected row is remembered to be reselected afterwards. For
// example, three successes in two folders on one volume give one volume entry holding two folders.
void ResultsCoordinator::perform(const std::vector<Item>& items,
                                 const std::function<std::string(std::size_t)>& failTitle,
                                 const std::function<void(const Item&)>& operation) {
    const RowRanges selected = selectedRanges();
    if (!selected.empty())
        pendingSelectRow_ = selected.front().first;
    else
        pendingSelectRow_.reset();
    std::vector<std::pair<std::string, std::string>> failures;
    AppModel::FolderChanges changes;
    for (const Item& item : items) {
        try {
            operation(item);
        } catch (const FileActions::Failure& error) {
            failures.emplace_back(item.name, error.description());
            continue;
        }
        auto volume =
            std::find_if(changes.begin(), changes.end(), [&](const auto& change) { return change.first == item.vol; });
        // A volume's first success adds its entry; later ones reuse it, and the folder set keeps
        // each parent once.
        if (volume == changes.end()) volume = changes.insert(changes.end(), {item.vol, {}});
        volume->second.insert(parentPath(*item.vol->index(), item.index));
    }
    // Called even when every item failed, with no folders.
    model_.filesChanged(std::move(changes));
    if (!failures.empty()) report(failures, failTitle(failures.size()));
}

// Shows every failure in one warning, built by failureReportText, over the table's window when
// there is one.
void ResultsCoordinator::report(const std::vector<std::pair<std::string, std::string>>& failures,
                                const std::string& title) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = title;
    alert.informative = failureReportText(failures);
    services_.dialogs.alert(alert, table_ ? table_->window() : nullptr);
}

}  // namespace quorvanta::app
