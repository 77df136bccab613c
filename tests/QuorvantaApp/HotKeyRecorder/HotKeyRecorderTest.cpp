// The recorder in a window beside a line edit, with the window's own Ctrl+Q action: clicks, Tab,
// key presses and focus changes as the user makes them (QTest), and the callbacks they cause, in
// order.
// Before any Qt header: the language object's signals have an emit member, which Qt's keyword macro
// rewrites.
#include "tests/support/LanguageScope.h"

#include "QuorvantaApp/HotKeyRecorder/HotKeyRecorder.h"

#include "tests/QuorvantaApp/HotKeyRecorder/ComboPrinter.h"
#include "tests/support/qt/PostedEvents.h"
#include "tests/support/qt/SaveShot.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::runPostedEvents;

struct Recording {
    Recording() {
        recorder = new HotKeyRecorder({[this] { calls.push_back("began"); }, [this] { calls.push_back("ended"); },
                                       [this](const HotKeyCombo& combo) {
                                           calls.push_back("picked");
                                           picked.push_back(combo);
                                       }});
        recorder->setCombo(shown);
        field = new QLineEdit;
        auto* line = new QHBoxLayout(&window);
        line->addWidget(field);
        line->addWidget(recorder);
        quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        window.addAction(&quit);
        QObject::connect(&quit, &QAction::triggered, [this] { ++quits; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        runPostedEvents();
    }

    void click(QWidget* target) {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        runPostedEvents();
    }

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

        QTest::keyClick(r.recorder, Qt::Key_Shift, Qt::ShiftModifier);
        EXPECT_TRUE(r.recorder->recording()) << "a lone modifier makes no combination";

        QTest::keyClick(r.recorder, Qt::Key_Escape, modifiers);
        EXPECT_FALSE(r.recorder->recording());
        EXPECT_EQ(r.calls, (Calls{"began", "ended"})) << "Escape picks nothing, with modifiers " << modifiers;
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K"));
        EXPECT_FALSE(r.recorder->hasFocus());
    }
}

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
        EXPECT_EQ(r.recorder->text(), QStringLiteral("Alt+Super+K")) << c.what << ": until the host hands one back";
    }
    Recording idle;
    QTest::keyClick(idle.field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(idle.quits, 1) << "while nothing records, Ctrl+Q is the window's";
}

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

}  // namespace
}  // namespace quorvanta::app
