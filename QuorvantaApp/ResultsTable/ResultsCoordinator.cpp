/*
 * Keeps a results table, its header, item model, cell delegate and metadata requests in step with
 * the application model. Construction wires them together, restores the stored column order and
 * widths and hooks the header's signals; after that, update and show follow the model's result
 * set, category and sort key. Each reload runs in a fixed order: the selection is noted as files,
 * the model is reset, the columns are applied and fitted, and the selection or pending selections
 * are restored. The flags fitting_, applyingSort_ and restoringSelection_ are set while the
 * coordinator changes the header or selection itself, so the handlers those changes trigger ignore
 * them.
 */
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"

#include "QuorvantaApp/ResultsTable/CellDelegate.h"
#include "QuorvantaApp/ResultsTable/FlatHeader.h"
#include "QuorvantaApp/ResultsTable/KeyTable.h"
#include "QuorvantaApp/ResultsTable/MetaRequests.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/columns/ColumnDef.h"
#include "QuorvantaApp/model/columns/ColumnLayout.h"
#include "QuorvantaApp/model/columns/HeaderMenu.h"
#include "QuorvantaApp/model/columns/KindStyle.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"
#include "platform/notify/NotificationCenter.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvanta::app {
namespace {

// How many rows refreshEmpty looks at.
constexpr std::size_t kEmptyScanRows = 2000;

// The optional column is read without a check, so every id passed here must be one the model
// knows.
int columnOf(std::string_view id) { return *ResultsModel::column(id); }
// Computed once, at static initialization, from the model's column catalogue.
const int kNameColumn = columnOf("name");

// The setup's measure slot starts empty and is filled below.
CellContext::Setup cellSetup(const platform::Settings& d, CellContext::MetaLookup meta) {
    CellContext::Setup setup{core::Lang::locale(), core::Calendar::current(), kindStyle(d), {}, std::move(meta)};
    // The lambda holds its own font metrics for the delegate's font size, so text is measured in
    // the font the cells are painted with.
    setup.measure = [metrics = QFontMetricsF(Fonts::system(CellDelegate::kFontSize))](std::string_view text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    return setup;
}

}  // namespace

ResultsCoordinator::ResultsCoordinator(AppModel& model, KeyTable& table, FlatHeader& header, TableServices services)
    : model_(model),
      services_(services),
      defaults_(model.defaults()),
      table_(&table),
      header_(header),
      context_(cellSetup(defaults_,
                         [this](const VolumeState& volume, std::size_t row, std::uint32_t entry) {
                             // meta_ is initialized after context_, so this lookup can only be
                             // used once construction is complete.
                             return meta_->meta(*volume.index(), row, entry);
                         })),
      rows_(new ResultsModel(context_, this)),
      meta_(new MetaRequests(model.mainQueue(), [this](std::size_t row) { metaLoaded(row); }, this)),
      delegate_(new CellDelegate(icons_, this)) {
    table.setHorizontalHeader(&header);
    table.setModel(rows_);
    table.setItemDelegate(delegate_);
    // A double click on a column's edge would size it to its contents, reading thousands of rows.
    QObject::disconnect(&header, SIGNAL(sectionHandleDoubleClicked(int)), &table, nullptr);

    header.setSectionsMovable(true);
    header.setStretchLastSection(false);
    header.setMinimumSectionSize(static_cast<int>(ColumnLayout::kMinimumWidth));
    header.setMaximumSectionSize(static_cast<int>(ColumnLayout::kMaximumWidth));
    header.setSectionResizeMode(QHeaderView::Interactive);
    // The name column is fixed because fit gives it whatever width the other columns leave.
    header.setSectionResizeMode(kNameColumn, QHeaderView::Fixed);
    header.setSectionsClickable(true);
    QObject::connect(&header, &QHeaderView::sortIndicatorChanged, this,
                     [this](int column, Qt::SortOrder order) { sortClicked(column, order); });
    // Runs before the resize and move handlers below are connected, so the restored order and
    // widths are not counted as the user's changes.
    restoreLayout();

    QObject::connect(&header, &QHeaderView::sectionResized, this,
                     [this](int logical, int, int newSize) { columnResized(logical, newSize); });
    QObject::connect(&header, &QHeaderView::sectionMoved, this, [this] {
        // A user's move only marks the layout; it is stored once, when the drag ends.
        if (!fitting_) layoutChanged_ = true;
    });
    // Saves once per drag rather than once per resize or move signal, and only when something
    // changed.
    header.dragEnded = [this] {
        if (!layoutChanged_) return;
        layoutChanged_ = false;
        saveLayout();
    };
    header.setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built on each request and deletes itself when closed.
    QObject::connect(&header, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = headerMenu(&header_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header_.viewport()->mapToGlobal(at));
    });
    table.viewportResized = [this] { fit(); };
    QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A reload that selects its remembered files again must not notify the preview or the
        // listener.
        if (restoringSelection_) return;
        if (selectionChanged) selectionChanged();
        previewChanged();
    });
    renameSelected = [this] { startRename(); };
    trashSelected = [this] { startTrash(); };
    // Other editors can close through the delegate too; only the open rename's own field ends the
    // rename.
    delegate_->editorEnded = [this](QWidget* editor, bool commit) {
        if (rename_ && static_cast<QWidget*>(rename_->field.data()) == editor) endRename(commit);
    };
    installActions();

    // The connections are kept in members so the observations last as long as the coordinator.
    kindStyleChanges_ = defaults_.observe(kindStyleKey, model_.mainQueue(), [this] { kindStyleChanged(); });
    languageChanges_ = platform::NotificationCenter::standard().observe(core::Lang::didChange, model_.mainQueue(),
                                                                        [this] { languageChanged(); });
    // The indicator is set first, since applyColumns reads the sort column to keep it visible.
    followSort();
    applyColumns();
    // What the first rows' paint would load in its middle (a third of that paint at ten million
    // rows): the icon theme's index, read by its first lookup, and the interface locale's date
    // formatter. Loaded as soon as the event loop runs, while the window waits for its first
    // search, for the rows of the window's first search or of the key typed as it shows.
    QTimer::singleShot(0, this, [this] {
        icons_.loadTheme();
        core::Format::date(0, context_.locale(), context_.calendar());
    });
}

// The table and header outlive the coordinator, so every callback that captures this is cleared.
// When the table is already gone (a null QPointer), there is nothing left to detach.
ResultsCoordinator::~ResultsCoordinator() {
    delegate_->editorEnded = nullptr;
    if (!table_) return;
    table_->viewportResized = nullptr;
    table_->onSpace = table_->onReturn = table_->onReveal = table_->onCopy = table_->onRename = table_->onTrash =
        table_->onQuery = nullptr;
    table_->onContextMenu = nullptr;
    table_->dragData = nullptr;
    header_.dragEnded = nullptr;
    // The model and the delegate read the context, which goes first.
    table_->setItemDelegate(nullptr);
    table_->setModel(nullptr);
}

const std::shared_ptr<const ResultSet>& ResultsCoordinator::shown() const { return rows_->shown(); }

// The sort indicator follows even during a rename. New sets wait until setRenameSession(false)
// calls this again. Result sets are compared by pointer, so only a new set object triggers a
// reload.
void ResultsCoordinator::update() {
    followSort();
    if (renameSession_) return;
    const auto& results = model_.results.get();
    if (results != rows_->shown())
        show(results);
    else if (model_.filter->id != appliedCategory_ || sortColumn() != appliedSortColumn_)
        applyColumns();
}

// Both the scroll offset and the selection are read before the model reset, because the reset
// clears them.
void ResultsCoordinator::show(std::shared_ptr<const ResultSet> set) {
    if (!table_) return;
    const bool reset = set->resetScroll();
    const int kept = table_->verticalScrollBar()->value();
    // The reset drops the view's selection: note the files first.
    std::vector<SelectedEntry> selected;
    if (!reset) selected = selectedEntries(kKeptSelection);
    // The row an open context menu acts on, as its file: after the reload it is where that file is
    // now, or none.
    std::vector<SelectedEntry> clicked;
    // The clicked row is stored as its file (at most one) so it can be found again in the new set.
    if (clickedRow_ >= 0) clicked = selectedFiles(*rows_->shown(), {{clickedRow_, clickedRow_}}, 1);
    // Pending metadata requests are reset before the row numbers change to refer to the new set.
    meta_->reset();
    rows_->show(std::move(set));
    if (clickedRow_ >= 0) {
        const std::vector<int> found = rowsShowing(*rows_->shown(), clicked, kSelectionWindow);
        // The clicked row becomes the file's first row in the new set, or -1 when the file is no
        // longer shown.
        clickedRow_ = found.empty() ? -1 : found.front();
    }
    applyColumns();
    if (reset) {
        table_->clearSelection();
        table_->scrollToTop();
    } else {
        table_->doItemsLayout();  // the scroll range of the new rows
        // The scroll bar is set only after the layout, when its range fits the new rows.
        table_->verticalScrollBar()->setValue(kept);
        restoreSelection(selected);
    }
    // The pending path runs first. Because selectPendingRow acts only when nothing is selected, a
    // path that is found takes precedence over a pending row.
    selectPendingPath();
    selectPendingRow(reset);
}

void ResultsCoordinator::setRenameSession(bool open) {
    renameSession_ = open;
    if (!open) update();
}

std::vector<ResultsCoordinator::SelectedEntry> ResultsCoordinator::selectedEntries(std::size_t max) const {
    if (!table_) return {};
    return selectedFiles(*rows_->shown(), selectedRanges(), max);
}

void ResultsCoordinator::restoreSelection(const std::vector<SelectedEntry>& entries) {
    if (!table_) return;
    const std::vector<int> found = rowsShowing(*rows_->shown(), entries, kSelectionWindow);
    // The rollback resets the flag when the guard leaves scope, so the selection signal emitted by
    // selectRows is ignored.
    const QScopedValueRollback guard(restoringSelection_, true);
    selectRows(found);
}

// Consecutive rows are merged into one range spanning all columns: rows {3,4,5,9} give two ranges,
// 3–5 and 9–9. ClearAndSelect replaces any earlier selection.
void ResultsCoordinator::selectRows(const std::vector<int>& rows) {
    QItemSelection selection;
    const int lastColumn = rows_->columnCount() - 1;
    for (const auto& [first, last] : rangesOf(rows))
        selection.select(rows_->index(first, 0), rows_->index(last, lastColumn));
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Scans at most kPendingPathRows rows and compares each entry's path with the pending one. Keys
// whose volume or entry is out of range are skipped.
void ResultsCoordinator::selectPendingPath() {
    if (!pendingSelectPath_) return;
    const ResultSet& set = *rows_->shown();
    const std::size_t rows = std::min(set.rows().size(), kPendingPathRows);
    for (std::size_t r = 0; r < rows; ++r) {
        const RowKey key = set.rows()[r];
        if (rowPosition(key) >= set.vols().size()) continue;
        const core::VolumeIndex& index = *set.vols()[rowPosition(key)]->index();
        if (rowEntry(key) >= index.count() || index.path(rowEntry(key)) != pendingSelectPath_->path) continue;
        const int row = static_cast<int>(r);
        selectRows({row});
        table_->scrollTo(rows_->index(row, kNameColumn));
        pendingSelectPath_.reset();
        return;
    }
    // Each reload without a match counts as one try: after five misses (tries reaching
    // kPendingPathTries), the request is dropped.
    if (++pendingSelectPath_->tries >= kPendingPathTries) pendingSelectPath_.reset();
}

void ResultsCoordinator::selectPendingRow(bool resetScroll) {
    // On a reload that resets the scroll, the request is kept for a later reload rather than
    // cleared.
    if (!pendingSelectRow_ || resetScroll) return;
    const int pending = *pendingSelectRow_;
    pendingSelectRow_.reset();
    const int rows = rows_->rowCount();
    // The request is used up even if a selection already exists. Otherwise it is clamped, so a
    // pending row 120 in an 80-row set selects row 79.
    if (rows > 0 && !table_->selectionModel()->hasSelection()) selectRows({std::clamp(pending, 0, rows - 1)});
}

void ResultsCoordinator::applyColumns() {
    if (!table_) return;
    // Runs first so that emptyColumns_ reflects the set being shown.
    refreshEmpty();
    // The category and sort column are recorded so that update can tell when they change.
    appliedCategory_ = model_.filter->id;
    const ColumnSet visible = ColumnSets::visible(appliedCategory_, defaults_);
    const bool oneVolume = rows_->shown()->hitVolumes() < 2;
    const int sorted = sortColumn();
    appliedSortColumn_ = sorted;
    {
        // Hiding and showing a section tell of a resize, which is not the user's.
        const QScopedValueRollback guard(fitting_, true);
        for (std::size_t c = 0; c < ColumnDef::all.size(); ++c) {
            const std::string_view id = ColumnDef::all[c].id;
            // The sort column counts as listed even when the category leaves it out; -1 matches no
            // column.
            const bool listed = visible.contains(id) || static_cast<int>(c) == sorted;
            const bool hidden =
                !listed || (id == "drive" && oneVolume) || (ColumnDef::isAudioTag(id) && emptyColumns_.contains(id));
            // Only columns whose state differs are changed, which avoids extra section signals.
            if (table_->isColumnHidden(static_cast<int>(c)) != hidden)
                table_->setColumnHidden(static_cast<int>(c), hidden);
        }
    }
    fit();
}

// Scans the first kEmptyScanRows rows and stops early once as many columns are filled as there are
// audio tags.
void ResultsCoordinator::refreshEmpty() {
    const ResultSet& set = *rows_->shown();
    ColumnSet filled;
    const std::size_t rows = std::min(set.rows().size(), kEmptyScanRows);
    for (std::size_t r = 0; r < rows && filled.size() < ColumnDef::audioTags.size(); ++r) {
        const RowKey key = set.rows()[r];
        if (rowPosition(key) >= set.vols().size()) continue;
        const core::VolumeIndex& index = *set.vols()[rowPosition(key)]->index();
        if (rowEntry(key) >= index.count()) continue;
        const auto audio = context_.audioMeta(index, rowEntry(key));
        if (!audio) continue;
        const auto mark = [&](std::string_view id, bool present) {
            if (present) filled.emplace(id);
        };
        mark("artist", !audio->artist.empty());
        mark("title", !audio->title.empty());
        mark("album", !audio->album.empty());
        mark("genre", !audio->genre.empty());
        mark("key", !audio->key.empty());
        mark("year", audio->year != 0);
        mark("bpm", audio->bpm10 != 0);
        mark("codec", audio->codec != core::AudioCodec::unknown);
        mark("bits", audio->bits != 0);
        mark("channels", audio->channels != 0);
    }
    emptyColumns_.clear();
    // Any audio-tag column with no value in the scanned rows is counted as empty, which hides it.
    for (const std::string_view id : ColumnDef::audioTags)
        if (!filled.contains(id)) emptyColumns_.emplace(id);
}

ColumnSet ResultsCoordinator::shownColumns() const {
    ColumnSet shown;
    for (std::size_t c = 0; c < ColumnDef::all.size(); ++c)
        if (!table_->isColumnHidden(static_cast<int>(c))) shown.emplace(ColumnDef::all[c].id);
    return shown;
}

// Setting a section's size emits sectionResized. The fitting_ guard makes columnResized ignore
// those signals and prevents fit from reentering itself.
void ResultsCoordinator::fit() {
    if (!table_ || fitting_) return;
    const QScopedValueRollback guard(fitting_, true);
    const double available = table_->viewport()->width();
    const QFontMetricsF titles(FlatHeader::titleFont(true));
    const auto widths = ColumnFit::fit(prefWidth_, shownColumns(), available, [&](const ColumnDef& column) {
        return titles.horizontalAdvance(QString::fromStdString(core::tr(column.title)));
    });
    // Sections are whole points: the name column takes what the rounded others leave.
    int others = 0;
    // Hidden columns are sized too, but only visible ones count toward the total the name column
    // shares.
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const int column = static_cast<int>(c);
        if (column == kNameColumn) continue;
        const int width = static_cast<int>(std::lround(widths[c]));
        if (!table_->isColumnHidden(column)) others += width;
        if (header_.sectionSize(column) != width) header_.resizeSection(column, width);
    }
    // For example, 1000.6 points available with visible others rounding to 300 and 250 gives the
    // name column 1000 − 550 = 450, but never less than kNameMinimum.
    const int name =
        std::max(static_cast<int>(ColumnFit::kNameMinimum), static_cast<int>(std::floor(available)) - others);
    if (header_.sectionSize(kNameColumn) != name) header_.resizeSection(kNameColumn, name);
    reloadPathCells();
}

// Path text depends on the column width, so the width is given to the context. Only rows in view
// are reread; with no rows in view, nothing is.
void ResultsCoordinator::reloadPathCells() {
    const int path = columnOf("path");
    if (!table_ || table_->isColumnHidden(path)) return;
    context_.setPathColumnWidth(header_.sectionSize(path));
    if (const auto inView = table_->rowsInView()) rows_->cellsChanged(path, inView->first, inView->second);
}

// Only the user's resizes of non-name columns within the catalogue become preferred widths.
// Fitting's own resizes are ignored.
void ResultsCoordinator::columnResized(int logical, int newSize) {
    if (fitting_ || logical == kNameColumn || logical < 0 || static_cast<std::size_t>(logical) >= ColumnDef::all.size())
        return;
    prefWidth_[std::string(ColumnDef::all[static_cast<std::size_t>(logical)].id)] = newSize;
    layoutChanged_ = true;
    fit();
}

// Preferred widths start at the catalogue defaults, and stored widths override them.
void ResultsCoordinator::restoreLayout() {
    const QScopedValueRollback guard(fitting_, true);
    const ColumnLayout stored = ColumnLayout::load(defaults_);
    for (const ColumnDef& def : ColumnDef::all)
        if (def.id != "name") prefWidth_[std::string(def.id)] = def.width;
    for (const auto& [id, width] : stored.widths) prefWidth_[id] = width;
    // The stored ids first, in their order; columns it does not name keep catalogue order after.
    int place = 0;
    // Each stored id is moved to the next visual place: a stored order of [size, name] puts size
    // at 0 and name at 1.
    for (const auto& id : stored.order) {
        const int from = header_.visualIndex(columnOf(id));
        if (from != place) header_.moveSection(from, place);
        ++place;
    }
    for (std::size_t c = 0; c < ColumnDef::all.size(); ++c) {
        const int column = static_cast<int>(c);
        header_.resizeSection(column,
                              column == kNameColumn
                                  ? static_cast<int>(ColumnDef::all[c].width)
                                  : static_cast<int>(std::lround(prefWidth_.at(std::string(ColumnDef::all[c].id)))));
    }
}

// The order is stored by visual position, which covers every section the header holds.
void ResultsCoordinator::saveLayout() const {
    ColumnLayout layout;
    for (int visual = 0; visual < header_.count(); ++visual)
        layout.order.emplace_back(ColumnDef::all[static_cast<std::size_t>(header_.logicalIndex(visual))].id);
    // Only what the user chose: columns at their default width follow the default.
    for (const auto& [id, width] : prefWidth_)
        if (width != ColumnDef::byID(id)->width) layout.widths[id] = width;
    layout.save(defaults_);
}

QMenu* ResultsCoordinator::headerMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The entries come from the current category's visible set, so ticks reflect what that
    // category lists.
    for (const HeaderMenuEntry& entry : app::headerMenu(ColumnSets::visible(model_.filter->id, defaults_))) {
        switch (entry.kind) {
            case HeaderMenuEntry::Kind::separator:
                menu->addSeparator();
                break;
            case HeaderMenuEntry::Kind::heading:
                menu->addAction(QString::fromStdString(core::tr(entry.title)))->setEnabled(false);
                break;
            case HeaderMenuEntry::Kind::item: {
                QAction* item = menu->addAction(QString::fromStdString(core::tr(entry.title)));
                item->setCheckable(true);
                item->setChecked(entry.checked);
                item->setData(QString::fromUtf8(entry.id.data(), static_cast<qsizetype>(entry.id.size())));
                QObject::connect(item, &QAction::triggered, this,
                                 [this, id = std::string(entry.id)] { toggleColumn(id); });
                break;
            }
        }
    }
    return menu;
}

void ResultsCoordinator::toggleColumn(std::string_view id) {
    // The toggle is stored for the current category only. The columns are then applied and every
    // cell redrawn.
    toggle(id, model_.filter->id, defaults_);
    applyColumns();
    rows_->allCellsChanged();
}

// When a row's metadata arrives, only its lazy columns' cells are reread.
void ResultsCoordinator::metaLoaded(std::size_t row) {
    const int at = static_cast<int>(row);
    for (std::size_t c = 0; c < ColumnDef::all.size(); ++c)
        if (ColumnDef::all[c].lazy) rows_->cellsChanged(static_cast<int>(c), at, at);
}

// The locale changes before the cells are reread so that numbers and dates use the new language.
// Widths are not refitted.
void ResultsCoordinator::languageChanged() {
    context_.languageChanged(core::Lang::locale());
    buildContextMenu();
    rows_->headerDataChanged(Qt::Horizontal, 0, rows_->columnCount() - 1);
    rows_->allCellsChanged();
    header_.viewport()->update();
}

void ResultsCoordinator::kindStyleChanged() {
    const KindStyle style = kindStyle(defaults_);
    // Unchanged style notices are ignored, so they cause no repaint.
    if (style == context_.kindStyle()) return;
    context_.setKindStyle(style);
    // Only the Kind column is reread, with no reset, so the selection and scroll stay.
    rows_->cellsChanged(columnOf("kind"), 0, rows_->rowCount() - 1);
}

// Returns the first catalogue column whose sort key equals the model's, or -1 when none matches.
int ResultsCoordinator::sortColumn() const {
    for (std::size_t c = 0; c < ColumnDef::all.size(); ++c)
        if (ColumnDef::all[c].sort == model_.sortKey.get()) return static_cast<int>(c);
    return -1;
}

void ResultsCoordinator::followSort() {
    const int column = sortColumn();
    const Qt::SortOrder order = model_.sortDesc.get() ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Nothing is done when the indicator already matches, which avoids a signal.
    if (header_.sortIndicatorSection() == column && header_.sortIndicatorOrder() == order) return;
    // setSortIndicator emits sortIndicatorChanged. The guard makes sortClicked ignore it, so the
    // model is not asked to sort again.
    const QScopedValueRollback guard(applyingSort_, true);
    header_.setSortIndicator(column, order);
}

void ResultsCoordinator::sortClicked(int column, Qt::SortOrder order) {
    if (applyingSort_) return;
    // A column outside the catalogue, or one without a sort key, has no key.
    const auto key = column >= 0 && static_cast<std::size_t>(column) < ColumnDef::all.size()
                         ? ColumnDef::all[static_cast<std::size_t>(column)].sort
                         : std::nullopt;
    if (!key) {
        // Clicking a column with no sort key moves the indicator back to the model's column and
        // direction.
        followSort();  // back to the model's column
        return;
    }
    model_.setSort(*key, order == Qt::DescendingOrder);
}

}  // namespace quorvanta::app
