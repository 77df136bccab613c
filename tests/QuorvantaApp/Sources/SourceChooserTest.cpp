// The first-run source chooser over injected drives (the system disk at "/", a USB drive under
// /media/me, a network share), a home folder made at test time, preferences over a store that
// records every write, the scripted folder chooser and a commit target that records the call:
// when "Index" may run, what "Later" and "Index" write, the include-only feedback, and the
// application registry's chooser over a model.
#include "tests/QuorvantaApp/support/CountingSettings.h"
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "tests/QuorvantaApp/Sources/SourcesViewFixtures.h"

#include "QuorvantaApp/Sources/IncludeOnlyField.h"
#include "QuorvantaApp/Sources/NetworkRescanRow.h"
#include "QuorvantaApp/Sources/SourceChooserView.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/shell/AuxWindowRegistry.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

// `settings` is declared before `prefs`, so the store exists when the preferences are built on it.
// The recording target writes into `log`, the same log the done callback appends to, so the log
// holds the order of apply and close.
struct ChooserWorld {
    explicit ChooserWorld(const std::vector<std::string>& homeFolders = {"Documents"}) : home(homeFolders) {
        target = std::make_shared<test::RecordingTarget>(settings, log);
    }

    // Each call builds a new chooser over this world's preferences, the three fixed drives, the
    // recording target and the scripted dialogs.
    std::unique_ptr<SourceChooserView> make() {
        return std::make_unique<SourceChooserView>(
            SourceChooserView::Setup{prefs, kDrives, target, dialogs, [this] { log.push_back("done"); }});
    }

    test::TempHome home;
    test::CountingSettings settings;
    Prefs prefs{settings};
    ScriptedDialogs dialogs;
    std::vector<std::string> log;
    std::shared_ptr<test::RecordingTarget> target;
};

TEST(SourceChooser, IndexRunsOnlyForADriveThatIndexesSomething) {
    struct Case {
        const char* name;
        std::vector<std::string> homeFolders;
        // A function pointer is enough because every case's edit is a lambda that captures
        // nothing.
        void (*edit)(SourcesEditor&);
        bool enabled;
    };
    const Case cases[] = {
        {"every drive off", {"Documents"}, [](SourcesEditor& e) { rowOf(e, kSystem)->enabledBox()->click(); }, false},
        {"only a drive with selected folders and none chosen",
         {"Documents"},
         [](SourcesEditor& e) {
             // The system disk is switched off and the backup drive on. The views are settled so
             // the backup's options appear, and then "selected folders" is chosen with no folder
             // added.
             rowOf(e, kSystem)->enabledBox()->click();
             rowOf(e, kBackup)->enabledBox()->click();
             settleViews();
             rowOf(e, kBackup)->option(false)->click();
         },
         false},
        {"the system disk's default without any personal folder", {}, [](SourcesEditor&) {}, false},
        {"the system disk's default with one personal folder", {"Documents"}, [](SourcesEditor&) {}, true},
        {"only a whole drive", {}, [](SourcesEditor& e) { rowOf(e, kBackup)->enabledBox()->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooserWorld w(c.homeFolders);
        // A raw pointer is kept before the chooser is handed to the host, and it stays valid for
        // as long as the host lives.
        auto owned = w.make();
        SourceChooserView* view = owned.get();
        test::ShownIn host(owned.release());
        c.edit(*view->editor());
        settleViews();
        EXPECT_EQ(view->indexButton()->isEnabled(), c.enabled);
        // Index is the default button, so Return presses it whenever it is enabled.
        EXPECT_TRUE(view->indexButton()->isDefault());
        QTest::keyClick(view, Qt::Key_Return);
        if (c.enabled) {
            EXPECT_EQ(w.log, (std::vector<std::string>{"applySources", "done"})) << "Return is Index";
        } else {
            // A disabled Index ignores Return and a direct click alike, and neither writes a
            // setting.
            EXPECT_TRUE(w.log.empty()) << "Return did something";
            view->indexButton()->click();
            EXPECT_TRUE(w.log.empty());
            EXPECT_EQ(w.settings.writes, 0);
        }
    }
}

TEST(SourceChooser, LaterWritesNothingAndIndexCommitsThenCloses) {
    {
        ChooserWorld w;
        auto view = w.make();
        rowOf(*view->editor(), kBackup)->enabledBox()->click();
        view->includeOnlyField()->field()->setText("*.mp3");
        // `setText` does not emit `textEdited`, which Qt sends only for user edits. The signal is
        // emitted by hand so the field reacts as if the text had been typed.
        Q_EMIT view->includeOnlyField()->field()->textEdited("*.mp3");
        settleViews();
        // The edits so far are only in the draft: this count must be zero, and Later must leave it
        // unchanged.
        const int writesBefore = w.settings.writes;
        view->laterButton()->click();
        EXPECT_EQ(w.log, std::vector<std::string>{"done"});
        EXPECT_EQ(w.settings.writes, writesBefore) << "Later wrote to the settings";
        EXPECT_EQ(writesBefore, 0);
        EXPECT_FALSE(w.settings.data(Prefs::sourcesKey).has_value());
        EXPECT_FALSE(w.prefs.configured());
    }
    ChooserWorld w;
    auto view = w.make();
    SourcesEditor& editor = *view->editor();
    rowOf(editor, kNas)->enabledBox()->click();
    settleViews();
    // The rescan picker exists only once the share is enabled and views are settled. Index 1 is
    // the entry saved below as hourly.
    Q_EMIT rowOf(editor, kNas)->rescanRow()->picker()->activated(1);
    view->fileTypesToggle()->click();
    // The typed text is normalised to "*.mp3;*.flac": case is lowered, spaces are trimmed, ".flac"
    // gains its "*", and "x?y" is dropped.
    QTest::keyClicks(view->includeOnlyField()->field(), "*.MP3; .flac ;x?y");
    settleViews();
    view->indexButton()->click();
    ASSERT_EQ(w.log, (std::vector<std::string>{"applySources", "done"}));
    ASSERT_EQ(w.target->calls.size(), 1u);
    const auto& call = w.target->calls[0];
    // The target recorded what was stored when it was asked to apply, which shows that the write
    // came first.
    ASSERT_TRUE(call.sources.has_value()) << "the sources are saved before they are applied";
    const SourceMap saved = decodeSources(*call.sources);
    // The disabled backup drive is saved too, so each of the three drives has an entry.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved.at(kSystem.key).enabled);
    // Folders on a drive are stored relative to its root, without a leading slash.
    EXPECT_EQ(saved.at(kSystem.key).folders, std::vector<std::string>{w.home.relative("Documents")});
    EXPECT_FALSE(saved.at(kBackup.key).enabled);
    EXPECT_TRUE(saved.at(kNas.key).enabled);
    EXPECT_EQ(saved.at(kNas.key).rescan, core::RescanInterval::hourly);
    EXPECT_EQ(call.includeOnly, "*.mp3;*.flac") << "normalised, the rejected entry dropped";
    // After Index, the draft and the field both hold the normalised text, not what was typed.
    EXPECT_EQ(*view->draft().includeOnly, "*.mp3;*.flac");
    settleViews();
    EXPECT_EQ(view->includeOnlyField()->field()->text().toStdString(), "*.mp3;*.flac");
}

TEST(SourceChooser, FileTypeFeedbackFollowsTheText) {
    ChooserWorld w;
    auto owned = w.make();
    SourceChooserView* view = owned.get();
    test::ShownIn host(owned.release());
    IncludeOnlyField* field = view->includeOnlyField();
    EXPECT_FALSE(shows(field, view)) << "folded away at first";
    EXPECT_EQ(view->fileTypesToggle()->text().toStdString(), "Index only certain file types (advanced)");
    view->fileTypesToggle()->click();
    settleViews();
    ASSERT_TRUE(shows(field, view));
    EXPECT_EQ(field->field()->placeholderText().toStdString(), "empty = all files, e.g. *.mp3;*.flac;*.wav");
    EXPECT_EQ(field->feedback()->text().toStdString(), "All files are indexed.");

    // Two accepted entries give "2 file types". The tone stays secondary while nothing is
    // rejected.
    QTest::keyClicks(field->field(), "*.mp3;*.FLAC");
    settleViews();
    EXPECT_FALSE(field->showsError());
    EXPECT_EQ(field->feedback()->tone(), TextTone::secondary);
    EXPECT_EQ(field->feedback()->text().toStdString(),
              "Only 2 file types are indexed; folders always. Applies to all drives and triggers a new scan.");

    // Only the rejected entry is named. Index stays usable, and the field writes nothing to the
    // preferences.
    QTest::keyClicks(field->field(), ";a?c");
    settleViews();
    EXPECT_TRUE(field->showsError());
    EXPECT_EQ(field->feedback()->tone(), TextTone::red);
    EXPECT_TRUE(shows(field->feedback(), view));
    EXPECT_EQ(field->feedback()->text().toStdString(),
              "Not understood (only *.extension, separated by semicolons): a?c");
    EXPECT_TRUE(view->indexButton()->isEnabled()) << "rejected entries do not block Index";
    EXPECT_EQ(w.settings.writes, 0) << "the field wrote the preferences";
}

TEST(SourceChooser, TheApplicationRegistryMakesItOverTheModel) {
    test::ModelWorld world;
    test::TempHome home({"Music"});
    const auto folder = world.dir / "stick";
    std::filesystem::create_directories(folder);
    // The ampersand in the name checks that the drive's label is escaped. In Qt button text "&&"
    // shows a literal "&" instead of marking a shortcut key.
    world.drives->list = {kSystem, Candidate{"stick-uuid", "Tom & Jerry", folder.string(), "", false, false}};
    const auto model = world.make({}, false);
    ASSERT_FALSE(world.prefs.configured());
    ASSERT_TRUE(model->volumes->empty()) << "nothing is scanned before the chooser";

    RecordingDesktopServices desktop;
    ScriptedDialogs dialogs;
    const AuxWindowRegistry registry = applicationWindows("", desktop, dialogs);
    const AuxWindowContent* content = registry.content(AuxWindow::chooser);
    ASSERT_NE(content, nullptr);
    int done = 0;
    // Each call of the done callback adds one to `done`, which must end at exactly 1.
    auto made = content->make(AuxWindowContext{*model, {}, [&] { ++done; }});
    auto* view = dynamic_cast<SourceChooserView*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->draft().candidates.get(), world.drives->list);

    QCheckBox* stick = rowOf(*view->editor(), world.drives->list[1])->enabledBox();
    EXPECT_EQ(stick->text().toStdString(), "Tom && Jerry") << "a drive's name is no mnemonic";
    // The system disk is switched off and the stick on, so the stick is the only source Index
    // applies.
    rowOf(*view->editor(), kSystem)->enabledBox()->click();
    stick->click();
    view->indexButton()->click();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(world.prefs.configured());
    EXPECT_TRUE(world.prefs.sources().at("stick-uuid").enabled);
    ASSERT_EQ(model->volumes->size(), 1u) << "the model applied the sources";
    EXPECT_EQ(model->volumes->at(0)->root(), folder.string());
    const auto volume = model->volumes->at(0);
    // The test waits for the stick's first scan to end and settles the model, so no scan is still
    // running when the world is torn down.
    world.main.waitUntil([&] { return !volume->scanning.get(); });
    world.settle(*model);
}

TEST(SourceChooser, Pictures) {
    for (const char* language : {"en", "de"}) {
        quorvanta::test::LanguageScope scope(language);
        ChooserWorld w({"Desktop", "Documents", "Music", "Pictures"});
        auto owned = w.make();
        SourceChooserView* view = owned.get();
        // The share is enabled before the chooser is shown, so its rescan row is already part of
        // the first layout.
        rowOf(*view->editor(), kNas)->enabledBox()->click();
        test::ShownIn host(owned.release());
        view->fileTypesToggle()->click();
        QTest::keyClicks(view->includeOnlyField()->field(), "*.mp3;*.flac");
        settleViews();
        // The window is fitted to its content, and views are settled again after the resize before
        // the picture is taken.
        host.window.adjustSize();
        settleViews();
        quorvanta::test::saveShot(host.window, std::string("source-chooser-") + language);
    }
}

}  // namespace
}  // namespace quorvanta::app::test
