// The scan status of a network drive: its texts as a table, and the row in the editor over a
// model whose network share is a real folder that the mount table calls NFS, with the share's
// scans held back on the model's network queue so that Cancel meets them before they run.
#include "tests/QuorvantaApp/model/lifecycle/LifecycleTestSupport.h"

#include "tests/QuorvantaApp/Sources/SourcesViewFixtures.h"

#include "QuorvantaApp/Sources/NetworkRescanRow.h"
#include "QuorvantaApp/Sources/NetworkScanStatus.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvanta::app {
namespace {

using test::Gate;
using test::settleViews;

// `scanStatus` turns the scan facts into the shown text, the button's label and the action it
// triggers. It formats the last scan's time in the given calendar and the current language.
TEST(SourcesEditorScanStatus, TextsButtonAndAction) {
    // A fixed UTC calendar keeps the expected clock times independent of the machine's time zone.
    const auto utc = core::Calendar::named("UTC");
    ASSERT_TRUE(utc.has_value());
    const auto march7 = std::chrono::system_clock::time_point(std::chrono::seconds(1709827200));  // 16:00 UTC
    struct Case {
        const char* language;
        // If either of the first two flags is true, the result is "Scanning …" with Cancel,
        // whatever the time. With both false, the result is "Scan now", with the date if there is
        // one and "Not scanned yet" if there is none.
        ScanFacts facts;
        ScanStatus expected;
    };
    const Case cases[] = {
        {"en", {true, false, march7}, {"Scanning …", "Cancel", ScanAction::cancel}},
        {"en", {false, true, std::nullopt}, {"Scanning …", "Cancel", ScanAction::cancel}},
        {"en", {false, false, std::nullopt}, {"Not scanned yet", "Scan now", ScanAction::scanNow}},
        {"en", {false, false, march7}, {"Last scanned: Mar 7, 2024, 4:00\u202FPM", "Scan now", ScanAction::scanNow}},
        {"de", {false, false, march7}, {"Zuletzt gescannt: 7. März 2024, 16:00", "Jetzt scannen", ScanAction::scanNow}},
        {"de", {false, true, march7}, {"Wird gescannt …", "Abbrechen", ScanAction::cancel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.expected.text);
        quorvanta::test::LanguageScope language(c.language);
        EXPECT_EQ(scanStatus(c.facts, *utc), c.expected);
    }
}

// An editor over the system disk and the share, with the share enabled and the model given.
struct ScanScene {
    // The share's key and root are both the fixture folder. Because the drive list puts it second,
    // it is the editor's row 1.
    explicit ScanScene(test::LifeWorld& world, const std::string& shareRoot)
        : share{shareRoot, "NAS", shareRoot, "", false, true} {
        // The share is saved enabled and whole, and the preferences are marked configured, before
        // the model is created. `create` therefore sees the share as a source, and it becomes the
        // model's only volume.
        SourceConfig on;
        on.enabled = true;
        on.whole = true;
        world.prefs.setSources({{share.key, on}});
        world.prefs.setConfigured(true);
        world.drives->list = {test::kSystem, share};
        model = AppModel::create({}, true, world.lifeDeps());
        // The draft reads the same preferences and drive list as the model, so the editor's share
        // row and the model's volume describe one drive.
        draft = std::make_unique<SourceDraft>(world.prefs, world.drives->list);
        editor = new SourcesEditor(*draft, model.get(), dialogs);
        host = std::make_unique<test::ShownIn>(editor);
    }

    NetworkRescanRow* row() const { return editor->rows().at(1)->rescanRow(); }
    // Views are settled before every read, so the row has caught up with the model's latest state.
    // A null result means the row currently shows no status.
    NetworkScanStatus* status() const {
        settleViews();
        return row()->status();
    }
    // "(none)" lets text assertions fail readably when no status is shown, instead of
    // dereferencing null.
    std::string text() const { return status() ? status()->text()->text().toStdString() : "(none)"; }
    std::string button() const { return status() ? status()->button()->text().toStdString() : "(none)"; }

    Candidate share;
    std::shared_ptr<AppModel> model;
    ScriptedDialogs dialogs;
    std::unique_ptr<SourceDraft> draft;
    SourcesEditor* editor = nullptr;
    // Declared last, the host is destroyed first, before the draft, dialogs and model the editor
    // was given.
    std::unique_ptr<test::ShownIn> host;
};

TEST(SourcesEditorScanStatus, CancelThenScanNowScansTheShareAgain) {
    test::LifeWorld world;
    const test::FixtureTree tree = world.tree("net/share");
    ScanScene scene(world, tree.root());
    const auto volume = scene.model->volumes->at(0);
    ASSERT_TRUE(volume->isNetwork());
    scene.model->startScans();
    EXPECT_EQ(scene.text(), "Scanning …");
    world.main.waitUntil([&] { return !volume->scanning.get(); });
    world.settle(*scene.model);
    ASSERT_TRUE(volume->lastScanned->has_value());
    EXPECT_EQ(scene.text(), scanStatus(*volume).text);
    // `rfind` with position 0 is a prefix check. The rest of the text is the date.
    EXPECT_EQ(scene.text().rfind("Last scanned: ", 0), 0u);
    EXPECT_EQ(scene.button(), "Scan now");

    // Scan now: one reachability check, then a replacement scanned beside the volume.
    scene.status()->button()->click();
    EXPECT_TRUE(volume->updating.get());
    EXPECT_EQ(scene.text(), "Scanning …");
    EXPECT_EQ(scene.button(), "Cancel");
    // The empty synchronous task returns only after the reachability check queued ahead of it has
    // run. The held task that follows blocks the network queue, so the replacement's scan, posted
    // once the main queue drains, cannot start yet.
    scene.model->netQueue().sync([] {});
    Gate queue;
    scene.model->netQueue().async([&] { queue.hold(); });
    queue.waitUntilHeld();
    world.main.drain();
    const auto replacement = volume->pendingScan;
    ASSERT_NE(replacement, nullptr) << "Scan now did not rescan";

    // Cancel reaches the replacement's index: its scan ends cancelled and the volume stays.
    scene.status()->button()->click();
    queue.release();
    world.main.waitUntil([&] { return !volume->pendingScan; });
    EXPECT_FALSE(volume->updating.get());
    // The model still holds exactly the original volume, so a cancelled rescan leaves the catalog
    // in place.
    EXPECT_EQ(scene.model->volumes.get(), AppModel::Volumes{volume});
    EXPECT_EQ(scene.status()->volume(), volume);
    EXPECT_EQ(scene.button(), "Scan now");

    // The same row scans again.
    scene.status()->button()->click();
    EXPECT_TRUE(volume->updating.get());
    world.main.waitUntil([&] { return scene.model->volumes->at(0) != volume; });
    const auto fresh = scene.model->volumes->at(0);
    EXPECT_NE(fresh, replacement);
    world.main.waitUntil([&] { return fresh->lastScanned->has_value() && !fresh->updating.get(); });
    world.settle(*scene.model);
    EXPECT_EQ(scene.status()->volume(), fresh) << "the row follows the replacement";
    EXPECT_EQ(scene.text(), scanStatus(*fresh).text);
    EXPECT_EQ(scene.button(), "Scan now");
}

TEST(SourcesEditorScanStatus, ACancelledFirstScanLeavesNoStatusAndTheDraftTakesTheSavedSource) {
    test::LifeWorld world;
    const test::FixtureTree tree = world.tree("net/share");
    ScanScene scene(world, tree.root());
    const auto volume = scene.model->volumes->at(0);
    // The queue is blocked before `startScans`, so the first scan is queued but cannot run. The
    // volume reports scanning while nothing has been read.
    Gate queue;
    scene.model->netQueue().async([&] { queue.hold(); });
    queue.waitUntilHeld();
    scene.model->startScans();
    ASSERT_TRUE(volume->scanning.get());
    EXPECT_EQ(scene.text(), "Scanning …");
    EXPECT_EQ(scene.button(), "Cancel");
    quorvanta::test::saveShot(scene.host->window, "sources-editor-network-scanning");

    // The volume has never been scanned, so cancelling its first scan leaves nothing to keep. The
    // model drops it and the volume list ends empty.
    scene.status()->button()->click();
    queue.release();
    world.main.waitUntil([&] { return scene.model->volumes->empty(); });
    EXPECT_FALSE(world.prefs.sources().at(scene.share.key).enabled) << "the model saved the source disabled";
    EXPECT_EQ(scene.status(), nullptr);
    // The open draft follows what was saved, so applying it later cannot switch the share on again.
    EXPECT_FALSE(scene.draft->config(scene.share).enabled) << "the open draft takes the saved source";
    EXPECT_FALSE(scene.draft->changed());
    EXPECT_FALSE(scene.editor->rows().at(1)->enabledBox()->isChecked());
    EXPECT_FALSE(test::shows(scene.row(), scene.editor)) << "a share switched off has no schedule";
}

TEST(SourcesEditorScanStatus, AnOfflineOrMissingVolumeShowsNoStatus) {
    test::LifeWorld world;
    const test::FixtureTree tree = world.tree("net/share");
    ScanScene scene(world, tree.root());
    const auto volume = scene.model->volumes->at(0);
    ASSERT_NE(scene.status(), nullptr);
    // Offline hides the status, and online shows it again for the same volume. After `dropVolume`
    // the row has no volume and shows no status.
    volume->offline.set(true);
    EXPECT_EQ(scene.status(), nullptr) << "an offline catalog";
    volume->offline.set(false);
    EXPECT_EQ(scene.status()->volume(), volume);
    scene.model->dropVolume(volume);
    EXPECT_EQ(scene.status(), nullptr) << "no volume";
}

}  // namespace
}  // namespace quorvanta::app
