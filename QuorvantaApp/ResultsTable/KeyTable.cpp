#include "QuorvantaApp/ResultsTable/KeyTable.h"

#include "QuorvantaApp/Theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace quorvanta::app {

KeyTable::KeyTable(QWidget* parent) : QTableView(parent) {
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // The table places its corner button in its own geometry pass, which this view replaces
    // (updateGeometries); left alone the button would lie over the first row's left end.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) corner->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setAlternatingRowColors(false);
    // The cells lie on the results area's ground, and the style draws no selection of its own.
    QPalette ground = palette();
    ground.setColor(QPalette::Base, Qt::transparent);
    ground.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(ground);
    viewport()->setAutoFillBackground(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Text typed here goes to the query field as keys (keyPressEvent); an input method's text
    // would instead reach Qt's type-to-select, which reads every row's cell.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

const std::function<void()>* KeyTable::handlerOf(const QKeyEvent& event) const {
    const bool ctrl = event.modifiers().testFlag(Qt::ControlModifier);
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return ctrl ? &onReveal : &onReturn;
        case Qt::Key_Space:
            return &onSpace;
        case Qt::Key_Delete:
            return &onTrash;
        case Qt::Key_F2:
            return &onRename;
        case Qt::Key_C:
            return ctrl ? &onCopy : nullptr;
        default:
            // The view's own copy of the current cell answers Ctrl+Insert too.
            return event.matches(QKeySequence::Copy) ? &onCopy : nullptr;
    }
}

namespace {

// A key that edits a text field: Backspace (Ctrl+Backspace deletes a word there), or printable
// text without Ctrl, Alt or Super (Shift and AltGr give characters of their own).
bool typesText(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Backspace) return true;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

}  // namespace

bool KeyTable::leavesForQuery(const QKeyEvent& event) const {
    if (!onQuery) return false;
    if (event.key() == Qt::Key_Backtab || (event.key() == Qt::Key_Tab && event.modifiers() & Qt::ShiftModifier))
        return true;
    if (event.key() != Qt::Key_Up || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    return !model() || model()->rowCount() == 0 || currentIndex().row() <= 0;
}

bool KeyTable::event(QEvent* event) {
    // The table's keys are the table's while it has the focus, before any shortcut of the menus.
    if (event->type() == QEvent::ShortcutOverride && handlerOf(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    // Up on the first row and Shift+Tab, here before the focus chain takes Shift+Tab to whatever
    // lies before the table.
    if (event->type() == QEvent::KeyPress && leavesForQuery(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        onQuery();
        return true;
    }
    return QTableView::event(event);
}

void KeyTable::keyPressEvent(QKeyEvent* event) {
    if (const auto* handler = handlerOf(*event)) {
        event->accept();
        if (*handler) (*handler)();
        return;
    }
    if (typesText(*event)) {
        event->accept();
        if (!onQuery) return;
        onQuery();
        // The key itself edits the query where the focus went.
        QWidget* now = window()->focusWidget();
        if (now && now != this) QApplication::sendEvent(now, event);
        return;
    }
    QTableView::keyPressEvent(event);
}

void KeyTable::copy() {
    if (onCopy) onCopy();
}

void KeyTable::mousePressEvent(QMouseEvent* event) {
    // A right click leaves the selection as it is; the menu acts on the clicked row only when
    // nothing is selected.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void KeyTable::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        if (onReturn) onReturn();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void KeyTable::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (onContextMenu) onContextMenu(event->pos(), event->globalPos());
}

void KeyTable::startDrag(Qt::DropActions supportedActions) {
    if (!dragData || !supportedActions.testFlag(Qt::CopyAction)) return;
    QMimeData* data = dragData();
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool KeyTable::selectionEmphasised(const QWidget& view) { return view.hasFocus() && view.isActiveWindow(); }

std::optional<std::pair<int, int>> KeyTable::rowsInView() const {
    if (rowCount() == 0) return std::nullopt;
    const int first = rowAt(0);
    if (first < 0) return std::nullopt;
    int last = rowAt(viewport()->height() - 1);
    if (last < 0) last = rowCount() - 1;
    return std::pair{first, last};
}

int KeyTable::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int KeyTable::cursorColumn() const {
    const int own = currentIndex().column();
    if (own >= 0 && !isColumnHidden(own)) return own;
    const QHeaderView* const header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!isColumnHidden(column)) return column;
    }
    return 0;
}

// ---- Rows: a fixed height each ----

int KeyTable::rowAt(int y) const {
    const qint64 at = static_cast<qint64>(y) + verticalOffset();
    if (at < 0) return -1;
    const qint64 row = at / kRowHeight;
    return row < rowCount() ? static_cast<int>(row) : -1;
}

int KeyTable::rowViewportPosition(int row) const {
    return static_cast<int>(static_cast<qint64>(row) * kRowHeight - verticalOffset());
}

// ---- The item view's geometry ----

void KeyTable::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // Rows are placed by their number: the row header needs no section per row (see above).
    verticalHeader()->setModel(nullptr);
    // Rows that come or go change the scroll range (a reset: reset(); a new layout: the item
    // view's delayed layout).
    for (auto& connection : rowSignals_) disconnect(connection);
    if (model) {
        const auto rowsChanged = [this] {
            updateGeometries();
            viewport()->update();
        };
        rowSignals_ = {connect(model, &QAbstractItemModel::rowsInserted, this, rowsChanged),
                       connect(model, &QAbstractItemModel::rowsRemoved, this, rowsChanged)};
    }
    updateGeometries();
}

void KeyTable::reset() {
    QAbstractItemView::reset();
    updateGeometries();  // the new rows' scroll range, at once: it costs nothing per row
}

// The table's own geometry pass reads the row header; this stands in for it and then does what
// the item view does. (The table's scrolling only sets the headers' offsets and moves the
// viewport's contents and editors: it is kept.)
void KeyTable::updateGeometries() {
    QHeaderView* const header = horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : std::max(header->minimumHeight(), header->sizeHint().height());
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    const int height = viewport()->height();
    const qint64 content = static_cast<qint64>(rowCount()) * kRowHeight;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(height);
    vertical->setSingleStep(kRowHeight);
    // (Past 89 million rows the pixels outgrow an int: the range stops there.)
    vertical->setRange(0, static_cast<int>(std::clamp<qint64>(content - height, 0, INT_MAX)));

    const int width = viewport()->width();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(width);
    horizontal->setSingleStep(kRowHeight);
    horizontal->setRange(0, std::max(0, header->length() - width));
    header->setOffset(horizontal->value());

    QAbstractItemView::updateGeometries();  // the editors
}

int KeyTable::verticalOffset() const { return verticalScrollBar()->value(); }

bool KeyTable::isIndexHidden(const QModelIndex& index) const { return isColumnHidden(index.column()); }

QRect KeyTable::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || isColumnHidden(index.column())) return {};
    const QHeaderView* const header = horizontalHeader();
    return {header->sectionViewportPosition(index.column()), rowViewportPosition(index.row()),
            header->sectionSize(index.column()), kRowHeight};
}

QModelIndex KeyTable::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = horizontalHeader()->logicalIndexAt(point.x());
    if (row < 0 || column < 0 || !model()) return {};
    return model()->index(row, column, rootIndex());
}

void KeyTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model() || isColumnHidden(index.column())) return;
    const int height = viewport()->height();
    const qint64 top = static_cast<qint64>(index.row()) * kRowHeight;
    const int offset = verticalOffset();
    qint64 wanted = offset;
    switch (hint) {
        case PositionAtTop:
            wanted = top;
            break;
        case PositionAtBottom:
            wanted = top + kRowHeight - height;
            break;
        case PositionAtCenter:
            wanted = top - (height - kRowHeight) / 2;
            break;
        case EnsureVisible:
            if (top < offset)
                wanted = top;
            else if (top + kRowHeight > offset + height)
                wanted = top + kRowHeight - height;
            break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(wanted, 0, verticalScrollBar()->maximum())));

    // The column too, when the columns are wider than the view.
    const int left = horizontalHeader()->sectionPosition(index.column());
    const int right = left + columnWidth(index.column());
    const int shownLeft = horizontalOffset();
    const int width = viewport()->width();
    if (left < shownLeft)
        horizontalScrollBar()->setValue(left);
    else if (right > shownLeft + width)
        horizontalScrollBar()->setValue(std::min(left, right - width));
}

QModelIndex KeyTable::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    if (rows == 0 || !model()) return {};
    const QModelIndex current = currentIndex();
    // Without a current row, any move starts at the first.
    if (!current.isValid()) return model()->index(0, cursorColumn(), rootIndex());
    const int page = std::max(1, viewport()->height() / kRowHeight);
    int row = current.row();
    switch (cursorAction) {
        case MoveUp:
            --row;
            break;
        case MoveDown:
            ++row;
            break;
        case MovePageUp:
            row -= page;
            break;
        case MovePageDown:
            row += page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
        case MoveNext:
        case MovePrevious:
            // Rows are selected whole: the columns have no cursor of their own, and Tab goes on
            // to the next control.
            return current;
    }
    return model()->index(std::clamp(row, 0, rows - 1), cursorColumn(), rootIndex());
}

void KeyTable::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || !model() || model()->columnCount(rootIndex()) == 0) return;
    const QRect area = rect.normalized();
    const int top = rowAt(area.top());
    const int bottom = rowAt(area.bottom());
    // As a table: the rectangle's corners must lie on rows.
    if (top < 0 || bottom < 0) return;
    const int lastColumn = model()->columnCount(rootIndex()) - 1;
    const QItemSelection rows(model()->index(top, 0, rootIndex()), model()->index(bottom, lastColumn, rootIndex()));
    selectionModel()->select(rows, command);
}

QRegion KeyTable::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the rows in view: a selection of millions of rows costs what a screenful does.
    const auto inView = rowsInView();
    if (!inView) return {};
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        const int from = std::max(range.top(), inView->first);
        const int to = std::min(range.bottom(), inView->second);
        if (from > to) continue;
        region += QRect(0, rowViewportPosition(from), viewport()->width(), (to - from + 1) * kRowHeight);
    }
    return region;
}

// ---- Painting ----

void KeyTable::paintSelection(QPainter& painter, int top, int bottom) const {
    // The selected spans among the rows to paint, each row once.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        const int from = std::max(range.top(), top);
        const int to = std::min(range.bottom(), bottom);
        if (from <= to) spans.emplace_back(from, to);
    }
    if (spans.empty()) return;
    std::ranges::sort(spans);
    QColor fill = selectionEmphasised(*this) ? Theme::fill.in(palette()) : Theme::accent.in(palette());
    if (!selectionEmphasised(*this)) fill.setAlphaF(kUnemphasisedOpacity);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    int done = top - 1;  // the last row drawn
    for (const auto& [from, to] : spans) {
        for (int row = std::max(from, done + 1); row <= to; ++row) {
            const QRectF bounds(0, rowViewportPosition(row), viewport()->width(), kRowHeight);
            painter.drawRoundedRect(bounds.adjusted(0, kSelectionInset, 0, -kSelectionInset), kSelectionRadius,
                                    kSelectionRadius);
        }
        done = std::max(done, to);
    }
    painter.restore();
}

void KeyTable::paintEvent(QPaintEvent* event) {
    if (!model()) return;
    const QRect area = event->rect();
    const int top = rowAt(area.top());
    if (top < 0) return;
    int bottom = rowAt(area.bottom());
    if (bottom < 0) bottom = rowCount() - 1;
    QPainter painter(viewport());
    if (selectionModel()) paintSelection(painter, top, bottom);

    // The shown columns that meet the area, left to right.
    const QHeaderView* const header = horizontalHeader();
    std::vector<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (isColumnHidden(column)) continue;
        const int left = header->sectionViewportPosition(column);
        if (left + header->sectionSize(column) <= area.left() || left > area.right()) continue;
        columns.push_back(column);
    }
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    // Each cell as the table draws one: its states, the active colours (a disabled cell's
    // when it is disabled), the style's row panel, then the delegate.
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    for (int row = top; row <= bottom; ++row) {
        for (const int column : columns) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
            if (option.state & QStyle::State_Enabled) {
                const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
                if (!enabled) option.state &= ~QStyle::State_Enabled;
                option.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
            }
            if (focused && index == current) option.state |= QStyle::State_HasFocus;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index)) delegate->paint(&painter, option, index);
        }
    }
}

bool KeyTable::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        updateGeometries();
        if (viewportResized) viewportResized();
    }
    return handled;
}

}  // namespace quorvanta::app
