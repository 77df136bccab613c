// The results table's view: a QTableView with fixed 24-point rows, no grid, rows selected whole
// and several at once, and no background of its own (it lies on the panel's ground). A row's place
// is its number times the row height: the view lays out, paints, hit-tests, scrolls and moves the
// cursor by that rule, and its (hidden) row header is given no model, since a header keeps one
// section per row and rebuilds them all at every reset, which at ten million rows costs more than
// the search. The column header is the table's as usual (order, widths, hidden columns), and the
// table's accessibility (a table of cells with their column titles) stays.
//
// It draws the row selection itself, under the cells: each selected row's bounds inset by 1 point
// top and bottom, as a rounded rectangle of radius 6 in Theme.fill when the selection is
// emphasised (the table has the focus in the active window), else Theme.accent at 20 %. The
// selection is read as ranges (selectionModel()->selection()), only for the rows in view, so that
// a selection of millions of rows costs nothing to draw.
//
// It tells its owner when its viewport changes size, since the columns are fitted to it.
//
// Keys, handled before the view's own (which would copy the current cell on Ctrl+C and edit on F2):
//   Return, keypad Enter   with Ctrl: onReveal; without: onReturn
//   Space                  any modifiers: onSpace
//   Delete                 any modifiers: onTrash
//   F2                     any modifiers: onRename
//   Ctrl+C, Ctrl+Insert    onCopy
// A key of the table whose handler is not set is taken without effect; every other key is the
// view's (Up, Down, the page keys, Home and End move the current row; Left, Right and Tab move no
// cursor, so Tab goes on to the next control). The same keys win over the application's shortcuts while the table
// has the focus. The Edit menu's Copy reaches the copy slot, which is onCopy.
//
// The way back to the query: a key that types text (no Ctrl, Alt or Super) and Backspace (with
// any modifiers) call onQuery and then go to whatever took the focus, so the typed key edits the
// query there and is not lost; they are taken, without effect, when onQuery is unset (a search
// window needs no type-to-select, and Qt's own would read every row's cell). Up on the first row
// (or in an empty table) and Shift+Tab call onQuery too; without it they are the view's.
//
// The mouse: a right click changes no selection and asks onContextMenu for the menu at that place;
// a double click on a row is onReturn. A drag starts with what dragData gives, offering the copy
// action only; nothing is dragged when it gives nothing.
//
// Threads: main thread.
#pragma once

#include <QTableView>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QMimeData;

namespace quorvanta::app {

class KeyTable final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 24;
    static constexpr qreal kSelectionInset = 1;
    static constexpr qreal kSelectionRadius = 6;
    static constexpr qreal kUnemphasisedOpacity = 0.2;

    explicit KeyTable(QWidget* parent = nullptr);

    // Called after the viewport changed its size.
    std::function<void()> viewportResized;

    // The key handlers (see above); each may be unset.
    std::function<void()> onSpace, onReturn, onReveal, onCopy, onRename, onTrash;
    // Moves the keyboard focus to the query field.
    std::function<void()> onQuery;
    // The context menu is wanted at `at` (viewport coordinates; `global` on the screen).
    std::function<void(const QPoint& at, const QPoint& global)> onContextMenu;
    // What a drag of the selected rows carries; none: no drag. The caller owns the result.
    std::function<QMimeData*()> dragData;

    // Whether a selection in `view` is drawn emphasised: the view has the focus in the active window.
    static bool selectionEmphasised(const QWidget& view);

    // The rows in view, first and last; none without rows in view.
    std::optional<std::pair<int, int>> rowsInView() const;

    // The row at `y` in the viewport, or -1 past the rows; a row's top in the viewport; its height.
    // (They stand in for the table's own, which ask the row header.)
    int rowAt(int y) const;
    int rowViewportPosition(int row) const;
    int rowHeight(int) const { return kRowHeight; }

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

public Q_SLOTS:
    // The Edit menu's Copy: onCopy.
    void copy();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;

private:
    // The rows below the view's root; 0 without a model.
    int rowCount() const;
    // Draws the selected rows in view, under the cells.
    void paintSelection(QPainter& painter, int top, int bottom) const;
    // The column the current index keeps when it moves between rows: its own, else the first shown.
    int cursorColumn() const;

    // The handler of a table key; none for a key that is not one. The handler itself may be unset.
    const std::function<void()>* handlerOf(const QKeyEvent& event) const;
    // Whether the key leaves the table for the query field: Up on the first row, Shift+Tab.
    bool leavesForQuery(const QKeyEvent& event) const;

    // The model's row signals that change the scroll range.
    std::array<QMetaObject::Connection, 2> rowSignals_;
};

}  // namespace quorvanta::app
