// The sources editor over a draft of three drives (the system disk at "/", a USB drive under
// /media/me, a network share), the preferences in a store in memory, and the scripted folder
// chooser: what each row shows for the drive's drafted settings, and what its controls write.
#include "tests/QuorvantaApp/Sources/SourcesViewFixtures.h"

#include "QuorvantaApp/Sources/NetworkRescanRow.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "platform/fs/XdgDirs.h"
#include "tests/support/qt/SaveShot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

// By default the home folder holds Documents and Music, which become the system disk's personal
// folders. The draft starts from the stored preferences over the three fixed drives.
struct EditorWorld {
    explicit EditorWorld(const std::vector<std::string>& homeFolders = {"Documents", "Music"}) : home(homeFolders) {}

    test::TempHome home;
    test::Stored stored;
    SourceDraft draft{*stored.prefs, kDrives};
    ScriptedDialogs dialogs;
};

// The texts are the full shown text of each folder line, in the row's order, duplicates included.
std::vector<std::string> shownFolders(const SourcesEditor::Row& row) {
    std::vector<std::string> texts;
    for (const auto* line : row.folderLines()) texts.push_back(line->fullText().toStdString());
    return texts;
}

// The result is enabled, with `whole` and the folders as given and every other field left at its
// default. That includes an unset rescan schedule, which the equality checks below depend on.
SourceConfig enabledSource(bool whole, std::vector<std::string> folders = {}) {
    SourceConfig config;
    config.enabled = true;
    config.whole = whole;
    config.folders = std::move(folders);
    return config;
}

TEST(SourcesEditor, RowsShowTheDraftedSettingsOfEachDrive) {
    EditorWorld w;
    // No model is given, so a network row has a schedule picker but no scan status.
    auto* editor = new SourcesEditor(w.draft, nullptr, w.dialogs);
    test::ShownIn host(editor);
    ASSERT_EQ(editor->rows().size(), 3u);
    auto* system = rowOf(*editor, kSystem);
    auto* nas = rowOf(*editor, kNas);
    auto* usb = rowOf(*editor, kBackup);
    EXPECT_EQ(system->enabledBox()->text().toStdString(), "Computer");
    EXPECT_EQ(system->option(false)->text().toStdString(), "Personal folders (recommended)");
    EXPECT_EQ(system->option(true)->text().toStdString(), "Entire system disk including system folders");
    EXPECT_LT(system->option(false)->y(), system->option(true)->y()) << "the recommended option comes first";
    EXPECT_EQ(usb->option(true)->text().toStdString(), "Whole drive");
    EXPECT_EQ(usb->option(false)->text().toStdString(), "Selected folders only");
    EXPECT_EQ(usb->rescanRow(), nullptr) << "only a network drive has a schedule";

    struct Case {
        const char* name;
        // The cases run in order, and each edit starts from the state the previous case left. Each
        // check runs after the views have settled.
        std::function<void()> edit;
        std::function<void()> check;
    };
    // Personal folders are stored relative to "/", so each is shown below with a "/" in front.
    const std::vector<std::string> personal{w.home.relative("Documents"), w.home.relative("Music")};
    const Case cases[] = {
        {"a disabled drive shows only its switch", [] {},
         [&] {
             EXPECT_FALSE(nas->enabledBox()->isChecked());
             EXPECT_FALSE(shows(nas->rescanRow(), editor));
             EXPECT_FALSE(shows(nas->options(), editor));
             EXPECT_FALSE(shows(nas->folderList(), editor));
             EXPECT_FALSE(shows(usb->options(), editor));
         }},
        {"the system disk starts with its personal folders", [] {},
         [&] {
             EXPECT_TRUE(system->enabledBox()->isChecked());
             EXPECT_TRUE(system->option(false)->isChecked());
             EXPECT_FALSE(shows(system->warning(), editor));
             EXPECT_EQ(shownFolders(*system), (std::vector<std::string>{"/" + personal[0], "/" + personal[1]}));
             EXPECT_FALSE(shows(system->emptyNote(), editor));
         }},
        {"enabling the network drive shows its schedule above the picker, at Manually",
         [&] { nas->enabledBox()->click(); },
         [&] {
             EXPECT_TRUE(w.draft.config(kNas).enabled);
             ASSERT_TRUE(shows(nas->rescanRow(), editor));
             EXPECT_TRUE(shows(nas->options(), editor));
             // The rescan row's origin is mapped into the drive row's coordinates, so its position
             // can be compared with the options' `y`.
             EXPECT_LT(nas->rescanRow()->mapTo(nas, QPoint(0, 0)).y(), nas->options()->y());
             EXPECT_EQ(nas->rescanRow()->picker()->currentText().toStdString(), "Manually");
             EXPECT_EQ(nas->rescanRow()->status(), nullptr) << "no scan status without a model";
             EXPECT_TRUE(nas->option(true)->isChecked());
             EXPECT_FALSE(shows(nas->folderList(), editor)) << "a whole drive lists no folders";
         }},
        {"choosing Manually again stores it: no schedule is not manual",
         [&] {
             // The rescan schedule starts unset even though the picker shows Manually. Activating
             // index 0 stores `manual` explicitly and marks the draft changed.
             ASSERT_FALSE(w.draft.config(kNas).rescan.has_value());
             Q_EMIT nas->rescanRow()->picker()->activated(0);
         },
         [&] {
             EXPECT_EQ(w.draft.config(kNas).rescan, core::RescanInterval::manual);
             EXPECT_TRUE(w.draft.changed());
         }},
        {"Daily is stored and shown",
         [&] {
             // `setCurrentIndex` updates the display but does not emit `activated`, which Qt sends
             // only on user choice. Both are done, as a real choice of index 2 would.
             nas->rescanRow()->picker()->setCurrentIndex(2);
             Q_EMIT nas->rescanRow()->picker()->activated(2);
         },
         [&] {
             EXPECT_EQ(w.draft.config(kNas).rescan, core::RescanInterval::daily);
             EXPECT_EQ(nas->rescanRow()->picker()->currentText().toStdString(), "Daily");
         }},
        {"selected folders only, with no folder, says that the drive is not indexed",
         [&] {
             usb->enabledBox()->click();
             settleViews();
             usb->option(false)->click();
         },
         [&] {
             // The drive is now enabled and not whole, has no folders and no schedule. That is
             // exactly what `enabledSource(false)` builds.
             EXPECT_EQ(w.draft.config(kBackup), enabledSource(false));
             EXPECT_TRUE(shows(usb->folderList(), editor));
             EXPECT_TRUE(shows(usb->emptyNote(), editor));
             EXPECT_EQ(usb->emptyNote()->text().toStdString(), "No folder chosen: this drive is not indexed.");
             EXPECT_EQ(usb->addButton()->text().toStdString(), "Add folder …");
             // On the USB drive the whole drive comes first, the reverse of the system disk's
             // order.
             EXPECT_LT(usb->option(true)->y(), usb->option(false)->y()) << "the whole drive comes first";
         }},
        {"the whole system disk warns and hides its folders", [&] { system->option(true)->click(); },
         [&] {
             EXPECT_TRUE(w.draft.config(kSystem).whole);
             EXPECT_TRUE(shows(system->warning(), editor));
             EXPECT_FALSE(shows(system->folderList(), editor));
         }},
        {"back to personal folders shows the list unchanged", [&] { system->option(false)->click(); },
         [&] {
             EXPECT_FALSE(shows(system->warning(), editor));
             EXPECT_TRUE(shows(system->folderList(), editor));
             // Choosing the whole disk and going back kept the drafted folder list.
             EXPECT_EQ(shownFolders(*system), (std::vector<std::string>{"/" + personal[0], "/" + personal[1]}));
         }},
        {"switching a drive off hides everything but its switch", [&] { nas->enabledBox()->click(); },
         [&] {
             EXPECT_FALSE(w.draft.config(kNas).enabled);
             EXPECT_FALSE(shows(nas->rescanRow(), editor));
             EXPECT_FALSE(shows(nas->options(), editor));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        settleViews();
        c.check();
    }
    // None of the cases opened the folder chooser or left an editor message.
    EXPECT_TRUE(w.dialogs.folderRequests.empty());
    EXPECT_TRUE(editor->message().empty());
    EXPECT_FALSE(shows(editor->messageLine(), editor));
}

TEST(SourcesEditor, ChosenFoldersAreAddedAndTheLastRefusalIsShown) {
    EditorWorld w;
    w.draft.setConfig(kBackup, enabledSource(false));
    auto* editor = new SourcesEditor(w.draft, nullptr, w.dialogs);
    test::ShownIn host(editor);
    auto* usb = rowOf(*editor, kBackup);
    auto* system = rowOf(*editor, kSystem);

    // Three folders, two of them on another drive: one is added, the last refusal is shown.
    w.dialogs.folderAnswers.push_back(
        std::vector<std::string>{"/media/other/Films", "/media/me/Backup/Photos/2020/", "/media/other/Music"});
    // The scripted answers are used in order. "/media/other/Films" is refused,
    // "/media/me/Backup/Photos/2020/" is stored as "Photos/2020" without its trailing slash, and
    // "/media/other/Music" is refused. Only that last refusal becomes the message.
    usb->addButton()->click();
    settleViews();
    ASSERT_EQ(w.dialogs.folderRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.folderRequests[0].message, "Folder that Quorvanta should index on “Backup”");
    EXPECT_EQ(w.dialogs.folderRequests[0].confirm, "Add");
    // The backup drive's chooser starts at the drive's root.
    EXPECT_EQ(w.dialogs.folderRequests[0].startAt, "/media/me/Backup");
    EXPECT_EQ(w.draft.config(kBackup).folders, std::vector<std::string>{"Photos/2020"});
    EXPECT_EQ(shownFolders(*usb), std::vector<std::string>{"/Photos/2020"});
    EXPECT_FALSE(shows(usb->emptyNote(), editor));
    EXPECT_EQ(editor->message(), "“Music” is not on “Backup”.");
    // `refusalMessage` builds the same text from the refused path and the drive.
    EXPECT_EQ(editor->message(), refusalMessage("/media/other/Music", kBackup));
    EXPECT_TRUE(shows(editor->messageLine(), editor));
    EXPECT_EQ(editor->messageLine()->text().toStdString(), editor->message());

    // A cancelled chooser keeps the message; the system disk's chooser starts in the home folder.
    w.dialogs.folderAnswers.push_back(std::nullopt);
    // A cancelled chooser still records its request. It adds nothing and leaves the earlier
    // message in place.
    system->addButton()->click();
    ASSERT_EQ(w.dialogs.folderRequests.size(), 2u);
    // The system disk's chooser starts in the home folder rather than at its root "/".
    EXPECT_EQ(w.dialogs.folderRequests[1].startAt, platform::homeDir().string());
    EXPECT_EQ(w.dialogs.folderRequests[1].message, "Folder that Quorvanta should index on “Computer”");
    EXPECT_EQ(editor->message(), "“Music” is not on “Backup”.");

    // A confirmed chooser clears it before adding.
    w.dialogs.folderAnswers.push_back(
        std::vector<std::string>{"/media/me/Backup/Photos/2020", "/media/me/Backup/Docs"});
    // "Photos/2020" is already listed and is not added again. "Docs" is appended after it, keeping
    // the order of the list.
    usb->addButton()->click();
    settleViews();
    EXPECT_EQ(w.draft.config(kBackup).folders, (std::vector<std::string>{"Photos/2020", "Docs"}));
    EXPECT_TRUE(editor->message().empty());
    EXPECT_FALSE(shows(editor->messageLine(), editor));
}

// The kernel's folders are refused with why, however they are chosen; a folder of the same name
// elsewhere is an ordinary folder.
TEST(SourcesEditor, AKernelFolderIsRefusedWithWhy) {
    EditorWorld w(std::vector<std::string>{});
    // The system disk is set to selected folders with none listed, so only the folders added below
    // are stored.
    w.draft.setConfig(kSystem, enabledSource(false));
    auto* editor = new SourcesEditor(w.draft, nullptr, w.dialogs);
    test::ShownIn host(editor);
    auto* system = rowOf(*editor, kSystem);
    const std::string why = " is a folder of the kernel (/proc, /sys, /dev), not of a drive, and cannot be indexed.";
    const struct {
        std::vector<std::string> chosen;
        std::string message;
    } cases[] = {
        {{"/proc"}, "“/proc”" + why},
        {{"/sys"}, "“/sys”" + why},
        {{"/dev/"}, "“/dev”" + why},
        {{"/srv/proc", "/proc/1"}, "“/proc/1”" + why},
        {{"/home/me/sys"}, ""},
    };
    // Each answer is queued just before its click, so the message after a click reflects only that
    // click. The last case sets no refusal and clears the message left by the case before it.
    for (const auto& c : cases) {
        w.dialogs.folderAnswers.push_back(c.chosen);
        system->addButton()->click();
        settleViews();
        // "/dev/" is reported as "/dev", without its trailing slash. "/proc/1" is refused because
        // it lies inside "/proc", while "/srv/proc" is accepted.
        EXPECT_EQ(editor->message(), c.message) << c.chosen.front();
        EXPECT_EQ(shows(editor->messageLine(), editor), !c.message.empty()) << c.chosen.front();
        // The picture is taken for the case that both adds a folder and refuses one.
        if (c.chosen.front() == "/srv/proc") quorvanta::test::saveShot(host.window, "sources-editor-kernel-folder");
    }
    EXPECT_EQ(w.draft.config(kSystem).folders, (std::vector<std::string>{"srv/proc", "home/me/sys"}));
    EXPECT_EQ(shownFolders(*system), (std::vector<std::string>{"/srv/proc", "/home/me/sys"}));
}

TEST(SourcesEditor, RemovingAFolderListedTwiceRemovesBoth) {
    EditorWorld w;
    w.draft.setConfig(kBackup, enabledSource(false, {"A", "B", "A"}));
    auto* editor = new SourcesEditor(w.draft, nullptr, w.dialogs);
    test::ShownIn host(editor);
    auto* usb = rowOf(*editor, kBackup);
    ASSERT_EQ(shownFolders(*usb), (std::vector<std::string>{"/A", "/B", "/A"}));
    usb->folderLines()[2]->removeButton()->click();
    settleViews();
    EXPECT_EQ(w.draft.config(kBackup).folders, std::vector<std::string>{"B"});
    EXPECT_EQ(shownFolders(*usb), std::vector<std::string>{"/B"});
    EXPECT_TRUE(w.draft.config(kBackup).enabled) << "removing folders changes nothing else";
    EXPECT_FALSE(w.draft.config(kBackup).whole);
}

// A folder listed inside another one says so under its path; once the outer one is removed, it is
// indexed on its own and the line goes.
TEST(SourcesEditor, AFolderInsideAnotherSaysItIsAlreadyIncluded) {
    EditorWorld w;
    w.draft.setConfig(kBackup, enabledSource(false, {"Photos/2020", "Docs", "Photos"}));
    auto* editor = new SourcesEditor(w.draft, nullptr, w.dialogs);
    test::ShownIn host(editor);
    auto* usb = rowOf(*editor, kBackup);
    // A line whose hint is hidden gives an empty string, so the list lines up with the folder
    // lines. It can then be compared with `includedInHints` position by position.
    const auto hints = [&] {
        std::vector<std::string> texts;
        for (const auto* line : usb->folderLines())
            texts.push_back(shows(line->includedInLine(), editor) ? line->includedInLine()->text().toStdString() : "");
        return texts;
    };
    // Only "Photos/2020" lies inside another listed folder, "Photos". The "Photos" that contains
    // it is listed after it.
    EXPECT_EQ(hints(), (std::vector<std::string>{"Already included in “/Photos”", "", ""}));
    EXPECT_EQ(hints(), includedInHints(kBackup, w.draft.config(kBackup).folders));

    // Removing "Photos" leaves "Photos/2020" indexed on its own, so its hint disappears.
    usb->folderLines()[2]->removeButton()->click();
    settleViews();
    EXPECT_EQ(shownFolders(*usb), (std::vector<std::string>{"/Photos/2020", "/Docs"}));
    EXPECT_EQ(hints(), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace quorvanta::app::test
