// The settings' "Drives and folders" section, its drive rows and "Excluded folders", over an
// application model fed by hand (ViewWorld.h: settings in memory, the manual main queue) with two
// configured drives in the test's own folder, one of them turned into an offline catalog, and the
// scripted dialogs.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/Settings/DriveRow.h"
#include "QuorvantaApp/Settings/DrivesSection.h"
#include "QuorvantaApp/Settings/ExcludedSection.h"
#include "QuorvantaApp/Settings/PathList.h"
#include "QuorvantaApp/Sources/IncludeOnlyField.h"
#include "QuorvantaApp/Sources/SourcesEditor.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "tests/support/LanguageScope.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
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
