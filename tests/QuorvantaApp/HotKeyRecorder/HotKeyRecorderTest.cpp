// The recorder in a window beside a line edit, with the window's own Ctrl+Q action: clicks, Tab,
// key presses and focus changes as the user makes them (QTest), and the callbacks they cause, in
// order.
// Before any Qt header: the language object's signals have an emit member, which Qt's keyword macro
// rewrites.
#include "tests/support/LanguageScope.h"

#include "QuorvantaApp/HotKeyRecorder/HotKeyRecorder.h"

#include "QuorvantaApp/Widgets/ToolkitLanguage.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "tests/QuorvantaApp/HotKeyRecorder/ComboPrinter.h"
#include "tests/support/qt/PostedEvents.h"
#include "tests/support/qt/SaveShot.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::runPostedEvents;

// Builds a window holding a line edit and then the recorder, plus a Ctrl+Q action on the window
// itself. Each callback appends its name to calls in the order it fires, and each pick is also
// kept in picked. The constructor waits for the window to become active and leaves the keyboard
// focus on the field, so the recorder starts idle until a test clicks it or tabs to it.
struct Recording {
    Recording() {
        // The three callbacks are, in order: began, ended and picked. They capture this, which
        // stays valid because QObject members make Recording neither copyable nor movable.
        recorder = new HotKeyRecorder({[this] { calls.push_back("began"); }, [this] { calls.push_back("ended"); },
                                       [this](const HotKeyCombo& combo) {
                                           calls.push_back("picked");
                                           picked.push_back(combo);
                                       }});
        // The body runs after every member is initialised, and shown is declared first, so it
        // already holds its combo here.
        recorder->setCombo(shown);
        field = new QLineEdit;
        // Giving the window this layout reparents the field and the recorder to the window, and
        // the window then deletes them.
        auto* line = new QHBoxLayout(&window);
        line->addWidget(field);
        line->addWidget(recorder);
        // The window-level Ctrl+Q lets tests see whether a key went to the recorder or to the
        // window's action; quits counts the triggers.
        quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        window.addAction(&quit);
        QObject::connect(&quit, &QAction::triggered, [this] { ++quits; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Delivers the posted focus events, so the recorder is not recording when a test begins.
        runPostedEvents();
    }

    void click(QWidget* target) {
        // Clicks the centre of the target and then runs posted events, so any focus change has
        // taken effect before the test checks the state.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        runPostedEvents();
    }

    // The tests expect these bits to be displayed as Alt+Super+K. The combo is shown when idle and
    // again after recording ends without the host calling setCombo.
    const HotKeyCombo shown{40, 2048 | 4096, "K"};
    QWidget window;
    QLineEdit* field;
    HotKeyRecorder* recorder;
    QAction quit;
    int quits = 0;
    std::vector<std::string> calls;
    std::vector<HotKeyCombo> picked;
};

using Calls = std::vector<std::string>;

// Runs twice: Escape alone, and Escape with Ctrl+Alt held. Both must end recording without a pick
// and restore the shown text.
TEST(HotKeyRecorder, ShowsItsComboAndRecordsOnAClickUntilEscape) {
    quorvanta::test::LanguageScope english("en");
    for (const auto modifiers :
         {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier | Qt::AltModifier}}) {
        Recording r;
        EXPECT_EQ(r.recorder->size(), QSize(150, 24));
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K"));
        EXPECT_TRUE(r.calls.empty());

        r.click(r.recorder);
        EXPECT_TRUE(r.recorder->recording());
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Press keys …"));
        EXPECT_EQ(r.calls, Calls{"began"});

        // Shift with its own modifier is only a modifier, so recording goes on.
        QTest::keyClick(r.recorder, Qt::Key_Shift, Qt::ShiftModifier);
        EXPECT_TRUE(r.recorder->recording()) << "a lone modifier makes no combination";

        QTest::keyClick(r.recorder, Qt::Key_Escape, modifiers);
        EXPECT_FALSE(r.recorder->recording());
        EXPECT_EQ(r.calls, (Calls{"began", "ended"})) << "Escape picks nothing, with modifiers " << modifiers;
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K"));
        // Ending with Escape also gives up the keyboard focus.
        EXPECT_FALSE(r.recorder->hasFocus());
    }
}

// Tab and Ctrl+Q would normally move the focus or trigger the window's action; while recording,
// both must become picks instead. Every case expects ended before picked.
TEST(HotKeyRecorder, EndsThenPicksWhatWasPressed) {
    const struct {
        std::string what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        HotKeyCombo combo;
    } cases[] = {
        {"Ctrl+Alt+F", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, {3, 2304, "F"}},
        {"Ctrl+Q, the window's own shortcut", Qt::Key_Q, Qt::ControlModifier, {12, 256, "Q"}},
        {"A alone", Qt::Key_A, {}, {0, 0, "A"}},
        {"Tab", Qt::Key_Tab, {}, {48, 0, "⇥"}},
    };
    for (const auto& c : cases) {
        Recording r;
        // Recording starts with the keyboard focus, here by Tab from the field.
        QTest::keyClick(r.field, Qt::Key_Tab);
        runPostedEvents();
        ASSERT_TRUE(r.recorder->recording()) << c.what;

        QTest::keyClick(r.recorder, c.key, c.modifiers);
        runPostedEvents();
        EXPECT_EQ(r.calls, (Calls{"began", "ended", "picked"})) << c.what;
        ASSERT_EQ(r.picked.size(), 1u) << c.what;
        EXPECT_EQ(r.picked[0], c.combo) << c.what;
        EXPECT_EQ(r.quits, 0) << c.what << ": the key went to the recorder, not to the window's action";
        EXPECT_FALSE(r.recorder->recording()) << c.what;
        // The recorder does not show the picked combo itself; the text changes only through
        // setCombo.
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K")) << c.what << ": until the host hands one back";
    }
    // Control case: with nothing recording, Ctrl+Q reaches the window, so the zero quits above is
    // due to the recorder.
    Recording idle;
    QTest::keyClick(idle.field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(idle.quits, 1) << "while nothing records, Ctrl+Q is the window's";
}

// Clicking the field takes the focus away from the recorder, which ends recording with no pick.
// Calling setCombo afterwards relabels the button.
TEST(HotKeyRecorder, ClickingAnotherControlEndsWithoutAPick) {
    quorvanta::test::LanguageScope english("en");
    Recording r;
    r.click(r.recorder);
    ASSERT_TRUE(r.recorder->recording());
    quorvanta::test::saveShot(r.window, "hotkey-recorder-recording");
    r.click(r.field);
    EXPECT_EQ(r.calls, (Calls{"began", "ended"}));
    EXPECT_TRUE(r.picked.empty());
    EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K"));

    r.recorder->setCombo({3, 2304, "F"});
    EXPECT_EQ(r.recorder->text(), QStringLiteral("Ctrl+Alt+F"));
}

// The button names the keys in the interface language as the menus name their shortcuts (Qt's
// catalogue, loaded by ToolkitLanguage): "Strg+Umschalt+Leertaste" in German beside the menus'
// "Strg+Q". Super keeps its name, which Qt would call Meta; symbols and letters stay as they are.
TEST(HotKeyRecorder, KeyNamesFollowTheInterfaceLanguageAsTheMenusDo) {
    // The German cases compare against Qt's German catalogue, so the test is skipped when that
    // file is absent.
    if (!QFileInfo::exists(ToolkitLanguage::translationsFolder() + QStringLiteral("/qtbase_de.qm")))
        GTEST_SKIP() << "Qt's translations are not installed (Debian package qt6-translations-l10n)";
    const struct {
        const char* language;
        HotKeyCombo combo;
        QKeySequence menus;  // the same keys as a menu shows them; empty: no such menu key
        const char* shown;
    } cases[] = {
        {"en", HotKeyCombo::defaultCombo(), {}, "Ctrl+Shift+Space"},
        {"en", {116, 256 | 2048, "Page Up"}, {}, "Ctrl+Alt+Page Up"},
        {"de", HotKeyCombo::defaultCombo(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space),
         "Strg+Umschalt+Leertaste"},
        {"de", {116, 256 | 2048, "Page Up"}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageUp), nullptr},
        {"de", {96, 256 | 4096, "F5"}, {}, "Strg+Super+F5"},
        {"de", {40, 2048 | 4096, "K"}, {}, "Alt+Super+K"},
        {"de", {36, 256 | 512, "↩"}, {}, "Strg+Umschalt+↩"},
        {"fr", HotKeyCombo::defaultCombo(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space), nullptr},
    };
    // A single main queue is shared by every ToolkitLanguage made in the loop.
    QtMainQueue mainQueue;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.combo.title());
        quorvanta::test::LanguageScope language(c.language);
        // Made inside the loop after the case's language is chosen, so each case gets its own
        // toolkit language.
        const ToolkitLanguage toolkit({core::Lang::shared(), platform::NotificationCenter::standard(), mainQueue});
        Recording r;
        r.recorder->setCombo(c.combo);
        runPostedEvents();  // the window lays out the button anew
        const QString shown = r.recorder->text();
        // A null shown means only the comparison with the menus applies, and the exact words are
        // left to Qt's catalogue.
        if (c.shown) {
            EXPECT_EQ(shown.toStdString(), c.shown);
        }
        if (!c.menus.isEmpty()) {
            EXPECT_EQ(shown, c.menus.toString(QKeySequence::NativeText)) << "as the menus write it";
        }
        // The recorder must be at least as wide as the text it shows, so no name is cut off.
        EXPECT_GE(r.recorder->width(), r.recorder->fontMetrics().horizontalAdvance(shown)) << "the name fits";
    }
}

}  // namespace
}  // namespace quorvanta::app
