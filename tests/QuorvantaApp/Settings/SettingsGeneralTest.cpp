// The settings window's General section over an application model fed by hand (ViewWorld.h:
// settings in memory, the manual main queue), a scripted hot-key registrar and an appearance
// setting over the same settings: the shortcut row with its recorder, Reset and message, the
// language picker inside a language root, the pickers and the store, the hidden-files switch, the
// kind style reaching an open results table, the section slots, and pictures.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/HotKeyRecorder/HotKeyRecorder.h"
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Settings/SettingsView.h"
#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Widgets/LangRoot.h"
#include "QuorvantaApp/Widgets/TextTone.h"
#include "QuorvantaApp/model/columns/KindStyle.h"
#include "QuorvantaApp/shell/AuxWindows.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "tests/QuorvantaApp/HotKeyRecorder/ComboPrinter.h"
#include "tests/QuorvantaApp/ResultsTable/CellFixtures.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::LanguageScope;
using quorvanta::test::runPostedEvents;
using test::Host;
using test::showChanges;
using Texts = std::vector<std::string>;
using Section = SettingsView::Section;

// No desktop to ask: the stored choice alone decides.
class NoDesktop final : public ColourSchemeSource {
public:
    // Returning no value on every read leaves the appearance to the stored choice alone, and watch
    // drops its callback, so no desktop change ever reaches the setting.
    std::optional<std::uint32_t> read() override { return std::nullopt; }
    void watch(std::function<void(std::uint32_t)>) override {}
};

// The shell's side: a registrar that answers from a script (registered once it runs out) and
// records the combination stored at each call, and the count of hot-key releases.
struct Shell {
    // Only a reference is kept, so the settings must outlive the Shell; in Settings below, world
    // is declared before shell and so is built before it and destroyed after it.
    explicit Shell(platform::Settings& settings) : settings(settings) {}

    // The returned callback captures this, so the Shell must outlive every view or window that
    // holds it; each call to registrar() gives a new callback over the same script and records.
    HotkeyRegistrar registrar() {
        return [this] {
            // The combination is read from the settings at the moment of each call, before any
            // answer, so refused registrations are recorded too and show what was stored when the
            // shell was asked.
            registered.push_back(HotKeyCombo::load(settings));
            // With the script used up, every call succeeds, so a test that scripts nothing sees
            // each registration go through.
            if (answers.empty()) return HotKeyResult{HotKeyStatus::registered, {}};
            // Answers are used in order, one per call: with {taken} scripted, the first
            // registration after it is refused and the next one falls back to registered.
            const HotKeyResult answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }

    platform::Settings& settings;
    std::deque<HotKeyResult> answers;
    std::vector<HotKeyCombo> registered;
    // Raised only by the release callback that setup() hands to the view.
    int releases = 0;
};

// Members are built in declaration order: world sets English, the LanguageScope after it then sets
// the language asked for, and appearance (with its default initializer) is ready before the view,
// whose setup() points at it, the model and the shell.
struct Settings {
    explicit Settings(Appearance appearance = Appearance::light, const std::string& code = "en")
        : language(code),
          model(test::makeModel(world, {})),
          shell(world.settings),
          view(new SettingsView(setup())),
          host(view, 600, 900, appearance) {}

    // Used for the hosted view and again for second views in later tests, so each view gets its
    // own registrar over the same shell and release count.
    SettingsView::Setup setup() {
        return {*model, shell.registrar(), {}, [this] { ++shell.releases; }, &appearance};
    }

    // Fails the calling test if the window never becomes active; the tests that click or type on
    // the recorder call it first.
    void activate() {
        QApplication::setActiveWindow(&host.window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    }

    // A key press recorded as the user makes it: a click on the recorder, then the key.
    void record(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // The click starts recording, as the first test asserts, so the key press that follows is
        // taken as the new combination.
        QTest::mouseClick(view->recorder(), Qt::LeftButton, {}, view->recorder()->rect().center());
        QTest::keyClick(view->recorder(), key, modifiers);
        // Lets what the key press posted run before the test reads the message, the store or the
        // shell's records.
        runPostedEvents();
    }

    // A hidden label counts as no message, even if it still holds old text.
    std::string message() const {
        return view->hotkeyMessage()->isVisibleTo(view) ? view->hotkeyMessage()->text().toStdString() : "";
    }

    test::ModelWorld world;  // sets the language to English
    LanguageScope language;
    std::shared_ptr<AppModel> model;
    Shell shell;
    AppearanceSetting appearance{{world.settings, std::make_unique<NoDesktop>(), Appearance::light}};
    SettingsView* view;
    Host host;
};

// The user's pick in a picker: the entry tagged `tag`.
void choose(QComboBox& picker, const std::string& tag) {
    // findData compares the item data, the tag, not the shown text; ASSERT_GE in a void helper
    // returns only from choose, and the test goes on.
    const int index = picker.findData(QString::fromStdString(tag));
    ASSERT_GE(index, 0) << tag;
    picker.setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so it is
    // emitted here to act as the user would.
    Q_EMIT picker.activated(index);
}

// The tag of the shown entry, not its text, so the check holds in any language.
std::string shownTag(const QComboBox& picker) { return picker.currentData().toString().toStdString(); }

Texts entries(const QComboBox& picker) {
    Texts texts;
    for (int i = 0; i < picker.count(); ++i) texts.push_back(picker.itemText(i).toStdString());
    return texts;
}

// The cast assumes the general slot holds a SettingsSection.
std::string sectionTitle(const SettingsView& view) {
    return static_cast<SettingsSection*>(view.section(Section::general))->title()->text().toStdString();
}

TEST(SettingsGeneral, ShortcutRowRefusesRegistersAndResets) {
    Settings s;
    s.activate();
    // What a Ctrl+Alt+F recording is expected to store and show; the numbers are taken as the
    // combination holds them.
    const HotKeyCombo ctrlAltF{3, 2304, "F"};
    EXPECT_EQ(s.view->hotkey().hotkey, HotKeyCombo::defaultCombo());
    EXPECT_EQ(s.view->recorder()->text(), QStringLiteral("Ctrl+Shift+Space"));
    EXPECT_EQ(s.view->recorder()->size(), QSize(150, 24));
    EXPECT_FALSE(s.view->resetButton()->isEnabled()) << "at the default";
    EXPECT_EQ(s.message(), "");

    QTest::mouseClick(s.view->recorder(), Qt::LeftButton);
    ASSERT_TRUE(s.view->recorder()->recording());
    // Starting a recording releases the hot key, once.
    EXPECT_EQ(s.shell.releases, 1);
    quorvanta::test::saveShot(s.host.window, "settings-general-recording");
    QTest::keyClick(s.view->recorder(), Qt::Key_Escape);
    // Ending a recording, even with Escape, registers the stored combination again, here the
    // default.
    EXPECT_EQ(s.shell.registered, std::vector<HotKeyCombo>{HotKeyCombo::defaultCombo()}) << "ended registers again";
    EXPECT_EQ(s.message(), "") << "Escape picks nothing";

    const struct {
        std::string what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string message;
    } refused[] = {
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "Include Ctrl, Alt or Super in the shortcut."},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier,
         "This shortcut is reserved by the desktop or the standard menus. Pick another one."},
    };
    // Each refused press must cost exactly one release and one registration of the stored default,
    // store nothing and leave the recorder text as it was; the counts are taken before and
    // compared after.
    for (const auto& r : refused) {
        const auto releases = s.shell.releases;
        const auto registrations = s.shell.registered.size();
        s.record(r.key, r.modifiers);
        EXPECT_EQ(s.message(), r.message) << r.what;
        EXPECT_EQ(s.shell.releases, releases + 1) << r.what << ": recording released the hot key";
        ASSERT_EQ(s.shell.registered.size(), registrations + 1)
            << r.what << ": its end registered the stored one again";
        EXPECT_EQ(s.shell.registered.back(), HotKeyCombo::defaultCombo()) << r.what;
        EXPECT_FALSE(s.world.settings.integer("hotkeyCode")) << r.what << ": nothing stored";
        EXPECT_EQ(s.view->recorder()->text(), QStringLiteral("Ctrl+Shift+Space")) << r.what;
    }

    s.record(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(s.view->hotkey().hotkey, ctrlAltF);
    EXPECT_EQ(s.message(), "") << "a registered combination clears the message";
    EXPECT_EQ(s.view->recorder()->text(), QStringLiteral("Ctrl+Alt+F"));
    EXPECT_TRUE(s.view->resetButton()->isEnabled());
    EXPECT_EQ(HotKeyCombo::load(s.world.settings), ctrlAltF);

    // Another application holds the default: Reset keeps Ctrl+Alt+F and says so.
    s.shell.answers = {{HotKeyStatus::taken, {}}};
    s.shell.registered.clear();
    QTest::mouseClick(s.view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(s.shell.registered, (std::vector<HotKeyCombo>{HotKeyCombo::defaultCombo(), ctrlAltF}));
    EXPECT_EQ(s.view->hotkey().hotkey, ctrlAltF);
    EXPECT_EQ(HotKeyCombo::load(s.world.settings), ctrlAltF);
    EXPECT_EQ(s.message(), "This shortcut is already used by another app. Pick another one.");

    // Nothing scripted now, so the default registers and the button goes back off.
    QTest::mouseClick(s.view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(s.view->hotkey().hotkey, HotKeyCombo::defaultCombo());
    EXPECT_EQ(s.message(), "");
    EXPECT_FALSE(s.view->resetButton()->isEnabled());
}

TEST(SettingsGeneral, LanguagePickerRebuildsTheWindowOnlyForAnotherLanguage) {
    LanguageScope english("en");
    test::ModelWorld world;
    const auto model = test::makeModel(world, {});
    AppearanceSetting appearance{{world.settings, std::make_unique<NoDesktop>(), Appearance::light}};
    QtMainQueue mainQueue;
    // Counts the factory's calls: one for the first view, one more for each rebuild.
    int builds = 0;
    LangRoot root({core::Lang::shared(), platform::NotificationCenter::standard(), mainQueue}, [&] {
        ++builds;
        return std::make_unique<SettingsView>(SettingsView::Setup{*model, {}, {}, [] {}, &appearance});
    });
    auto* view = static_cast<SettingsView*>(root.content());
    EXPECT_EQ(entries(*view->languagePicker()), (Texts{"System", "English", "Deutsch", "Español", "Italiano",
                                                       "Français", "Português (Brasil)", "Nederlands", "日本語"}));
    EXPECT_EQ(view->languagePicker()->itemData(6).toString(), QStringLiteral("pt-BR"));
    EXPECT_EQ(shownTag(*view->languagePicker()), "en");
    // A refused combination puts a message on the view, which shows whether a later pick kept or
    // rebuilt the view.
    view->setHotkey({0, 512, "A"});
    ASSERT_FALSE(view->hotkey().message.empty());

    // Picking the language already in use must leave the view, and so its message, in place.
    choose(*view->languagePicker(), "en");
    runPostedEvents();
    EXPECT_EQ(builds, 1) << "the same language rebuilds nothing";
    EXPECT_EQ(root.content(), view);
    EXPECT_FALSE(view->hotkey().message.empty()) << "and keeps the message";

    choose(*view->languagePicker(), "de");
    // The choice is stored at once, but the rebuild runs only once posted events run.
    EXPECT_EQ(core::Lang::shared().choice(), "de");
    runPostedEvents();
    EXPECT_EQ(builds, 2);
    // The factory's new view, in German, with the picker on "de" and the kind picker's entries
    // translated.
    auto* german = static_cast<SettingsView*>(root.content());
    EXPECT_EQ(sectionTitle(*german), "Allgemein");
    EXPECT_EQ(german->hotkey().message, "") << "a new view starts without a message";
    EXPECT_FALSE(german->hotkeyMessage()->isVisibleTo(german));
    EXPECT_EQ(shownTag(*german->languagePicker()), "de");
    EXPECT_EQ(german->languagePicker()->itemText(0), QStringLiteral("System"));
    EXPECT_EQ(german->kindPicker()->itemText(1), QStringLiteral("Kennzeichen (MP3)"));
}

TEST(SettingsGeneral, PickersWriteTheStoreAtOnceAndFollowIt) {
    Settings s;
    auto& store = s.world.settings;
    auto& appearance = *s.view->appearancePicker();
    auto& kind = *s.view->kindPicker();
    EXPECT_EQ(entries(appearance), (Texts{"System", "Light", "Dark"}));
    EXPECT_EQ(entries(kind), (Texts{"Description (MP3 audio)", "Badge (MP3)"}));
    EXPECT_EQ(shownTag(appearance), "system") << "nothing stored";
    EXPECT_EQ(shownTag(kind), "badge") << "nothing stored";
    EXPECT_EQ(s.view->appearance().get(), "system");
    EXPECT_EQ(s.view->kindStyle().get(), "badge");

    // A pick both writes the store and applies the appearance at once.
    choose(appearance, "dark");
    EXPECT_EQ(store.text("appearance"), "dark");
    EXPECT_EQ(s.appearance.current(), Appearance::dark) << "applied at once";
    choose(appearance, "light");
    EXPECT_EQ(s.appearance.current(), Appearance::light);

    choose(kind, "description");
    EXPECT_EQ(store.text("kindStyle"), "description") << "at once";
    // Written straight to the store: the getter reads it at once, the picker moves only after the
    // queued notice runs and the view redraws.
    store.setText("kindStyle", "badge");
    EXPECT_EQ(s.view->kindStyle().get(), "badge") << "read from the store, never kept";
    s.world.main.drain();
    showChanges();
    EXPECT_EQ(shownTag(kind), "badge") << "a value written elsewhere moves the picker";
    store.setText("appearance", "dark");
    s.world.main.drain();
    showChanges();
    EXPECT_EQ(shownTag(appearance), "dark");
    // Following the store only moves the picker; applying is left to a pick.
    EXPECT_EQ(s.appearance.current(), Appearance::light) << "following the store applies nothing";

    EXPECT_TRUE(s.view->keepOffline().get());
    EXPECT_TRUE(s.view->confirmTrash().get());
    s.view->keepOffline().set(false);
    EXPECT_EQ(store.boolean("keepOffline"), false);
    store.setBoolean("confirmTrash", false);
    EXPECT_FALSE(s.view->confirmTrash().get());

    // A new window applies nothing of what is stored: that is the launch's task.
    SettingsView again(s.setup());
    EXPECT_EQ(shownTag(*again.appearancePicker()), "dark");
    EXPECT_EQ(s.appearance.current(), Appearance::light);
}

TEST(SettingsGeneral, HiddenFilesSwitchStoresAndSearchesAgain) {
    Settings s;
    s.activate();
    // The generation rises when the search runs again, so the value before the click is kept to
    // compare.
    const auto generation = s.model->generation();
    EXPECT_FALSE(s.view->hiddenFiles()->isChecked());
    QTest::mouseClick(s.view->hiddenFiles(), Qt::LeftButton);
    EXPECT_TRUE(s.model->showJunk.get());
    EXPECT_EQ(s.world.settings.boolean("showJunk"), true);
    EXPECT_GT(s.model->generation(), generation) << "the search ran again";
    // Lets the search the click started finish before the model is changed again.
    s.world.settle(*s.model);

    s.model->setShowJunk(false);
    s.world.settle(*s.model);
    showChanges();
    EXPECT_FALSE(s.view->hiddenFiles()->isChecked()) << "follows the model";
}

// End to end: the picker's description style reaches an open results table through the store's
// notice, which repaints the kind column in place.
TEST(SettingsGeneral, KindStyleRepaintsAnOpenResultsTable) {
    Settings s;
    auto* results = new ResultsTable(*s.model);
    Host tableHost(results, 900, 300);
    // Entry 0 is the volume's root; the five tracks after it are the rows 1 to 5 shown below.
    std::vector<core::test::IndexEntry> files{{"/media/me/Music", FIDX_NONE, 0}};
    for (int n = 0; n < 5; ++n) files.push_back({"track " + std::to_string(n) + ".mp3", 0, 0, 1000});
    const auto volume = test::onlineVolume({"Music", "/media/me/Music"}, files);
    std::vector<RowKey> rows;
    for (std::uint32_t i = 1; i <= 5; ++i) rows.push_back(rowKey(0, i));
    auto& coordinator = results->coordinator();
    coordinator.show(ResultSet::create({volume}, rows, 1, {}, true));
    showChanges();
    auto& model = coordinator.rows();
    // Reads row 2's kind cell through the content role, as the table would to paint it.
    const auto kindCell = [&] {
        return model.data(model.index(2, *ResultsModel::column("kind")), ResultsModel::kContentRole)
            .value<CellContent>();
    };
    // The default badge style is in force before the pick.
    ASSERT_TRUE(kindCell().badge);
    int resets = 0;
    // Counted so that a repaint can be told apart from a reload, which would reset the model.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });

    choose(*s.view->kindPicker(), "description");
    // The store's notice goes through the manual queue, so it must be drained before the table can
    // change.
    s.world.main.drain();
    showChanges();
    EXPECT_FALSE(kindCell().badge);
    EXPECT_NE(kindCell().text, "MP3");
    EXPECT_EQ(resets, 0) << "repainted, not reloaded";
}

TEST(SettingsGeneral, SectionsTakeTheirSlotsAndTheFormItsSize) {
    Settings s;
    // The view's size hint takes the form's width and a height of at most 860.
    EXPECT_EQ(s.view->sizeHint().width(), 600);
    EXPECT_LE(s.view->sizeHint().height(), 860);
    EXPECT_NE(s.view->section(Section::general), nullptr);
    EXPECT_EQ(s.view->section(Section::localApi), nullptr) << "none given";

    auto setup = s.setup();
    // A localApi factory is what fills that slot; without one the slot stays null.
    setup.localApi = [] { return std::make_unique<QLabel>(QStringLiteral("local API")); };
    SettingsView withApi(setup);
    withApi.resize(600, 900);
    withApi.show();
    showChanges();
    ASSERT_NE(withApi.section(Section::localApi), nullptr);
    EXPECT_LT(withApi.section(Section::general)->y(), withApi.section(Section::localApi)->y())
        << "the fifth section comes after the first";
}

// The application's registry makes the settings window around the view, with the shell's hot-key
// callback as its registrar, no taller than the screen.
TEST(SettingsGeneral, TheApplicationsSettingsWindowHoldsTheView) {
    Settings s;
    RecordingDesktopServices desktop;
    ScriptedDialogs dialogs;
    // The registry the application uses, over recording desktop services and scripted dialogs.
    const AuxWindowRegistry registry = applicationWindows("", desktop, dialogs);
    QtMainQueue mainQueue;
    AuxWindows windows({registry, *s.model, s.shell.registrar(), core::Lang::shared(),
                        platform::NotificationCenter::standard(), mainQueue});
    ASSERT_TRUE(windows.available(AuxWindow::settings));
    windows.show(AuxWindow::settings);
    QWidget* window = windows.window(AuxWindow::settings);
    ASSERT_NE(window, nullptr);
    // The view is found as the window's QScrollArea child, then checked to be a SettingsView.
    auto* view = dynamic_cast<SettingsView*>(window->findChild<QScrollArea*>());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->width(), SettingsView::kWidth);
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
    // The window keeps the view's width and is capped both by the screen's free height and by the
    // view's height.
    EXPECT_LE(window->height(), SettingsView::kHeight);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Lets any posted focus or activation work run, so the check below sees its result.
    runPostedEvents();
    EXPECT_FALSE(view->recorder()->recording()) << "opening the window records nothing";

    view->setHotkey({3, 2304, "F"});
    // The window's view registers through the shell's callback: one call, with the combination
    // just set.
    EXPECT_EQ(s.shell.registered, (std::vector<HotKeyCombo>{{3, 2304, "F"}}));
    EXPECT_EQ(view->hotkey().hotkey, (HotKeyCombo{3, 2304, "F"}));
}

// Pictures: the General section with a refusal shown, in English and German, light and dark.
TEST(SettingsGeneral, Pictures) {
    for (const std::string language : {"en", "de"})
        for (const auto appearance : {Appearance::light, Appearance::dark}) {
            // A new world, model and window for each language and appearance, so nothing carries
            // over between pictures.
            Settings s(appearance, language);
            s.view->setHotkey({0, 512, "A"});
            showChanges();
            ASSERT_EQ(s.message(), language == "de" ? "Nehmen Sie Strg, Alt oder Super in das Tastenkürzel auf."
                                                    : "Include Ctrl, Alt or Super in the shortcut.");
            // The refusal is shown in the red tone as resolved for the current appearance.
            EXPECT_EQ(s.view->hotkeyMessage()->palette().color(QPalette::WindowText),
                      TextTones::red.resolved(appearance));
            quorvanta::test::saveShot(
                s.host.window, "settings-general-" + language + (appearance == Appearance::dark ? "-dark" : "-light"));
        }
}

}  // namespace
}  // namespace quorvanta::app
