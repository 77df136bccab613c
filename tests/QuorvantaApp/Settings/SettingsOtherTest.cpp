// The settings' "Updates" and "Delete and rename" sections, the Trash switch against the results
// table's move to the Trash in both directions, and pictures of the whole settings form with an
// offline drive row and a category whose patterns are not understood.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/ResultsTable/FileActionFixtures.h"

#include "QuorvantaApp/Settings/CategoriesEditor.h"
#include "QuorvantaApp/Settings/SettingsView.h"
#include "QuorvantaApp/Settings/TrashSection.h"
#include "QuorvantaApp/Settings/UpdatesSection.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/Updates.h"
#include "QuorvantaCore/lang/Lang.h"
#include "tests/QuorvantaApp/support/WholeSettingsForm.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

TEST(SettingsOther, VersionCheckAndTheSwitchThatCannotBeUsed) {
    struct Case {
        std::string version;
        std::string shown;
    };
    const std::vector<Case> cases{{"2.1", "Version 2.1"}, {"", "Version development"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        test::ModelWorld world;  // sets the language to English
        ScriptedDialogs dialogs;
        Updates updates(dialogs);
        auto* section = new UpdatesSection(updates, c.version);
        test::Host host(section, 600, 300);
        EXPECT_EQ(section->versionLabel()->text().toStdString(), c.shown);
        EXPECT_FALSE(section->automaticSwitch()->isEnabled());
        EXPECT_FALSE(section->automaticSwitch()->isChecked()) << "ticked, as if checks ran without an updater";
        EXPECT_TRUE(section->hint()->isVisibleTo(section));
        EXPECT_EQ(section->hint()->text().toStdString(),
                  "This Quorvanta version does not update itself. Install new versions through your package manager "
                  "or the way you installed this one.");
        dialogs.answers = {0};
        section->checkButton()->click();
        ASSERT_EQ(dialogs.shown.size(), 1u) << "the button still reacts";
        EXPECT_EQ(dialogs.shown[0].message, Updates::notSetUpAlert().message);
    }
}

TEST(SettingsOther, TheTrashSwitchAndTheTablesConfirmationFollowEachOther) {
    test::FileTable t({"a.txt", "b.txt"});
    TrashSection section(t.world.settings, t.world.main);
    EXPECT_TRUE(section.confirmSwitch()->isChecked()) << "absent: ask";
    EXPECT_EQ(section.confirmSwitch()->text().toStdString(), "Ask before moving to the Trash (Delete)");

    // "Don’t ask again" in the table's confirmation turns the open switch off.
    t.select({"a.txt"});
    t.dialogs.answers = {0};
    t.dialogs.ticks = {true};
    t.press(t.view(), Qt::Key_Delete);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    t.world.main.drain();
    quorvanta::test::runPostedEvents();
    EXPECT_FALSE(section.confirmSwitch()->isChecked());

    // Turned on in the settings, the table asks again; turned off, it does not.
    section.confirmSwitch()->click();
    EXPECT_EQ(t.world.settings.boolean("confirmTrash"), true);
    section.confirmSwitch()->click();
    EXPECT_EQ(t.world.settings.boolean("confirmTrash"), false);
    t.settle();
    t.select({"b.txt"});
    t.press(t.view(), Qt::Key_Delete);
    EXPECT_EQ(t.dialogs.shown.size(), 1u) << "no second confirmation";
    EXPECT_FALSE(test::fs::exists(t.tree() / "b.txt")) << "moved without asking";
}

// The whole form with an offline catalog and a category whose patterns are not understood, in a
// language and an appearance, scrolled from the top to the bottom.
void shootSettingsForm(const std::string& language, Appearance appearance) {
    test::WholeSettingsForm form(language, appearance, [](test::ModelWorld& world, AppModel& model) {
        const auto catalog = model.volumes->at(1);
        catalog->count.set(1234);
        catalog->catalogDate = std::chrono::system_clock::time_point{std::chrono::seconds(1709823600)};
        auto categories = world.prefs.categories();
        categories[0].patterns = "*.mp3;*.flac;a/b";
        world.prefs.setCategories(categories);
        world.prefs.setContentFolders({"/home/me/Documents/notes"});
        world.settings.setTextList("excludedPaths", {"/home/me/Downloads/old installers"});
    });
    SettingsView* view = form.view;

    // Not a Q_OBJECT class: findChild would take any widget for it.
    const CategoriesEditor* editor = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<CategoriesEditor*>(child)) editor = found;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->rows()[0]->errorLine()->isVisibleTo(view)) << "the picture shows the error line";
    QScrollBar* bar = view->verticalScrollBar();
    const std::string stem = "settings-form-" + language + (appearance == Appearance::dark ? "-dark" : "-light");
    int part = 0;
    for (int at = 0;; at += view->viewport()->height() - 40) {
        bar->setValue(std::min(at, bar->maximum()));
        test::showChanges();
        quorvanta::test::saveShot(form.host->window, stem + "-" + std::to_string(++part));
        if (at >= bar->maximum()) break;
    }
}

TEST(SettingsOther, ShotsOfTheWholeFormInTwoLanguagesAndAppearances) {
    for (const char* language : {"en", "de"})
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(std::string(language) + (appearance == Appearance::dark ? " dark" : " light"));
            shootSettingsForm(language, appearance);
        }
}

// Whatever the language, the form is no wider than the window leaves it: a long title wraps
// instead of pushing the right side of every section out of sight (there is no sideways scrolling).
TEST(SettingsOther, TheFormFitsTheWindowsWidthInEveryLanguage) {
    for (const auto& supported : core::Lang::supported) {
        const std::string code(supported.code);
        SCOPED_TRACE(code);
        test::WholeSettingsForm form(code, Appearance::light);
        SettingsView* view = form.view;
        EXPECT_LE(view->widget()->width(), view->viewport()->width());
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    }
}

}  // namespace
}  // namespace quorvanta::app
