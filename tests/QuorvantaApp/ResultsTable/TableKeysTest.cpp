// The results table driven from the keyboard: each key reaches its action (open one file per row
// in row order, reveal, preview, Trash, rename, copy), arrows still move the selection, a key
// without its handler is taken and does nothing (not even the view's own copy), rows of a
// disconnected drive are refused with the alert, copying gives one line per file, dragging
// carries the exact path bytes, and typing selects no row (it belongs to the query field).
#include "tests/QuorvantaApp/ResultsTable/ActionFixtures.h"

#include "QuorvantaCore/lang/Tr.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quorvanta::app {
namespace {

using test::ActionTable;

// Reads the application clipboard as a std::string, so the summary and the expectations can
// compare it with plain strings.
std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

// What the table did after a key, as one line: what was opened, revealed, previewed, copied,
// renamed and trashed.
struct Done {
    // The table whose fake desktop, preview and coordinator the summary reads; a Done must not
    // outlive it.
    ActionTable& t;
    // Bumped by the rename handler the constructor installs; the summary only asks whether it is
    // nonzero, not how often it ran.
    int renames = 0;
    int trashes = 0;

    // Replaces the rename and Trash flows with counters and seeds the clipboard with "before", so
    // any later clipboard change counts as a copy; build it before the key press it is meant to
    // observe.
    explicit Done(ActionTable& table) : t(table) {
        t.coordinator().renameSelected = [this] { ++renames; };
        t.coordinator().trashSelected = [this] { ++trashes; };
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    std::string operator()() const {
        std::string line;
        for (const auto& url : t.desktop.opened) line += "open " + url + ";";
        // Each reveal request carries a list of paths, and every path in it becomes its own
        // "reveal" part.
        for (const auto& paths : t.desktop.revealed)
            for (const auto& path : paths) line += "reveal " + path + ";";
        // The preview reports how many items it holds, so Space over two rows reads "preview 2;".
        if (t.preview.isOpen()) line += "preview " + std::to_string(t.preview.count()) + ";";
        // A copy whose text happened to be exactly "before" would not show up here.
        if (clipboardText() != "before") line += "copy " + clipboardText() + ";";
        if (renames) line += "rename;";
        if (trashes) line += "trash;";
        return line;
    }
};

TEST(TableKeys, EachKeyReachesItsActionOverTheSelectedRowsInRowOrder) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;  // $a and $d stand for the paths of rows 0 and 2
    };
    const std::vector<Case> cases{
        {"Return opens", Qt::Key_Return, Qt::NoModifier, "open file://$a;open file://$d;"},
        {"keypad Enter opens", Qt::Key_Enter, Qt::KeypadModifier, "open file://$a;open file://$d;"},
        {"Ctrl+Return reveals", Qt::Key_Return, Qt::ControlModifier, "reveal $a;reveal $d;"},
        {"Ctrl+keypad Enter reveals", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "reveal $a;reveal $d;"},
        {"Space previews", Qt::Key_Space, Qt::NoModifier, "preview 2;"},
        {"Delete trashes", Qt::Key_Delete, Qt::NoModifier, "trash;"},
        {"Shift+Delete trashes", Qt::Key_Delete, Qt::ShiftModifier, "trash;"},
        {"F2 renames", Qt::Key_F2, Qt::NoModifier, "rename;"},
        {"Ctrl+C copies", Qt::Key_C, Qt::ControlModifier, "copy $a\n$d;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionTable t;
        Done done(t);
        // The rows are picked out of order on purpose; the expectations list row 0 before row 2,
        // so actions follow row order, not the order of selection.
        t.select({2, 0});
        // press reports whether the view took the key; every case here must be taken.
        EXPECT_TRUE(t.press(c.key, c.modifiers));
        std::string expected = c.expected;
        const auto put = [&](const std::string& mark, const std::string& path, bool encoded) {
            for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
                expected.replace(at, mark.size(), encoded ? fileURI(path).substr(7) : path);
        };
        // Only the open cases expect URLs; reveal and copy expect the raw paths.
        const bool opens = std::string(c.expected).starts_with("open");
        put("$a", t.path(0), opens);
        put("$d", t.path(2), opens);
        EXPECT_EQ(done(), expected);
    }
}

TEST(TableKeys, ADoubleClickOpensAndTheEditMenusCopyCopiesThePaths) {
    ActionTable t;
    Done done(t);
    t.select({1});
    // The centre of row 1's first cell, where the double click lands.
    const QRect cell = t.view().visualRect(t.coordinator().rows().index(1, 0));
    QTest::mouseDClick(t.view().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(t.desktop.opened, std::vector<std::string>{fileURI(t.path(1))});
    // The opened URLs match the selection's own URLs, so the double click acted on the selected
    // row 1.
    EXPECT_EQ(t.coordinator().selectedURLs(), t.desktop.opened);

    // The Edit menu calls the focus widget's copy slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(&t.view(), "copy", Qt::DirectConnection));
    EXPECT_EQ(clipboardText(), t.path(1));
}

// A request that started nothing has told the user why (DesktopServices.h); the next files would
// fail the same way, so opening stops there.
TEST(TableKeys, OpeningStopsAtTheFirstFileThatStartedNothing) {
    ActionTable t;
    // Every open request now reports that it started nothing.
    t.desktop.succeeds = false;
    t.select({0, 1, 2});
    t.press(Qt::Key_Return);
    // Three rows were selected, but only the first was tried.
    EXPECT_EQ(t.desktop.opened, std::vector<std::string>{fileURI(t.path(0))});
}

TEST(TableKeys, UpAndDownStillMoveTheSelection) {
    // Twenty rows in a table of about sixteen: a page is shorter than the rows.
    std::vector<std::string> names;
    // Names file-100.txt to file-119.txt, in that order.
    for (int i = 0; i < 20; ++i) names.push_back("file-" + std::to_string(100 + i) + ".txt");
    ActionTable t(names);
    // The offline row's index serves as the last row, the one End reaches.
    const int last = t.offlineRow();
    // Whole rows that fit in the viewport, rounded down; PageDown from row 0 lands on this row.
    const int page = t.view().viewport()->height() / KeyTable::kRowHeight;
    // Otherwise PageDown and End would land on the same row and could not be told apart.
    ASSERT_LT(page, last);
    // Focus is needed so the key presses reach the view.
    t.view().setFocus();
    t.view().selectionModel()->setCurrentIndex(t.coordinator().rows().index(1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    using Rows = ResultsCoordinator::RowRanges;
    // Each key in turn, from where the one before left the selection.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        Rows selected;
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, {{2, 2}}},
        {Qt::Key_Up, Qt::NoModifier, {{1, 1}}},
        {Qt::Key_Up, Qt::NoModifier, {{0, 0}}},
        {Qt::Key_End, Qt::NoModifier, {{last, last}}},
        {Qt::Key_Home, Qt::NoModifier, {{0, 0}}},
        {Qt::Key_PageDown, Qt::NoModifier, {{page, page}}},
        {Qt::Key_Down, Qt::ShiftModifier, {{page, page + 1}}},
        {Qt::Key_End, Qt::ShiftModifier, {{page, last}}},
        {Qt::Key_PageUp, Qt::NoModifier, {{last - page, last - page}}},
        {Qt::Key_Right, Qt::NoModifier, {{last - page, last - page}}},
        {Qt::Key_Tab, Qt::NoModifier, {{last - page, last - page}}},  // on to the next control
    };
    // The steps run in sequence; each starts from the selection and current row the previous one
    // left.
    for (const auto& step : steps) {
        // Shows the key code in hex, the form Qt's Key enum is written in.
        SCOPED_TRACE(testing::Message() << "key " << std::hex << step.key << " modifiers " << step.modifiers);
        t.press(step.key, step.modifiers);
        // Selections are compared as inclusive row ranges, so {{2, 2}} is row 2 alone.
        EXPECT_EQ(t.coordinator().actedOnRows(), step.selected);
        const QRect current = t.view().visualRect(t.view().currentIndex());
        // Every step, Home and End included, must scroll the current row fully into the viewport.
        EXPECT_TRUE(t.view().viewport()->rect().contains(current)) << "the current row scrolled into view";
    }
}

TEST(TableKeys, ClicksWithShiftAndCtrlSelectFromARowScrolledOutOfView) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("file-" + std::to_string(100 + i) + ".txt");
    ActionTable t(names);
    const int last = t.offlineRow();
    KeyTable& view = t.view();
    // The ASSERT inside the lambda returns only from the lambda, so a row out of view fails the
    // test without sending the click.
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect cell = view.visualRect(t.coordinator().rows().index(row, 0));
        ASSERT_TRUE(view.viewport()->rect().contains(cell.center())) << "row " << row << " is in view";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    using Rows = ResultsCoordinator::RowRanges;
    clickRow(1, Qt::NoModifier);
    EXPECT_EQ(t.coordinator().actedOnRows(), (Rows{{1, 1}}));
    view.scrollToBottom();
    // The anchor row 1 is off screen, so the Shift click below must extend from a row that is no
    // longer visible.
    ASSERT_FALSE(view.rowsInView()->first <= 1) << "the first click's row has left the view";
    clickRow(last, Qt::ShiftModifier);
    // Shift extends from the anchor at row 1 down to the clicked last row.
    EXPECT_EQ(t.coordinator().actedOnRows(), (Rows{{1, last}}));
    clickRow(last - 1, Qt::ControlModifier);
    // Ctrl toggles last-1 out of the range, which splits it into two ranges on either side of it.
    EXPECT_EQ(t.coordinator().actedOnRows(), (Rows{{1, last - 2}, {last, last}}));
}

TEST(TableKeys, AKeyWhoseHandlerIsUnsetIsTakenAndDoesNothing) {
    ActionTable t;
    Done done(t);
    // With these handlers gone, F2, Ctrl+C, Ctrl+Insert and Space have nothing to call.
    t.coordinator().renameSelected = nullptr;
    t.view().onCopy = nullptr;
    t.view().onSpace = nullptr;
    t.view().selectionModel()->setCurrentIndex(t.coordinator().rows().index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const auto& [key, modifiers] :
         std::vector<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_F2, Qt::NoModifier},
                                                            {Qt::Key_C, Qt::ControlModifier},
                                                            {Qt::Key_Insert, Qt::ControlModifier},
                                                            {Qt::Key_Space, Qt::NoModifier}}) {
        SCOPED_TRACE(key);
        // Each key must still be taken, so it is not passed on to the view's own handling.
        EXPECT_TRUE(t.press(key, modifiers)) << "not taken";
    }
    // The view's own handling would have copied the current cell.
    EXPECT_EQ(done(), "");
    // Space did not toggle the current row either; the selection is still row 0 alone.
    EXPECT_EQ(t.coordinator().actedOnRows(), (ResultsCoordinator::RowRanges{{0, 0}}));
}

TEST(TableKeys, RowsOfADisconnectedDriveAreRefusedWithTheAlert) {
    for (const auto& [key, modifiers] :
         std::vector<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_Return, Qt::NoModifier},
                                                            {Qt::Key_Return, Qt::ControlModifier},
                                                            {Qt::Key_Space, Qt::NoModifier}}) {
        // Only a label for the trace; the sum tells the three cases apart.
        SCOPED_TRACE(key + modifiers.toInt());
        ActionTable t;
        Done done(t);
        // One online and one offline row: the whole request is refused, not just the offline part.
        t.select({0, t.offlineRow()});
        // The offline selection names the catalog that the offline row belongs to.
        EXPECT_EQ(t.coordinator().offlineSelection(), t.catalog);
        // Queues the answer for the alert (its only button) so the dialog returns without waiting.
        t.dialogs.answers.push_back(0);
        t.press(key, modifiers);
        // One alert per press, not one per offline row.
        ASSERT_EQ(t.dialogs.shown.size(), 1u);
        EXPECT_EQ(t.dialogs.shown[0].message, "“Old” is not connected");
        EXPECT_EQ(t.dialogs.shown[0].informative,
                  "The file is on a drive that is not connected right now. The catalog stays searchable; opening "
                  "and showing work again as soon as the drive is back.");
        EXPECT_EQ(t.dialogs.shown[0].titles(), std::vector<std::string>{core::tr("OK")});
        // Row 0 is online, yet it was neither opened, revealed nor previewed.
        EXPECT_EQ(done(), "") << "something reached the desktop or the preview";
    }
}

TEST(TableKeys, CopyingGivesOneLinePerFileWithoutAFinalLineFeed) {
    // The second name holds the byte 0xFF, which is never valid in UTF-8.
    ActionTable t({"a.txt", "b\xff.txt", "c.txt"});
    t.select({0, 1, 2});
    t.press(Qt::Key_C, Qt::ControlModifier);
    // The name that is not UTF-8 is repaired for the text.
    const std::string folder = t.dir.path().string();
    // The bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD, which stands
    // where the 0xFF byte was. The last line has no line feed after it.
    EXPECT_EQ(clipboardText(), folder + "/a.txt\n" + folder + "/b\xEF\xBF\xBD.txt\n" + folder + "/c.txt");

    t.select({2, t.offlineRow()});
    t.press(Qt::Key_C, Qt::ControlModifier);
    // The offline row's path is copied as is, even though its drive is absent.
    EXPECT_EQ(clipboardText(), folder + "/c.txt\n/media/me/Old/gone.mp3") << "offline rows are copied too";

    t.view().clearSelection();
    t.press(Qt::Key_C, Qt::ControlModifier);
    // With nothing selected, Ctrl+C still replaces the clipboard, leaving it empty.
    EXPECT_EQ(clipboardText(), "");
}

TEST(TableKeysDrag, TheDragDataDecodesToTheExactPathBytesAndOfflineRowsHaveNoDrag) {
    ActionTable t({"plain.txt", "b\xff name.txt"});
    const ResultsModel& rows = t.coordinator().rows();
    EXPECT_EQ(rows.supportedDragActions(), Qt::CopyAction);
    t.select({0, 1});
    // The caller owns what dragData returns, so the unique_ptr deletes it.
    const std::unique_ptr<QMimeData> data(t.view().dragData());
    ASSERT_TRUE(data);
    std::vector<std::string> dragged;
    // Lines are trimmed so a CR before each LF is dropped; the empty piece after a final line feed
    // is skipped.
    for (const QByteArray& line : data->data(QStringLiteral("text/uri-list")).split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty()) continue;
        ASSERT_TRUE(uri.startsWith("file://")) << uri.toStdString();
        dragged.push_back(QByteArray::fromPercentEncoding(uri.mid(7)).toStdString());
    }
    EXPECT_EQ(dragged, (std::vector<std::string>{t.path(0), t.path(1)}));

    EXPECT_TRUE(rows.flags(rows.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(rows.flags(rows.index(t.offlineRow(), 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(rows.flags(rows.index(t.offlineRow() + 1, 0)).testFlag(Qt::ItemIsDragEnabled));
    t.select({t.offlineRow()});
    EXPECT_EQ(t.view().dragData(), nullptr) << "an offline row alone gives nothing to drag";
    t.select({0, t.offlineRow()});
    const std::unique_ptr<QMimeData> online(t.view().dragData());
    ASSERT_TRUE(online);
    // In a mixed selection only the online row is dragged.
    EXPECT_EQ(online->urls().size(), 1);
}

// Outside a search view (no focusQuery) the keys that would edit the query are taken and do
// nothing: no row is selected by typing, and Backspace no longer moves anything to the Trash.
TEST(TableKeys, KeysForTheQueryDoNothingWithoutAQueryField) {
    ActionTable t({"apple.txt", "banana.txt", "cherry.txt"});
    Done done(t);
    t.view().selectionModel()->setCurrentIndex(t.coordinator().rows().index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const auto& [key, modifiers, text] : std::vector<std::tuple<int, Qt::KeyboardModifiers, QString>>{
             {Qt::Key_C, Qt::NoModifier, QStringLiteral("c")},
             {Qt::Key_B, Qt::ShiftModifier, QStringLiteral("B")},
             {Qt::Key_Backspace, Qt::NoModifier, {}},
             {Qt::Key_Backspace, Qt::ControlModifier, {}}}) {
        SCOPED_TRACE(text.toStdString() + std::to_string(key));
        // Each key is passed with the text it would type, the text a view would match against row
        // names to select one.
        EXPECT_TRUE(t.press(key, modifiers, nullptr, text)) << "not taken";
    }
    EXPECT_EQ(done(), "");
    // Typing "c" or "B" would otherwise have moved the selection to cherry.txt or banana.txt.
    EXPECT_EQ(t.coordinator().actedOnRows(), (ResultsCoordinator::RowRanges{{0, 0}})) << "typing selected a row";
}

}  // namespace
}  // namespace quorvanta::app
