// The results table's actions on its rows: open, reveal, preview, copy, drag, the context menu,
// the offline refusal and the way back to the query (ResultsCoordinator.h).
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"

#include "QuorvantaApp/ResultsTable/KeyTable.h"
#include "QuorvantaApp/ResultsTable/MetaRequests.h"
#include "QuorvantaApp/ResultsTable/PreviewPanel.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/index/EntryFlags.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/json/UTF8Repair.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace quorvanta::app {
namespace {

// The volume and entry of one row of `set`; none past its volumes.
struct RowFile {
    // Points into the set's volume list, so it is valid only while that set is alive.
    const VolumeState* volume;
    std::uint32_t entry;
};

// `row` must be within set.rows(); only the row's volume position and entry are checked.
std::optional<RowFile> rowFile(const ResultSet& set, int row) {
    const RowKey key = set.rows()[static_cast<std::size_t>(row)];
    if (rowPosition(key) >= set.vols().size()) return std::nullopt;
    const VolumeState* volume = set.vols()[rowPosition(key)].get();
    if (rowEntry(key) >= volume->index()->count()) return std::nullopt;
    return RowFile{volume, rowEntry(key)};
}

}  // namespace

// One dialog presenter for the process. The shared pointer stored last in TableServices keeps
// alive the desktop services that the first member refers to.
TableServices TableServices::application(platform::MainQueue& main) {
    static QtDialogs dialogs;
    auto desktop = std::make_shared<XdgDesktopServices>(dialogs, main);
    return TableServices{*desktop, dialogs, PreviewPanel::shared(), &DJCache::shared(), desktop};
}

ResultsCoordinator::RowRanges ResultsCoordinator::selectedRanges() const {
    RowRanges ranges;
    if (!table_) return ranges;
    // Selection rows beyond the shown set are dropped or clipped below.
    const int rows = static_cast<int>(rows_->shown()->rows().size());
    // Ranges come in the order they were made and may overlap: sort and merge them.
    RowRanges made;
    for (const QItemSelectionRange& range : table_->selectionModel()->selection())
        if (range.top() < rows) made.emplace_back(range.top(), std::min(range.bottom(), rows - 1));
    std::sort(made.begin(), made.end());
    for (const auto& [top, bottom] : made) {
        // Overlapping and adjacent ranges merge: (2,5),(4,8),(9,9),(12,13) becomes (2,9),(12,13).
        if (!ranges.empty() && top <= ranges.back().second + 1)
            ranges.back().second = std::max(ranges.back().second, bottom);
        else
            ranges.emplace_back(top, bottom);
    }
    return ranges;
}

ResultsCoordinator::RowRanges ResultsCoordinator::actedOnRows() const {
    RowRanges ranges = selectedRanges();
    // With nothing selected, the right-clicked row is used; clickedRow_ is -1 outside the context
    // menu.
    if (ranges.empty() && clickedRow_ >= 0 && clickedRow_ < static_cast<int>(rows_->shown()->rows().size()))
        ranges.emplace_back(clickedRow_, clickedRow_);
    return ranges;
}

std::vector<std::string> ResultsCoordinator::pathsOf(const RowRanges& ranges) const {
    std::vector<std::string> paths;
    const ResultSet& set = *rows_->shown();
    for (const auto& [first, last] : ranges)
        for (int row = first; row <= last; ++row)
            if (const auto file = rowFile(set, row)) paths.push_back(file->volume->index()->path(file->entry));
    return paths;
}

std::shared_ptr<VolumeState> ResultsCoordinator::offlineIn(const RowRanges& ranges) const {
    const ResultSet& set = *rows_->shown();
    for (const auto& [first, last] : ranges) {
        for (int row = first; row <= last; ++row) {
            const RowKey key = set.rows()[static_cast<std::size_t>(row)];
            if (rowPosition(key) >= set.vols().size()) continue;
            const auto& volume = set.vols()[rowPosition(key)];
            // The first offline volume in row order is returned; rows past the volume list are
            // skipped.
            if (volume->offline.get()) return volume;
        }
    }
    return nullptr;
}

std::shared_ptr<VolumeState> ResultsCoordinator::offlineSelection() const { return offlineIn(actedOnRows()); }

void ResultsCoordinator::alertOffline(const VolumeState& volume) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = core::tr("“%@” is not connected", volume.name());
    alert.informative = core::tr(
        "The file is on a drive that is not connected right now. The catalog stays searchable; opening and "
        "showing work again as soon as the drive is back.");
    services_.dialogs.alert(alert, table_ ? table_->window() : nullptr);
}

bool ResultsCoordinator::refuseOffline(const RowRanges& ranges) {
    // The whole range is checked before anything acts, so an offline file stops the entire action.
    const auto volume = offlineIn(ranges);
    if (!volume) return false;
    alertOffline(*volume);
    return true;
}

void ResultsCoordinator::openSelected() {
    const RowRanges ranges = actedOnRows();
    if (refuseOffline(ranges)) return;
    // A file that could not be opened has been told; the next would fail the same way.
    for (const auto& path : pathsOf(ranges))
        if (!services_.desktop.openUrl(fileURI(path))) return;
}

void ResultsCoordinator::reveal() {
    const RowRanges ranges = actedOnRows();
    if (refuseOffline(ranges)) return;
    const auto paths = pathsOf(ranges);
    // All paths go to the desktop in a single call.
    if (!paths.empty()) services_.desktop.reveal(paths);
}

std::vector<std::string> ResultsCoordinator::selectedURLs() const {
    std::vector<std::string> urls;
    for (const auto& path : pathsOf(actedOnRows())) urls.push_back(fileURI(path));
    return urls;
}

void ResultsCoordinator::copyPath() {
    std::string text;
    bool first = true;
    for (const auto& path : pathsOf(actedOnRows())) {
        // Paths are separated by newlines, with none after the last.
        if (!first) text.push_back('\n');
        first = false;
        // Paths are raw bytes, so they are repaired to UTF-8 before reaching the clipboard.
        text += core::repairUTF8(path);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

namespace {

// The files of `ranges` of `set` as a preview list: the file at a place is made when asked for.
PreviewItems previewItems(std::shared_ptr<const ResultSet> set, ResultsCoordinator::RowRanges ranges,
                          MetaRequests& requests) {
    // starts[i]: the place of ranges[i]'s first row.
    std::vector<std::size_t> starts;
    std::size_t count = 0;
    for (const auto& [first, last] : ranges) {
        starts.push_back(count);
        // Example: ranges (3,5),(10,10) give starts [0,3] and count 4.
        count += static_cast<std::size_t>(last - first + 1);
    }
    PreviewItems items;
    items.count = count;
    items.at = [set = std::move(set), ranges = std::move(ranges), starts = std::move(starts),
                meta = QPointer<MetaRequests>(&requests)](std::size_t place) {
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), place) - starts.begin()) - 1;
        const int row = ranges[i].first + static_cast<int>(place - starts[i]);
        PreviewFile file;
        const auto found = rowFile(*set, row);
        // An unreadable row gives an empty PreviewFile, which fails to open and falls back to the
        // card.
        if (!found) return file;
        const core::VolumeIndex& index = *found->volume->index();
        file.path = index.path(found->entry);
        file.name = index.name(found->entry);
        file.ext = index.ext(found->entry);
        file.folder = index.flags(found->entry).contains(core::EntryFlags::dir);
        file.size = index.size(found->entry);
        file.modified = index.mtime(found->entry);
        // Folders never ask for metadata. A file's first ask queues its load, and until the load
        // arrives `meta` is empty.
        if (meta && !file.folder) file.meta = meta->meta(index, static_cast<std::size_t>(row), found->entry);
        return file;
    };
    return items;
}

}  // namespace

void ResultsCoordinator::quickLook() {
    const RowRanges ranges = actedOnRows();
    if (refuseOffline(ranges)) return;
    // Nothing selected and no clicked row: no preview.
    if (ranges.empty()) return;
    // The set shown now is captured, so the list stays valid after newer results replace it.
    services_.preview.show(previewItems(rows_->shown(), ranges, *meta_));
}

void ResultsCoordinator::previewChanged() {
    if (!services_.preview.isOpen()) return;
    const RowRanges ranges = actedOnRows();
    // An empty or partly offline selection leaves the panel on its previous list.
    if (ranges.empty() || offlineIn(ranges)) return;
    services_.preview.refresh(previewItems(rows_->shown(), ranges, *meta_));
}

QMimeData* ResultsCoordinator::dragData() const { return rows_->mimeDataFor(selectedRanges()); }

void ResultsCoordinator::installActions() {
    KeyTable& table = *table_;
    // The table's handlers live no longer than the table; the coordinator clears them when it goes.
    table.onReturn = [this] { openSelected(); };
    table.onReveal = [this] { reveal(); };
    table.onSpace = [this] { quickLook(); };
    table.onCopy = [this] { copyPath(); };
    table.onRename = [this] {
        if (renameSelected) renameSelected();
    };
    table.onTrash = [this] {
        if (trashSelected) trashSelected();
    };
    table.onQuery = [this] {
        if (model_.focusQuery) model_.focusQuery();
    };
    table.onContextMenu = [this](const QPoint& at, const QPoint& global) { showContextMenu(at, global); };
    table.dragData = [this] { return dragData(); };
    // The preview forwards the keys it does not keep to this table.
    services_.preview.setTable(&table);
    buildContextMenu();
}

void ResultsCoordinator::buildContextMenu() {
    delete contextMenu_;
    contextMenu_ = new QMenu(table_);
    const auto add = [this](std::string_view title, void (ResultsCoordinator::*action)()) {
        QAction* item = contextMenu_->addAction(QString::fromStdString(core::tr(title)));
        // With `this` as context, the connection ends when the coordinator is destroyed.
        QObject::connect(item, &QAction::triggered, this, action);
        return item;
    };
    add(core::trNoop("Open"), &ResultsCoordinator::openSelected);
    add(core::trNoop("Show in File Manager"), &ResultsCoordinator::reveal);
    add(core::trNoop("Copy path"), &ResultsCoordinator::copyPath);
    add(core::trNoop("Preview"), &ResultsCoordinator::quickLook);
    contextMenu_->addSeparator();
    QAction* rename = contextMenu_->addAction(QString::fromStdString(core::tr("Rename …")));
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    QObject::connect(rename, &QAction::triggered, this, [this] {
        if (renameSelected) renameSelected();
    });
    QAction* trash = contextMenu_->addAction(QString::fromStdString(core::tr("Move to Trash")));
    trash->setShortcut(QKeySequence(Qt::Key_Delete));
    QObject::connect(trash, &QAction::triggered, this, [this] {
        if (trashSelected) trashSelected();
    });
    // The shortcuts are shown only: the table's keys carry them out.
    for (QAction* item : contextMenu_->actions()) item->setShortcutContext(Qt::WidgetShortcut);
    // The menu's row counts while an item of it runs, which happens before the menu's hide is
    // done with: forget it one turn later.
    QObject::connect(contextMenu_, &QMenu::aboutToHide, this, [this] {
        // Queued on `this`, so the reset runs after the triggered action has read the clicked row.
        QMetaObject::invokeMethod(this, [this] { clickedRow_ = -1; }, Qt::QueuedConnection);
    });
}

void ResultsCoordinator::showContextMenu(const QPoint& at, const QPoint& global) {
    if (!table_ || !contextMenu_) return;
    // rowAt gives -1 below the last row, and actedOnRows then ignores it.
    clickedRow_ = table_->rowAt(at.y());
    const auto actions = contextMenu_->actions();
    // These lines rely on Rename and Move to Trash being the last two actions that
    // buildContextMenu adds.
    actions[actions.size() - 2]->setEnabled(static_cast<bool>(renameSelected));
    actions.back()->setEnabled(static_cast<bool>(trashSelected));
    // popup() returns at once; the actions run later, from the event loop.
    contextMenu_->popup(global);
}

}  // namespace quorvanta::app
