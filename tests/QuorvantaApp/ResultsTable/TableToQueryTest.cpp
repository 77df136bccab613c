// The way from the results table back to the query, in the search view over real files, with keys
// sent to the window as the user presses them: typing edits the query and never touches a file,
// Delete still asks and trashes, and Up on the first row, Shift+Tab and Ctrl+F reach the field.
// The same from the preview window: the keys it does not keep go to the table as if pressed there.
#include "tests/QuorvantaApp/ResultsTable/FileActionFixtures.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using test::FileTable;

struct QueryPanel : FileTable {
    QueryPanel() : FileTable({"a.txt", "b.txt", "c.txt"}, {}, Appearance::light, {}, Shell::inSearchView) {}

    QLineEdit& field() const { return *panel->queryField(); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QTest::sendKeyEvent(QTest::Click, host->window.windowHandle(), key, text, modifiers);
    }
    // Types `query` in the field, then Down moves into the results, on their first row.
    void intoTable(const char* query) {
        field().setFocus();
        field().setText(QString::fromUtf8(query));
        settle();
        key(Qt::Key_Down);
        ASSERT_EQ(focus(), &view()) << "Down in the field reaches the table";
        ASSERT_EQ(view().currentIndex().row(), 0);
    }
};

TEST(TableToQuery, KeysThatTypeEditTheQueryWhereTheCursorWasAndTouchNoFile) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        const char* query;  // after "b.tx" with the cursor at its end
    };
    const std::vector<Case> cases{
        {"a letter", Qt::Key_T, Qt::NoModifier, QStringLiteral("t"), "b.txt"},
        {"a capital", Qt::Key_T, Qt::ShiftModifier, QStringLiteral("T"), "b.txT"},
        {"a letter beyond ASCII", Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"), "b.tx\u00e9"},
        {"a digit of the keypad", Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"), "b.tx5"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {}, "b.t"},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, {}, "b."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueryPanel p;
        p.world.settings.setBoolean("confirmTrash", false);  // a Trash would not even ask
        p.intoTable("b.tx");
        p.key(c.key, c.modifiers, c.text);
        EXPECT_EQ(p.focus(), &p.field());
        EXPECT_EQ(p.field().text().toStdString(), c.query);
        EXPECT_EQ(p.model->query.get(), c.query);
        p.settle();
        EXPECT_TRUE(p.dialogs.shown.empty());
        EXPECT_FALSE(p.coordinator().renameSession());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(test::fs::exists(p.tree() / name)) << name;
        EXPECT_FALSE(test::fs::exists(p.trash())) << "something reached the Trash";
    }
}

TEST(TableToQuery, DeleteStillAsksAndTrashes) {
    QueryPanel p;
    p.intoTable("b.txt");
    p.dialogs.answers = {0};
    p.key(Qt::Key_Delete);
    ASSERT_EQ(p.dialogs.shown.size(), 1u);
    EXPECT_EQ(p.dialogs.shown[0].message, "Move “b.txt” to the Trash?");
    EXPECT_FALSE(test::fs::exists(p.tree() / "b.txt"));
    EXPECT_EQ(quorvanta::test::readFile(p.trash() / "files/b.txt"), "contents of b.txt\n");
    EXPECT_EQ(p.field().text().toStdString(), "b.txt") << "the query is as it was";
}

TEST(TableToQuery, UpOnTheFirstRowShiftTabAndCtrlFReachTheQueryField) {
    QueryPanel p;
    p.intoTable("txt");
    ASSERT_GE(p.coordinator().rows().rowCount(), 3);
    p.key(Qt::Key_Down);
    p.key(Qt::Key_Up);
    EXPECT_EQ(p.focus(), &p.view()) << "Up on the second row moves within the results";
    EXPECT_EQ(p.view().currentIndex().row(), 0);
    p.key(Qt::Key_Up);
    EXPECT_EQ(p.focus(), &p.field()) << "Up on the first row";
    EXPECT_FALSE(p.field().hasSelectedText());

    p.key(Qt::Key_Down);
    p.key(Qt::Key_Down);
    ASSERT_EQ(p.focus(), &p.view());
    p.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(p.focus(), &p.field()) << "Shift+Tab";

    for (QWidget* from : {static_cast<QWidget*>(&p.view()), static_cast<QWidget*>(p.panel->junkBox())}) {
        from->setFocus();
        ASSERT_EQ(p.focus(), from);
        p.key(Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(p.focus(), &p.field()) << "Ctrl+F from " << from->metaObject()->className();
        EXPECT_EQ(p.field().selectedText().toStdString(), "txt") << "the query is selected, ready to be typed over";
    }
    EXPECT_EQ(p.model->query.get(), "txt");
    EXPECT_TRUE(p.dialogs.shown.empty());
}

// Space opens the preview over the selected row and the user goes on typing there: its own keys
// stay with it, the others act as in the table, and a key that went to the query takes the user
// to the search window, where the next keys land directly.
TEST(TableToQuery, KeysTypedInThePreviewGoWhereTheTableSendsThem) {
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        const char* query;         // after "b.tx"
        bool searchWindowActive;   // else the preview stays the active window
        const char* clipboard;     // "" when nothing was copied
    } cases[] = {
        {"a letter", Qt::Key_T, Qt::NoModifier, QStringLiteral("t"), "b.txt", true, ""},
        {"a capital", Qt::Key_T, Qt::ShiftModifier, QStringLiteral("T"), "b.txT", true, ""},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {}, "b.t", true, ""},
        {"Ctrl+C copies the path as in the table", Qt::Key_C, Qt::ControlModifier, {}, "b.tx", false, "tree/b.txt"},
        {"Right is the preview's own", Qt::Key_Right, Qt::NoModifier, {}, "b.tx", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueryPanel p;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        p.intoTable("b.tx");
        p.key(Qt::Key_Space);
        ASSERT_TRUE(p.preview.isOpen());
        EXPECT_EQ(p.preview.windowHandle()->transientParent(), p.host->window.windowHandle())
            << "kept above the search window";
        QApplication::setActiveWindow(&p.preview);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.preview));

        QTest::sendKeyEvent(QTest::Click, p.preview.windowHandle(), c.key, c.text, c.modifiers);
        EXPECT_EQ(p.model->query.get(), c.query);
        EXPECT_EQ(p.field().text().toStdString(), c.query);
        EXPECT_TRUE(p.preview.isOpen());
        const std::string copied = QGuiApplication::clipboard()->text().toStdString();
        if (*c.clipboard)
            EXPECT_EQ(copied, (p.tree().parent_path() / c.clipboard).string());
        else
            EXPECT_EQ(copied, "before");
        if (!c.searchWindowActive) {
            EXPECT_EQ(QApplication::activeWindow(), &p.preview);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.host->window)) << "the search window takes the keys that follow";
        EXPECT_EQ(p.focus(), &p.field());
        p.key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        EXPECT_EQ(p.model->query.get(), std::string(c.query) + "x");
        EXPECT_TRUE(p.dialogs.shown.empty());
    }
}

}  // namespace
}  // namespace quorvanta::app
