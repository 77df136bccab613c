// The settings' "Drives and folders" section, its drive rows and "Excluded folders", over an
// application model fed by hand (ViewWorld.h: settings in memory, the manual main queue) with two
// configured drives in the test's own folder, one of them turned into an offline catalog, and the
// scripted dialogs.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "tests/QuorvantaApp/Sources/SourcesViewFixtures.h"
#include "tests/QuorvantaApp/model/drives/ScriptedMounts.h"

#include "QuorvantaApp/Settings/DriveRow.h"
#include "QuorvantaApp/Settings/DrivesSection.h"
#include "QuorvantaApp/Settings/ExcludedSection.h"
#include "QuorvantaApp/Settings/PathList.h"
#include "QuorvantaApp/Sources/IncludeOnlyField.h"
#include "QuorvantaApp/Sources/SourceChooserView.h"
#include "QuorvantaApp/Sources/SourcesEditor.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/sources/SourceCommitTarget.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "tests/support/LanguageScope.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using Paths = std::vector<std::string>;

// 7 March 2024, 15:00 UTC.
const std::chrono::system_clock::time_point kMarch7{std::chrono::seconds(1709823600)};

std::shared_ptr<AppModel> modelOverTwoDrives(test::ModelWorld& world) {
    for (const char* folder : {"system", "backup"}) std::filesystem::create_directories(world.dir / folder);
    return test::makeModel(world, {{"System", (world.dir / "system").string(), true},
                                   {"Backup", (world.dir / "backup").string(), false}});
}

// A model over an internal and an external drive in the test's folder, the external one made an
// offline catalog of 1234 entries (with the date given, or none) before any view is made.
struct DrivesWorld {
    explicit DrivesWorld(std::optional<std::chrono::system_clock::time_point> date = kMarch7, bool offline = true)
        : model(modelOverTwoDrives(world)) {
        catalog()->count.set(1234);
        catalog()->offline.set(offline);
        catalog()->catalogDate = date;
    }

    // Scans that "Apply changes" started end, and what they posted runs, before the model goes.
    ~DrivesWorld() {
        world.main.waitUntil([&] { return !model->anyScanning(); });
        world.settle(*model);
    }

    std::shared_ptr<VolumeState> catalog() const { return model->volumes->at(1); }

    // What a change notice starts: the store's observers on the manual queue, then the redraws.
    void deliver() {
        world.main.drain();
        test::showChanges();
    }

    test::ModelWorld world;  // sets the language to English
    std::shared_ptr<AppModel> model;
    ScriptedDialogs dialogs;
};

std::string applyHintText(const DrivesSection& section) { return section.applyHint()->text().toStdString(); }

TEST(SettingsDrives, ApplyFollowsTheDraftAndCommitsOnce) {
    DrivesWorld w(kMarch7, false);
    auto* section = new DrivesSection(*w.model, w.dialogs);
    test::Host host(section, 600, 900);
    EXPECT_TRUE(section->driveRows().empty()) << "no disconnected drive, no row";
    EXPECT_FALSE(section->applyButton()->isEnabled());
    EXPECT_EQ(applyHintText(*section), "Quorvanta only indexes what is selected here.");

    const auto rows = section->editor()->rows();
    ASSERT_EQ(rows.size(), 2u);
    rows[1]->enabledBox()->click();
    test::showChanges();
    EXPECT_TRUE(section->applyButton()->isEnabled());
    EXPECT_EQ(applyHintText(*section), "Changed drives and folders are scanned again.");

    QTest::keyClicks(section->includeOnly()->field(), "a/b");
    test::showChanges();
    EXPECT_FALSE(section->applyButton()->isEnabled()) << "an entry that is not understood";
    for (int i = 0; i < 3; ++i) QTest::keyClick(section->includeOnly()->field(), Qt::Key_Backspace);
    test::showChanges();
    ASSERT_TRUE(section->applyButton()->isEnabled());

    section->applyButton()->click();
    w.deliver();
    EXPECT_FALSE(section->draft().changed());
    EXPECT_FALSE(section->applyButton()->isEnabled());
    EXPECT_EQ(applyHintText(*section), "Quorvanta only indexes what is selected here.");
    EXPECT_FALSE(w.model->prefs().source((w.world.dir / "backup").string(), false).enabled) << "stored";
    ASSERT_EQ(w.model->volumes->size(), 1u) << "and applied: the drive switched off left the list";
    EXPECT_EQ(w.model->volumes->front()->name(), "System");
}

// A model that follows the mounts (it persists, over a scripted mount source) of the system disk
// and "Backup", both configured: a drive is plugged in or out by changing the drive list and
// telling the mount, as the system's mount table and its monitor would.
struct MountingWorld {
    MountingWorld() {
        for (const char* folder : {"system", "media/Backup"}) std::filesystem::create_directories(world.dir / folder);
        system = Candidate{"sys", "System", (world.dir / "system").string(), "", true, false};
        backup = drive("Backup");
        world.drives->list = {system, backup};
        SourceMap sources;
        sources[backup.key] = SourceConfig{.enabled = true, .whole = true, .folders = {}, .rescan = {}};
        world.prefs.setSources(sources);
        world.prefs.setConfigured(true);
        AppModel::Dependencies deps = world.deps();
        deps.mountSource = mounts;
        deps.driveFolders = {(world.dir / "media").string()};
        model = AppModel::create({}, true, deps);
    }
    // Scans that "Apply changes" started end, and what they posted runs, before the model goes.
    ~MountingWorld() {
        world.main.waitUntil([&] { return !model->anyScanning(); });
        world.settle(*model);
    }

    Candidate drive(const std::string& name) const {
        const std::string root = (world.dir / "media" / name).string();
        return Candidate{root, name, root, "", false, false};
    }
    void plug(const Candidate& drive) {
        std::filesystem::create_directories(drive.root);
        world.drives->list.push_back(drive);
        mounts->appear(drive.root);
        deliver();
    }
    void unplug(const Candidate& drive) {
        std::erase(world.drives->list, drive);
        mounts->go(drive.root);
        deliver();
    }
    void deliver() {
        world.main.drain();
        test::showChanges();
    }

    test::ModelWorld world;  // sets the language to English
    std::shared_ptr<test::ScriptedMounts> mounts = std::make_shared<test::ScriptedMounts>();
    Candidate system;
    Candidate backup;
    std::shared_ptr<AppModel> model;
    ScriptedDialogs dialogs;
};

std::vector<std::string> rowNames(const DrivesSection& section) {
    std::vector<std::string> names;
    for (const auto* row : section.editor()->rows()) names.push_back(row->candidate().name);
    return names;
}

TEST(SettingsDrives, TheDrivesFollowTheMountsWhileTheWindowExists) {
    MountingWorld w;
    ASSERT_EQ(w.mounts->observed, 1) << "the model follows the mounts";
    auto* section = new DrivesSection(*w.model, w.dialogs);
    test::Host host(section, 600, 900);
    EXPECT_EQ(rowNames(*section), (Paths{"System", "Backup"}));
    test::rowOf(*section->editor(), w.backup)->enabledBox()->click();  // edited, not applied
    test::showChanges();

    // A stick is plugged in; the user answers "No" in the new-drive banner.
    const Candidate stick = w.drive("Stick");
    w.plug(stick);
    EXPECT_EQ(rowNames(*section), (Paths{"System", "Backup", "Stick"}));
    ASSERT_EQ(w.model->newDrives->size(), 1u);
    w.model->ignoreNewDrive(stick);
    w.deliver();
    SourcesEditor::Row* stickRow = test::rowOf(*section->editor(), stick);
    ASSERT_NE(stickRow, nullptr);
    EXPECT_FALSE(stickRow->enabledBox()->isChecked());
    EXPECT_FALSE(test::rowOf(*section->editor(), w.backup)->enabledBox()->isChecked()) << "the edit of a drive still there stays";

    // A card comes and goes again.
    const Candidate card = w.drive("Card");
    w.plug(card);
    EXPECT_EQ(rowNames(*section), (Paths{"System", "Backup", "Stick", "Card"}));
    w.unplug(card);
    EXPECT_EQ(rowNames(*section), (Paths{"System", "Backup", "Stick"}));

    // The drive answered "No" is switched on here and applied, with the edit of "Backup".
    test::rowOf(*section->editor(), stick)->enabledBox()->click();
    test::showChanges();
    ASSERT_TRUE(section->applyButton()->isEnabled());
    section->applyButton()->click();
    w.deliver();
    EXPECT_TRUE(w.world.prefs.source(stick.key, false).enabled);
    EXPECT_FALSE(w.world.prefs.source(w.backup.key, false).enabled);
    EXPECT_FALSE(section->applyButton()->isEnabled());

    // Drives that changed while the window was closed are read when it is shown again.
    host.window.hide();
    std::erase(w.world.drives->list, stick);
    host.window.show();
    test::showChanges();
    EXPECT_EQ(rowNames(*section), (Paths{"System", "Backup"}));
    EXPECT_FALSE(section->applyButton()->isEnabled()) << "a drive that went is no change to apply";
}

TEST(SettingsDrives, ApplyingAfterTheChooserCommittedKeepsTheChoosersChoice) {
    DrivesWorld w(kMarch7, false);
    auto* section = new DrivesSection(*w.model, w.dialogs);
    test::Host host(section, 600, 900);
    const Candidate system = w.world.drives->list[0];
    const Candidate backup = w.world.drives->list[1];
    ASSERT_TRUE(w.model->prefs().source(system.key, true).whole);
    test::rowOf(*section->editor(), system)->option(false)->click();  // an edit of another drive, not applied

    // Meanwhile the chooser turns "Backup" off and indexes.
    struct ModelSources final : SourceCommitTarget {
        explicit ModelSources(AppModel& model) : model(model) {}
        void applySources() override { model.applySources(); }
        AppModel& model;
    };
    int done = 0;
    SourceChooserView chooser({w.model->prefs(), w.world.drives->list, std::make_shared<ModelSources>(*w.model),
                               w.dialogs, [&] { ++done; }});
    test::rowOf(*chooser.editor(), backup)->enabledBox()->click();
    chooser.indexButton()->click();
    ASSERT_EQ(done, 1);
    w.deliver();
    ASSERT_FALSE(w.model->prefs().source(backup.key, false).enabled) << "the chooser's choice is saved";
    EXPECT_FALSE(test::rowOf(*section->editor(), backup)->enabledBox()->isChecked()) << "and shown in the settings";
    EXPECT_TRUE(test::rowOf(*section->editor(), system)->option(false)->isChecked()) << "the settings' own edit stays";

    ASSERT_TRUE(section->applyButton()->isEnabled());
    section->applyButton()->click();
    w.deliver();
    EXPECT_FALSE(w.model->prefs().source(backup.key, false).enabled) << "applying did not undo the chooser";
    EXPECT_FALSE(w.model->prefs().source(system.key, true).whole) << "and the settings' edit with it";
    EXPECT_FALSE(section->applyButton()->isEnabled());
}

TEST(SettingsDrives, OneRowPerCatalogAndSwitchesThatFollowTheStore) {
    DrivesWorld w;
    auto* section = new DrivesSection(*w.model, w.dialogs);
    test::Host host(section, 600, 900);
    ASSERT_EQ(section->driveRows().size(), 1u);
    EXPECT_EQ(section->driveRows()[0]->volume(), w.catalog());

    EXPECT_FALSE(section->diskImages()->isChecked()) << "absent: off";
    EXPECT_TRUE(section->keepOffline()->isChecked()) << "absent: on";
    EXPECT_EQ(section->diskImages()->text().toStdString(),
              "Index disk images and virtual drives (ISO and IMG files, loop devices)");
    section->diskImages()->click();
    section->keepOffline()->click();
    EXPECT_EQ(w.world.settings.boolean("indexDiskImages"), true);
    EXPECT_EQ(w.world.settings.boolean("keepOffline"), false);

    w.world.settings.setBoolean("keepOffline", true);  // written elsewhere
    w.deliver();
    EXPECT_TRUE(section->keepOffline()->isChecked());

    w.catalog()->offline.set(false);  // the drive came back
    w.deliver();
    EXPECT_TRUE(section->driveRows().empty());
}

TEST(DriveRow, StatusLineInTwoLanguagesAndWithoutADate) {
    const core::Calendar utc = *core::Calendar::named("UTC");
    struct Case {
        const char* language;
        std::optional<std::chrono::system_clock::time_point> date;
        std::string status;
    };
    const std::vector<Case> cases{
        {"en", kMarch7, "not connected · 1,234 entries · as of Mar 7, 2024, 3:00\u202FPM"},
        {"de", kMarch7, "nicht verbunden · 1.234 Einträge · Stand 7. März 2024, 15:00"},
        {"en", std::nullopt, "not connected · 1,234 entries · as of ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        DrivesWorld w(c.date);
        quorvanta::test::LanguageScope language(c.language);
        EXPECT_EQ(driveRowStatus(*w.catalog(), utc), c.status);
        EXPECT_EQ(driveRowGlyph(*w.catalog()), "externaldrive.badge.xmark");
    }
}

TEST(DriveRow, DeletingAsksFirstAndAVolumeComingOnlineSwitches) {
    DrivesWorld w;
    auto* section = new DrivesSection(*w.model, w.dialogs);
    test::Host host(section, 600, 900);
    ASSERT_EQ(section->driveRows().size(), 1u);
    DriveRow* row = section->driveRows()[0];
    EXPECT_EQ(row->nameLine()->text().toStdString(), "Backup");
    EXPECT_EQ(row->deleteButton()->text().toStdString(), "Delete catalog …");

    w.dialogs.confirmations = {false};
    row->deleteButton()->click();
    test::showChanges();
    ASSERT_EQ(w.dialogs.destructiveShown.size(), 1u);
    EXPECT_EQ(w.dialogs.destructiveShown[0].title, "Delete the catalog of “Backup”?");
    EXPECT_EQ(w.dialogs.destructiveShown[0].message,
              "Only Quorvanta’s own copy of the index is deleted (not the drive). It is scanned again the next time "
              "it is connected.");
    EXPECT_EQ(w.dialogs.destructiveShown[0].button, "Delete catalog");
    EXPECT_EQ(w.model->volumes->size(), 2u) << "cancelled: the catalog stays";
    ASSERT_EQ(section->driveRows().size(), 1u);

    // A standalone row of the same volume sees it come online.
    DriveRow standalone(w.catalog(), *w.model, w.dialogs);
    w.catalog()->offline.set(false);
    w.deliver();
    EXPECT_EQ(standalone.glyph()->name(), "externaldrive");
    EXPECT_EQ(standalone.statusLine()->text().toStdString(),
              "connected · 1,234 entries · " + (w.world.dir / "backup").string());
    w.catalog()->offline.set(true);
    w.deliver();

    w.dialogs.confirmations = {true};
    section->driveRows()[0]->deleteButton()->click();
    w.deliver();
    EXPECT_EQ(w.dialogs.destructiveShown.size(), 2u);
    ASSERT_EQ(w.model->volumes->size(), 1u) << "confirmed: forgotten";
    EXPECT_EQ(w.model->volumes->front()->name(), "System");
    EXPECT_TRUE(section->driveRows().empty());
}

TEST(SettingsExcluded, AddsOnlyNewFoldersAndStoresTheWholeList) {
    test::ModelWorld world;
    world.settings.setTextList("excludedPaths", {"/home/me/old"});
    ScriptedDialogs dialogs;
    auto* section = new ExcludedSection(world.settings, dialogs);
    test::Host host(section, 600, 400);
    EXPECT_EQ(section->list()->paths(), Paths{"/home/me/old"});

    dialogs.folderAnswers = {std::nullopt, Paths{"/home/me/old", "/home/me/new", "/home/me/new"}};
    section->addButton()->click();
    EXPECT_EQ(world.settings.textList("excludedPaths"), Paths{"/home/me/old"}) << "cancelled: nothing";
    section->addButton()->click();
    ASSERT_EQ(dialogs.folderRequests.size(), 2u);
    EXPECT_EQ(dialogs.folderRequests[1].confirm, "Add");
    EXPECT_EQ(world.settings.textList("excludedPaths"), (Paths{"/home/me/old", "/home/me/new"}));
    test::showChanges();
    EXPECT_EQ(section->list()->paths(), (Paths{"/home/me/old", "/home/me/new"}));

    for (int i = 0; i < 2; ++i) {
        section->list()->removeButton(0)->click();
        test::showChanges();
    }
    EXPECT_EQ(world.settings.textList("excludedPaths"), Paths{}) << "an empty list, not the key removed";
    EXPECT_FALSE(section->list()->isVisibleTo(section));
}

}  // namespace
}  // namespace quorvanta::app
