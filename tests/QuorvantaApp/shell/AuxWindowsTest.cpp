// The windows the menus open, over test contents: each made once and reused, the clean-up report
// recounted only when shown again, the chooser raised while open and replaced once closed, titles
// in the interface language and retitled in one order with the onboarding's, the settings window's
// hot-key callback, and the items of windows without content disabled.
#include "tests/QuorvantaApp/shell/ShellLaunch.h"

#include "QuorvantaApp/Duplicates/DuplicatesView.h"
#include "QuorvantaApp/JunkReport/JunkReportView.h"
#include "QuorvantaApp/model/search/SearchWork.h"
#include "QuorvantaApp/shell/AppMenus.h"
#include "QuorvantaApp/shell/AuxWindows.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/OnboardingWindow.h"
#include "QuorvantaApp/shell/ReportModels.h"
#include "platform/fs/FakeFileSystem.h"
#include "tests/support/qt/PostedEvents.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

using quorvanta::test::runPostedEvents;
using quorvanta::test::turnQt;

// Test contents: a label of a fixed size per window, counting what the host asks of them.
struct Contents {
    // Counts how many times make was called for each window. The tests use it to show that a
    // window is made once and then reused.
    std::map<AuxWindow, int> made;
    // Counts calls of the clean-up report's shownAgain hook. Only that window gets the hook.
    int recounts = 0;
    AuxWindowContext* settingsContext = nullptr;
    // Taken from the context when the chooser's content is made, and empty before that. Tests
    // check it is set before calling it.
    std::function<void()> chooserDone;
    // Taken from the context when the settings content is made.
    std::function<HotKeyResult()> onHotkey;

    // Builds a registry with content only for the listed windows. Each content returns a 300 by
    // 200 fixed-size label, which is the size the window-size test expects.
    std::shared_ptr<const AuxWindowRegistry> registry(std::vector<AuxWindow> windows) {
        auto registry = std::make_shared<AuxWindowRegistry>();
        for (const AuxWindow window : windows) {
            AuxWindowContent content;
            content.make = [this, window](const AuxWindowContext& context) {
                ++made[window];
                if (window == AuxWindow::settings) onHotkey = context.onHotkey;
                if (window == AuxWindow::chooser) chooserDone = context.done;
                auto label = std::make_unique<QLabel>("content");
                label->setFixedSize(300, 200);
                return label;
            };
            if (window == AuxWindow::junkReport) content.shownAgain = [this](AppModel&) { ++recounts; };
            registry->add(window, std::move(content));
        }
        return registry;
    }
};

// Settings, duplicates, clean-up report, syntax and chooser. The title test expects its titles in
// this same order.
const std::vector<AuxWindow> kAll{AuxWindow::settings, AuxWindow::duplicates, AuxWindow::junkReport, AuxWindow::syntax,
                                  AuxWindow::chooser};

// Menu 0 is the application menu and menu 3 is Help. Closing a window only hides it. The next
// trigger shows the same widget again, so make still ran only once.
TEST(AuxWindows, EachWindowIsMadeOnceAndShownAgainFromItsItem) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    const struct {
        AuxWindow window;
        int menu;
        const char* item;
    } cases[] = {
        {AuxWindow::settings, 0, "Settings …"},
        {AuxWindow::duplicates, 0, "Find duplicates …"},
        {AuxWindow::syntax, 3, "Search Syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* action = l.barItem(c.menu, c.item);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        QWidget* first = l.delegate->windows()->window(c.window);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(first));
        first->close();
        EXPECT_FALSE(first->isVisible());
        action->trigger();
        EXPECT_EQ(l.delegate->windows()->window(c.window), first);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(contents.made[c.window], 1);
    }
}

// The first trigger makes and shows the report without a recount. Every later showing recounts,
// whether the window was still open or closed, and the window is made only once.
TEST(AuxWindows, TheCleanUpReportIsRecountedOnlyWhenItIsShownAgain) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    QAction* report = l.statusItem("Drive clean-up report …");
    report->trigger();
    EXPECT_EQ(contents.recounts, 0);
    report->trigger();
    EXPECT_EQ(contents.recounts, 1);
    l.delegate->windows()->window(AuxWindow::junkReport)->close();
    report->trigger();
    EXPECT_EQ(contents.recounts, 2);
    EXPECT_EQ(contents.made[AuxWindow::junkReport], 1);
}

TEST(AuxWindows, TheChooserIsRaisedWhileOpenAndReplacedOnceClosed) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    auto* windows = l.delegate->windows();
    // The chooser is requested through a notification, so the test runs Qt until the window
    // exists.
    l.notifications.post(platform::notification_names::kShowSourceChooser);
    turnQt([&] { return windows->window(AuxWindow::chooser) != nullptr; });
    QPointer<QWidget> first = windows->window(AuxWindow::chooser);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);

    // Asking again while the chooser is open raises the same window and makes no new content.
    windows->show(AuxWindow::chooser);
    EXPECT_EQ(windows->window(AuxWindow::chooser), first.data());
    EXPECT_EQ(contents.made[AuxWindow::chooser], 1);

    // Its content's done closes it; the next request makes a fresh one and lets the old one go.
    ASSERT_TRUE(contents.chooserDone);
    contents.chooserDone();
    EXPECT_FALSE(first->isVisible());
    windows->show(AuxWindow::chooser);
    EXPECT_NE(windows->window(AuxWindow::chooser), first.data());
    EXPECT_TRUE(windows->window(AuxWindow::chooser)->isVisible());
    EXPECT_EQ(contents.made[AuxWindow::chooser], 2);
    // The replaced chooser is deleted later. It is gone only after the posted events run, which
    // the QPointer shows.
    runPostedEvents();
    EXPECT_TRUE(first.isNull()) << "the closed chooser was kept";
}

// With configured set to false, launch alone brings up the chooser, with no menu item or
// notification involved.
TEST(AuxWindows, AtAFirstLaunchTheChooserComesUp) {
    Contents contents;
    ShellLaunch l({.configured = false, .windows = contents.registry(kAll)});
    l.delegate->launch();
    QWidget* chooser = l.delegate->windows()->window(AuxWindow::chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
}

// Escape closes a window as Ctrl+W does, except the chooser, which asks to be answered; a control
// that takes Escape while it has the focus keeps it, and an open list closes alone.
TEST(AuxWindows, EscapeClosesEveryWindowButTheChooser) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    // Each window is activated before Escape is sent. Only the chooser stays visible, and it is
    // closed by hand afterwards so it does not remain open for the next window.
    for (const AuxWindow which : kAll) {
        SCOPED_TRACE(AuxWindows::title(which).toStdString());
        l.delegate->windows()->show(which);
        QWidget* window = l.delegate->windows()->window(which);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_EQ(window->isVisible(), which == AuxWindow::chooser);
        window->close();
    }

    // A control that claims Escape (as the hot-key recorder does while it records) keeps it.
    class ClaimsEscape final : public QLineEdit {
    public:
        using QLineEdit::QLineEdit;
        int escapes = 0;

    protected:
        // Accepting ShortcutOverride makes Qt hand Escape to this widget as a key press instead of
        // matching it against the window's shortcuts. `escapes` counts the presses that arrive.
        bool event(QEvent* event) override {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                ++escapes;
            return QLineEdit::event(event);
        }
    };
    l.delegate->windows()->show(AuxWindow::settings);
    QWidget* settings = l.delegate->windows()->window(AuxWindow::settings);
    auto* field = new ClaimsEscape(settings);
    field->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(settings->isVisible());
    // The field got the Escape once, and the settings window stayed open.
    EXPECT_EQ(field->escapes, 1);

    // An open drop-down list closes on Escape and leaves its window open; the next Escape closes
    // the window. The keys go through the window system, as a typed key does: the list closes
    // itself while the key's shortcuts are still being looked up.
    auto* list = new QComboBox(settings);
    list->addItems({"System", "Light", "Dark"});
    list->show();
    list->setFocus();
    list->showPopup();
    // The open list is the application's active popup. The key is sent to that popup's window, so
    // it follows a typed key's path.
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(settings->isVisible()) << "the Escape that closed the list closed its window too";
    // The settings window must be active again before the second Escape, or the key would not
    // reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());
}

// Each window takes its content's 300 by 200 size. Its centre lies within 2 pixels of the centre
// of the screen's available area, which allows for integer rounding. Only duplicates and the
// clean-up report have a minimum size different from their maximum, so only they can be resized.
TEST(AuxWindows, WindowsTakeTheirContentsSizeCentredAndOnlySomeResize) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const AuxWindow which : kAll) {
        l.delegate->windows()->show(which);
        QWidget* window = l.delegate->windows()->window(which);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(300, 200));
        const QPoint offCentre = window->geometry().center() - screen.center();
        EXPECT_LE(std::abs(offCentre.x()), 2);
        EXPECT_LE(std::abs(offCentre.y()), 2);
        const bool resizable = which == AuxWindow::duplicates || which == AuxWindow::junkReport;
        EXPECT_EQ(window->minimumSize() != window->maximumSize(), resizable) << window->windowTitle().toStdString();
    }
}

TEST(AuxWindows, TitlesFollowTheLanguageInTheirOrder) {
    Contents contents;
    // A source folder closed to the application: the onboarding window comes up too.
    platform::FakeFileSystem files;
    ShellLaunch l({.windows = contents.registry(kAll), .files = &files});
    // Opening alpha's root now fails with EACCES. The failure is set after the world is built but
    // before launch, so launch opens the onboarding window.
    files.fail(platform::FakeFileSystem::Op::open, l.world.alpha.root(), EACCES);
    l.delegate->launch();
    ASSERT_NE(l.delegate->onboarding(), nullptr);
    auto* windows = l.delegate->windows();
    std::vector<std::string> titles;
    for (const AuxWindow which : kAll) {
        windows->show(which);
        titles.push_back(windows->window(which)->windowTitle().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Quorvanta Settings", "Find duplicates", "Drive clean-up report",
                                                "Search Syntax", "Choose drives and folders"}));

    std::vector<std::string> retitled;
    const auto record = [&](const QString& title) { retitled.push_back(title.toStdString()); };
    // Every title change of the five windows and of the onboarding window is recorded in the order
    // it happens.
    for (const AuxWindow which : kAll) QObject::connect(windows->window(which), &QWidget::windowTitleChanged, record);
    QObject::connect(l.delegate->onboarding(), &QWidget::windowTitleChanged, record);
    // A query the search refuses (content search without folders): its message is in English.
    l.model->setQuery("content:invoice");
    turnQt([&] { return l.model->queryError.get().has_value(); });
    ASSERT_EQ(l.model->queryError.get(), std::string(kContentSearchOff));
    core::Lang::shared().setChoice("de");
    // Waits for six retitles: the five windows and the onboarding window. The expected list pins
    // the order in which they are retitled, which differs from the order of kAll.
    turnQt([&] { return retitled.size() == kAll.size() + 1; });
    EXPECT_EQ(retitled,
              (std::vector<std::string>{"Laufwerke und Ordner wählen", "Willkommen bei Quorvanta", "Duplikate finden",
                                        "Bericht zur Laufwerksbereinigung", "Suchsyntax", "Quorvanta-Einstellungen"}));
    const std::string german = "Inhaltssuche ist aus: Ordner unter Einstellungen → In Dateiinhalten suchen wählen";
    // The query error is made again in German once the language changes, and the test waits for
    // that.
    turnQt([&] { return l.model->queryError.get() == german; });
    EXPECT_EQ(l.model->queryError.get(), german) << "the refusal is made again in the new language";
}

TEST(AuxWindows, TheSettingsWindowsCallbackRegistersTheHotKey) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry(kAll)});
    l.delegate->launch();
    l.delegate->windows()->show(AuxWindow::settings);
    ASSERT_TRUE(contents.onHotkey);
    // The combo is saved to the settings first, so the callback has a recorded combo to register.
    const HotKeyCombo recorded{3, 2304, "F"};
    recorded.save(l.settings);
    l.hotKey.answer = HotKeyStatus::unsupported;
    // The callback returns the status the hot-key service gave. The saved combo is the last combo
    // it registered.
    EXPECT_EQ(contents.onHotkey().status, HotKeyStatus::unsupported);
    EXPECT_EQ(l.hotKey.combos.back(), recorded);
}

// Only syntax has content, so the menu items for settings, duplicates and the clean-up report are
// disabled. Those windows are not available, and showing them makes nothing.
TEST(AuxWindows, WithoutContentTheItemsAreDisabledAndShowingDoesNothing) {
    Contents contents;
    ShellLaunch l({.windows = contents.registry({AuxWindow::syntax})});
    l.delegate->launch();
    for (const char* title : {"Settings …", "Find duplicates …", "Drive clean-up report …"}) {
        EXPECT_FALSE(l.barItem(0, title)->isEnabled()) << title;
        EXPECT_FALSE(l.statusItem(title)->isEnabled()) << title;
    }
    EXPECT_TRUE(l.barItem(3, "Search Syntax")->isEnabled());
    for (const AuxWindow which :
         {AuxWindow::settings, AuxWindow::duplicates, AuxWindow::junkReport, AuxWindow::chooser}) {
        EXPECT_FALSE(l.delegate->windows()->available(which));
        l.delegate->windows()->show(which);
        EXPECT_EQ(l.delegate->windows()->window(which), nullptr);
    }
    // No make ran, because syntax, the one window with content, was never shown.
    EXPECT_TRUE(contents.made.empty());
}

TEST(AuxWindows, TheApplicationsRegistryMakesTheReportWindows) {
    RecordingDesktopServices desktop;
    ScriptedDialogs dialogs;
    // Uses the application's own registry. Its report models come from reports().
    auto registry = std::make_shared<const AuxWindowRegistry>(applicationWindows("", desktop, dialogs));
    ReportModels* reports = registry->reports();
    ASSERT_NE(reports, nullptr);
    ShellLaunch l({.windows = std::move(registry)});  // the delegate holds the models: gone before its queue
    l.delegate->launch();
    // Asking twice returns the same model, so the whole run shares one duplicates model.
    DupModel& dupes = reports->dupModel(*l.model);
    EXPECT_EQ(&reports->dupModel(*l.model), &dupes) << "one model for the run";
    // A value set before the window exists. Seeing it later proves the window shows this same
    // model.
    dupes.volumeIDs.set({"ticked before the window"});
    for (const AuxWindow window : {AuxWindow::duplicates, AuxWindow::junkReport, AuxWindow::syntax})
        EXPECT_TRUE(l.delegate->windows()->available(window));
    // The count may end before the test looks again: whether it started is seen as it starts.
    bool countStarted = false;
    // The observer keeps the flag true once working has been true, so a count that already
    // finished is still seen as started.
    const auto counting =
        reports->junkModel(*l.model).working.observe([&](bool working) { countStarted = countStarted || working; });
    l.delegate->showWindow(AuxWindow::duplicates);
    l.delegate->showWindow(AuxWindow::junkReport);
    // The posted events run so both windows are built and laid out before they are inspected.
    runPostedEvents();
    QWidget* duplicates = l.delegate->windows()->window(AuxWindow::duplicates);
    QWidget* junk = l.delegate->windows()->window(AuxWindow::junkReport);
    ASSERT_NE(duplicates, nullptr);
    ASSERT_NE(junk, nullptr);
    const auto* dupView = duplicates->findChild<DuplicatesView*>();
    const auto* junkView = junk->findChild<JunkReportView*>();
    ASSERT_NE(dupView, nullptr);
    ASSERT_NE(junkView, nullptr);
    // The windows are at least as large as the minimum sizes their views declare.
    EXPECT_GE(duplicates->width(), DuplicatesView::kMinimumWidth);
    EXPECT_GE(junk->height(), JunkReportView::kMinimumHeight);
    EXPECT_EQ(duplicates->windowTitle().toStdString(), "Find duplicates");
    EXPECT_EQ(junk->windowTitle().toStdString(), "Drive clean-up report");
    EXPECT_EQ(dupes.volumeIDs.get(), std::set<std::string>{"ticked before the window"})
        << "the window shows that model";
    EXPECT_TRUE(countStarted) << "the report counts when shown";
}

}  // namespace
}  // namespace quorvanta::app::test
