// The duplicate window over the real DupModel and duplicate finder, on drives whose files the test
// plants: the ticks, the stage boxes, the progress rows of a run, the summary, the group list with
// its keeper clicks and member menu, the exports through the scripted save chooser, a result of
// twenty thousand groups, and the pictures.
#include "tests/QuorvantaApp/support/ReportWorld.h"

#include "QuorvantaApp/Duplicates/DupGroupModel.h"
#include "QuorvantaApp/Duplicates/DupTexts.h"
#include "QuorvantaApp/Duplicates/DuplicatesView.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/PostedEvents.h"
#include "tests/support/qt/SaveShot.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

using audio::DupStage;
using quorvanta::test::LanguageScope;
using quorvanta::test::readFile;
using quorvanta::test::saveShot;

// A pair and a triple of identical files, and one without a twin.
const std::vector<Planted> kPairAndTriple = {
    {"pair/one.mp3", 3000, 1},         {"pair/copy of one.mp3", 3000, 1}, {"triple/song.flac", 5000, 2},
    {"triple/song (1).flac", 5000, 2}, {"backup/song.flac", 5000, 2},     {"single.mp3", 4000, 3},
};

// The window over a model of its own; the view goes before the model, the model before the world.
struct DupScene {
    // Members are built in declaration order: reports first, then the model, which needs
    // reports.world.main. That order must be kept.
    explicit DupScene(const std::vector<std::string>& drives) : reports(drives) {}

    // The view is created only on the first call. Each call makes a new 960×720 Host in the
    // requested appearance.
    DuplicatesView& open(Appearance appearance = Appearance::light) {
        if (!view) view = new DuplicatesView(*dupes, *reports.app, reports.dialogs, reports.desktop);
        host = std::make_unique<Host>(view, 960, 720, appearance);
        return *view;
    }
    // Hiding and then showing the same window makes the view see it leave and return to the
    // screen. showChanges lets the posted work run before the caller checks anything.
    void close() {
        host->window.hide();
        showChanges();
    }
    void reopen() {
        host->window.show();
        showChanges();
    }
    // Runs the model's posts until the run ended, then lets the view catch up.
    void finishRun() {
        // Runs the main loop's posted work until the model clears its running flag, which holds
        // for both finished and cancelled runs.
        reports.world.main.waitUntil([&] { return !dupes->running.get(); });
        showChanges();
    }
    void runToEnd() {
        view->searchButton()->click();
        // An ASSERT inside this void helper only returns from the helper. The calling test goes on
        // after the recorded failure.
        ASSERT_TRUE(dupes->running.get()) << "the run did not start";
        finishRun();
    }

    ReportWorld reports;
    std::unique_ptr<DupModel> dupes = std::make_unique<DupModel>(reports.world.main);
    // The scene never deletes it.
    DuplicatesView* view = nullptr;  // owned by the host's window
    std::unique_ptr<Host> host;

    // The view is built over *dupes, so the host holding the view goes first. The model goes next,
    // while reports, which both refer to, is still alive.
    ~DupScene() {
        host.reset();
        dupes.reset();
    }
};

// Turns each box label into a std::string in box order, so the list can be compared with a vector
// literal.
std::vector<std::string> boxTexts(const std::vector<QCheckBox*>& boxes) {
    std::vector<std::string> texts;
    for (const QCheckBox* box : boxes) texts.push_back(text(box->text()));
    return texts;
}

TEST(DuplicatesView, TicksFollowTheVolumesWhenTheWindowComesOnScreen) {
    LanguageScope english;
    DupScene s({"Music", "Backup", "Archive"});
    // The volume states are set before open() so that the first showing sees them. The offline
    // volume is expected to get no box at all.
    s.reports.volume(1).scanning.set(true);
    s.reports.volume(2).offline.set(true);
    DuplicatesView& view = s.open();

    // First opening: the online volume that is not scanning is ticked; the scanning one says so,
    // unticked and disabled; the catalog is not listed.
    EXPECT_EQ(s.dupes->volumeIDs.get(), std::set<std::string>{s.reports.volume(0).id()});
    const auto boxes = view.volumeBoxes();
    ASSERT_EQ(boxTexts(boxes), (std::vector<std::string>{"Music", "Backup (scanning …)"}));
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_TRUE(boxes[0]->isEnabled());
    EXPECT_FALSE(boxes[1]->isChecked());
    EXPECT_FALSE(boxes[1]->isEnabled());

    // The first three stages always show on and cannot be switched; the others follow the model.
    for (const DupStage stage : {DupStage::size, DupStage::quickHash, DupStage::fullHash}) {
        EXPECT_TRUE(view.stageBox(stage)->isChecked());
        EXPECT_FALSE(view.stageBox(stage)->isEnabled());
    }
    EXPECT_TRUE(view.stageBox(DupStage::sameSong)->isChecked());
    // The box writes straight into the model's enabled set; no apply step is involved.
    view.stageBox(DupStage::sameSong)->click();
    EXPECT_FALSE(s.dupes->enabled->contains(DupStage::sameSong));
    // The default model looks for fpcalc on this machine, so the checks only require the box to
    // agree with what it found.
    EXPECT_EQ(view.stageBox(DupStage::fingerprint)->isEnabled(), s.dupes->fpcalc().has_value());
    EXPECT_EQ(
        text(view.stageBox(DupStage::fingerprint)->text()),
        s.dupes->fpcalc() ? "Acoustic fingerprint (fpcalc)" : "Acoustic fingerprint (fpcalc) — fpcalc not installed");

    // Search is the default button, pressed by Return, and disabled without ticks.
    EXPECT_TRUE(view.searchButton()->isDefault());
    EXPECT_TRUE(view.searchButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isVisible());

    // Reopening keeps the ticks, even though another volume could be ticked now.
    s.reports.volume(1).scanning.set(false);
    s.close();
    s.reopen();
    EXPECT_EQ(s.dupes->volumeIDs.get(), std::set<std::string>{s.reports.volume(0).id()});
    EXPECT_EQ(boxTexts(view.volumeBoxes()), (std::vector<std::string>{"Music", "Backup"}));

    // A tick removed while the window is open stays removed, and Search cannot be pressed.
    view.volumeBoxes()[0]->click();
    showChanges();
    EXPECT_TRUE(s.dupes->volumeIDs->empty());
    EXPECT_FALSE(view.searchButton()->isEnabled());
    // Return must not start a run while the default button is disabled.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(s.dupes->running.get());

    // Only an empty set is refilled, when the window comes on screen again.
    s.close();
    EXPECT_TRUE(s.dupes->volumeIDs->empty());
    s.reopen();
    EXPECT_EQ(s.dupes->volumeIDs.get(), (std::set<std::string>{s.reports.volume(0).id(), s.reports.volume(1).id()}));

    // Return starts a run; Cancel cancels its finder.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(s.dupes->running.get());
    showChanges();
    EXPECT_FALSE(view.searchButton()->isVisible());
    EXPECT_TRUE(view.cancelButton()->isVisible());
    view.cancelButton()->click();
    // Cancel only marks the finder cancelled; finishRun is still needed for the run to end and the
    // buttons to swap back.
    ASSERT_NE(s.dupes->finder(), nullptr);
    EXPECT_TRUE(s.dupes->finder()->isCancelled());
    s.finishRun();
    EXPECT_FALSE(view.cancelButton()->isVisible());
}

TEST(DuplicatesView, TheFingerprintBoxFollowsWhetherFpcalcIsInstalled) {
    LanguageScope english;
    const struct {
        std::optional<std::string> fpcalc;
        bool enabled;
        std::string label;
    } cases[] = {
        {"/opt/tools/fpcalc", true, "Acoustic fingerprint (fpcalc)"},
        {std::nullopt, false, "Acoustic fingerprint (fpcalc) — fpcalc not installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DupScene s({"Music"});
        // The model is replaced before open() because the view is built over whatever *dupes is at
        // that moment. The old model is destroyed by the assignment. The view is expected to treat
        // the given path as installed.
        s.dupes = std::make_unique<DupModel>(s.reports.world.main, defaultExternalFolders(), c.fpcalc);
        DuplicatesView& view = s.open();
        QCheckBox* box = view.stageBox(DupStage::fingerprint);
        EXPECT_EQ(text(box->text()), c.label);
        EXPECT_EQ(box->isEnabled(), c.enabled);
        EXPECT_FALSE(box->isChecked()) << "off by default";
    }
}

TEST(DuplicatesView, ARunShowsWaitingRowsThenItsProgressSummaryAndGroups) {
    LanguageScope english;
    DupScene s({"Music"});
    plant(s.reports.volume(0), kPairAndTriple);
    DuplicatesView& view = s.open();
    EXPECT_FALSE(view.progressRows()->isVisible()) << "fresh: no progress rows";
    EXPECT_FALSE(view.summaryRow()->isVisible()) << "fresh: no summary";
    EXPECT_EQ(view.groupModel()->rowCount(), 0);
    // Each picture is taken in both palettes. The palette is then set back to light, so the checks
    // that follow see the default look.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        s.host->window.setPalette(Theme::palette(appearance));
        showChanges();
        saveShot(s.host->window, appearance == Appearance::light ? "duplicates-fresh-light" : "duplicates-fresh-dark");
    }
    s.host->window.setPalette(Theme::palette(Appearance::light));

    // Started, nothing reported yet: every box is disabled, each enabled stage waits with an empty
    // bar, the fingerprint stage (not ticked) has no row, and the summary is gone.
    view.searchButton()->click();
    ASSERT_TRUE(s.dupes->running.get());
    showChanges();
    EXPECT_TRUE(view.progressRows()->isVisible());
    for (QCheckBox* box : view.volumeBoxes()) EXPECT_FALSE(box->isEnabled());
    // During a run even the three fixed stage boxes stay disabled, like the volume boxes.
    for (const DupStage stage : audio::kAllDupStages) EXPECT_FALSE(view.stageBox(stage)->isEnabled());
    // Same song has a row because it is on by default. Fingerprint is off by default, so it has
    // none.
    for (const DupStage stage : {DupStage::size, DupStage::quickHash, DupStage::fullHash, DupStage::sameSong}) {
        EXPECT_TRUE(view.progressRow(stage)->isVisible());
        EXPECT_EQ(view.progressBar(stage)->value(), 0);
        EXPECT_EQ(text(view.progressStatus(stage)->text()), "waiting");
    }
    EXPECT_FALSE(view.progressRow(DupStage::fingerprint)->isVisible());
    EXPECT_FALSE(view.summaryRow()->isVisible());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        s.host->window.setPalette(Theme::palette(appearance));
        showChanges();
        saveShot(s.host->window,
                 appearance == Appearance::light ? "duplicates-running-light" : "duplicates-running-dark");
    }
    s.host->window.setPalette(Theme::palette(Appearance::light));

    s.finishRun();
    // The last reports stay: the size stage saw six candidates and found two groups.
    EXPECT_EQ(text(view.progressStatus(DupStage::size)->text()), "6 / 6 · groups: 2");
    EXPECT_EQ(view.progressBar(DupStage::size)->value(), view.progressBar(DupStage::size)->maximum());
    EXPECT_TRUE(view.summaryRow()->isVisible());
    // The pair leaves 1 surplus file of 3000 bytes and the triple 2 files of 5000 bytes. That
    // makes 3 files and 13,000 bytes, shown as 13.0 KB.
    EXPECT_EQ(text(view.summaryText()->text()), "Groups: 2 · surplus files: 3 · surplus size: 13.0 KB");
    EXPECT_FALSE(view.messageText()->isVisible());
    EXPECT_TRUE(view.exportCsvButton()->isEnabled());
    EXPECT_TRUE(view.exportM3uButton()->isEnabled());
    EXPECT_TRUE(view.searchButton()->isVisible());

    // The groups, collapsed, labelled by their keepers, largest surplus first.
    const DupGroupModel& groups = *view.groupModel();
    ASSERT_EQ(groups.rowCount(), 2);
    // The triple comes first because its surplus of 10,000 bytes exceeds the pair's 3,000.
    const QModelIndex triple = groups.index(0, 0);
    EXPECT_FALSE(view.groupList()->isExpanded(triple));
    EXPECT_EQ(groups.rowCount(triple), 3);
    EXPECT_EQ(text(groups.data(triple, DupGroupModel::kindRole).toString()), "identical");
    EXPECT_EQ(text(groups.data(triple, DupGroupModel::countRole).toString()), "3 files · 10.0 KB surplus");
    EXPECT_EQ(text(groups.data(triple, DupGroupModel::symbolRole).toString()), "doc.on.doc");
    // The group's label is the file name of the member at the model's keep index, read back from
    // the model rather than guessed.
    EXPECT_EQ(text(groups.data(triple, Qt::DisplayRole).toString()),
              dupes::fileName(
                  s.dupes->groups->front().members[static_cast<std::size_t>(s.dupes->groups->front().keep)].path));

    view.groupList()->expandAll();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        s.host->window.setPalette(Theme::palette(appearance));
        showChanges();
        saveShot(s.host->window,
                 appearance == Appearance::light ? "duplicates-finished-light" : "duplicates-finished-dark");
    }
}

TEST(DuplicatesView, AClickOrTheMenuMovesTheKeeperWithoutRebuildingTheList) {
    LanguageScope english;
    DupScene s({"Music"});
    plant(s.reports.volume(0), kPairAndTriple);
    DuplicatesView& view = s.open();
    s.runToEnd();
    DupGroupModel& groups = *view.groupModel();
    QTreeView& list = *view.groupList();
    list.expandAll();
    showChanges();

    const QModelIndex group = groups.index(0, 0);
    const auto keeper = s.dupes->groups->front().keep;
    // Picks any member that is not the keeper: row 1 when the keeper is row 0, otherwise row 0.
    const int other = keeper == 0 ? 1 : 0;
    const QModelIndex member = groups.index(other, 0, group);
    const std::string memberPath = s.dupes->groups->front().members[static_cast<std::size_t>(other)].path;
    EXPECT_FALSE(groups.data(member, DupGroupModel::keeperRole).toBool());
    EXPECT_EQ(text(groups.data(member, Qt::ToolTipRole).toString()), "Mark as the version to keep");

    // The spies are attached before the click, so they count only what the click causes.
    QSignalSpy resets(&groups, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&groups, &QAbstractItemModel::dataChanged);
    const QRect row = list.visualRect(member);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    showChanges();
    EXPECT_EQ(s.dupes->groups->front().keep, other);
    EXPECT_TRUE(groups.data(member, DupGroupModel::keeperRole).toBool());
    EXPECT_EQ(text(groups.data(member, Qt::ToolTipRole).toString()), "Suggestion: keep this version");
    EXPECT_FALSE(groups.data(groups.index(static_cast<int>(keeper), 0, group), DupGroupModel::keeperRole).toBool());
    EXPECT_EQ(text(groups.data(group, Qt::DisplayRole).toString()), dupes::fileName(memberPath));
    EXPECT_EQ(resets.count(), 0) << "a keeper change rebuilds nothing";
    // Exactly two changes are expected: first the group row, for its label, then its member rows,
    // for the keeper marks. A model reset would lose the expanded state checked next.
    ASSERT_EQ(changes.count(), 2) << "the group's label and its member rows";
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), group);
    EXPECT_EQ(changes[1][0].value<QModelIndex>().parent(), group);
    EXPECT_TRUE(list.isExpanded(group)) << "the list keeps its state";

    // The member's menu: reveal and copy the member's path, and mark the version to keep.
    const QModelIndex first = groups.index(keeper == 0 ? 0 : static_cast<int>(keeper), 0, group);
    const std::string firstPath = s.dupes->groups->front().members[static_cast<std::size_t>(first.row())].path;
    EXPECT_EQ(view.memberMenu(group), nullptr) << "a group label has no member menu";
    const auto menu = view.memberMenu(first);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) titles.push_back(text(action->text()));
    ASSERT_EQ(titles, (std::vector<std::string>{"Show in File Manager", "Copy path", "Mark as the version to keep"}));
    menu->actions()[0]->trigger();
    // The fake desktop records each reveal as a list of paths. One reveal of one path is expected.
    EXPECT_EQ(s.reports.desktop.revealed, (std::vector<std::vector<std::string>>{{firstPath}}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(text(QGuiApplication::clipboard()->text()), firstPath);
    menu->actions()[2]->trigger();
    showChanges();
    EXPECT_EQ(s.dupes->groups->front().keep, first.row());
    EXPECT_EQ(text(groups.data(group, Qt::DisplayRole).toString()), dupes::fileName(firstPath));
    EXPECT_EQ(resets.count(), 0);
}

// Files of several names: a/x.mp3 has a second name beside it and a copy in b; c/y.mp3 has a name
// outside the drive and a copy in d. Each file is one row; a row whose file has other names says
// so on a third line, and the surplus counts only what removing the surplus names would free.
TEST(DuplicatesView, AFileOfSeveralNamesSaysSoAndItsSurplusCountsOnlyWhatGoes) {
    namespace fs = std::filesystem;
    LanguageScope english;
    DupScene s({"Music"});
    plant(s.reports.volume(0), {{"a/x.mp3", 3000, 7},
                                {"a/x-hard.mp3", 3000, 7},
                                {"b/x.mp3", 3000, 7},
                                {"c/y.mp3", 4000, 8},
                                {"d/y.mp3", 4000, 8}});
    const fs::path root = s.reports.volume(0).root();
    // The planted second copy is replaced by a hard link to a/x.mp3, so the two names become one
    // file. Group x then has two files, not three.
    fs::remove(root / "a/x-hard.mp3");
    fs::create_hard_link(root / "a/x.mp3", root / "a/x-hard.mp3");
    const quorvanta::test::TempDir outside;
    // The link outside the drive gives c/y.mp3 a second name that the search never visits. That
    // name is known only from the link count.
    fs::create_hard_link(root / "c/y.mp3", outside / "y.mp3");

    DuplicatesView& view = s.open();
    s.runToEnd();
    // x keeps the linked file, so b/x.mp3 (3000) is surplus; y keeps c/y.mp3, so d/y.mp3 (4000) is
    // surplus. That is 2 files and 7,000 bytes.
    EXPECT_EQ(text(view.summaryText()->text()), "Groups: 2 · surplus files: 2 · surplus size: 7.0 KB");
    const DupGroupModel& groups = *view.groupModel();
    ASSERT_EQ(groups.rowCount(), 2);
    // y comes first because its surplus, 4000, is larger than x's 3000.
    const QModelIndex y = groups.index(0, 0), x = groups.index(1, 0);
    ASSERT_EQ(groups.rowCount(x), 2) << "one row per file, however many names it has";
    ASSERT_EQ(groups.rowCount(y), 2);

    // The row of each file: the names line, and whether it is the keeper (the file of more names).
    auto rowOf = [&](const QModelIndex& group, const fs::path& path) {
        for (int i = 0; i < groups.rowCount(group); ++i) {
            const audio::DupMember* m = groups.memberAt(groups.index(i, 0, group));
            if (m->path == path.string() ||
                std::find(m->otherNames.begin(), m->otherNames.end(), path.string()) != m->otherNames.end())
                return groups.index(i, 0, group);
        }
        ADD_FAILURE() << path << " is in no row";
        return QModelIndex();
    };
    const QModelIndex linked = rowOf(x, root / "a/x.mp3"), copy = rowOf(x, root / "b/x.mp3");
    const QModelIndex outsideNamed = rowOf(y, root / "c/y.mp3"), plain = rowOf(y, root / "d/y.mp3");
    const audio::DupMember& linkedMember = *groups.memberAt(linked);
    ASSERT_EQ(linkedMember.otherNames.size(), 1u);
    EXPECT_EQ(text(groups.data(linked, DupGroupModel::namesRole).toString()),
              "Also named: " + linkedMember.otherNames[0]);
    EXPECT_EQ(text(groups.data(outsideNamed, DupGroupModel::namesRole).toString()),
              "Names outside the searched folders: 1 of 2");
    for (const QModelIndex& row : {copy, plain})
        EXPECT_TRUE(groups.data(row, DupGroupModel::namesRole).toString().isEmpty());
    for (const QModelIndex& row : {linked, outsideNamed})
        EXPECT_TRUE(groups.data(row, DupGroupModel::keeperRole).toBool()) << "the file of more names is kept";
    EXPECT_EQ(text(groups.data(y, DupGroupModel::countRole).toString()), "2 files · 4.0 KB surplus");

    view.groupList()->expandAll();
    showChanges();
    QStyleOptionViewItem option;
    option.initFrom(view.groupList());
    QAbstractItemDelegate& delegate = *view.groupList()->itemDelegate();
    // A row with a names line must ask for more height than a plain row, or its third line would
    // be cut off.
    EXPECT_GT(delegate.sizeHint(option, linked).height(), delegate.sizeHint(option, copy).height())
        << "room for the names line";
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        s.host->window.setPalette(Theme::palette(appearance));
        showChanges();
        saveShot(s.host->window, appearance == Appearance::light ? "duplicates-names-light" : "duplicates-names-dark");
    }

    // Keeping the plain copy makes the file with a name outside the surplus: it frees nothing.
    QTest::mouseClick(view.groupList()->viewport(), Qt::LeftButton, {}, view.groupList()->visualRect(plain).center());
    showChanges();
    EXPECT_TRUE(groups.data(plain, DupGroupModel::keeperRole).toBool());
    EXPECT_EQ(text(groups.data(y, DupGroupModel::countRole).toString()), "2 files · 0 B surplus");
    EXPECT_EQ(text(view.summaryText()->text()), "Groups: 2 · surplus files: 2 · surplus size: 3.0 KB");
}

TEST(DuplicatesView, ExportsGoThroughTheSaveChooser) {
    LanguageScope english;
    DupScene s({"Music"});
    plant(s.reports.volume(0), kPairAndTriple);
    DuplicatesView& view = s.open();
    s.runToEnd();
    quorvanta::test::TempDir out;
    auto& dialogs = s.reports.dialogs;
    // The save chooser answers the four exports in turn: a CSV path, an M3U path, a cancel
    // (nullopt) and a .txt path for the refused export. The single answer serves the alert that
    // refusal raises.
    dialogs.savePaths = {(out / "list.csv").string(), (out / "surplus.m3u").string(), std::nullopt,
                         (out / "list.txt").string()};
    dialogs.answers = {0};

    view.exportCsvButton()->click();
    view.exportM3uButton()->click();
    view.exportCsvButton()->click();  // cancelled: nothing happens
    view.exportCsvButton()->click();  // refused: the alert

    const std::string message = "The export only writes a list. Quorvanta deletes and moves nothing.";
    // Each request records the suggested name, the filter, the message and the title. A cancelled
    // or refused export still records its request.
    EXPECT_EQ(dialogs.saveChoices,
              (std::vector<SaveChoice>{
                  {"Quorvanta-duplicates.csv", "CSV (*.csv)", message, "Export CSV"},
                  {"Quorvanta-duplicates-surplus.m3u", "M3U playlist (*.m3u)", message, "Export M3U playlist"},
                  {"Quorvanta-duplicates.csv", "CSV (*.csv)", message, "Export CSV"},
                  {"Quorvanta-duplicates.csv", "CSV (*.csv)", message, "Export CSV"}}));
    const std::string csv = readFile(out / "list.csv");
    EXPECT_EQ(csv.rfind("group,kind,confirmed,keep,path,size_bytes,codec,bitrate_kbps,duration_s,artist,title,modified,"
                        "links,other_names\n",
                        0),
              0u);
    // The header plus the pair's 2 and the triple's 3 members gives six lines; the single file is
    // in no group.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << "a header and five members";
    const std::string m3u = readFile(out / "surplus.m3u");
    EXPECT_EQ(m3u.rfind("#EXTM3U\n", 0), 0u);
    EXPECT_EQ(std::count(m3u.begin(), m3u.end(), '/') > 0, true);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, "Export not possible");
    // The refused export must leave no file behind, only the alert.
    EXPECT_FALSE(std::filesystem::exists(out / "list.txt"));
}

// Every group has three members of 4000 + g bytes, so the surplus is 2 × 20,000 = 40,000 files.
// The bytes are 2 × (20,000 × 4000 + 19,999 × 20,000 / 2) = 559,980,000, shown as 560.0 MB.
TEST(DuplicatesView, TwentyThousandGroupsAreOneResetAndStayOnTheModel) {
    LanguageScope english;
    DupScene s({"Music"});
    DuplicatesView& view = s.open();
    std::vector<audio::DupGroup> result;
    for (int g = 0; g < 20'000; ++g) {
        audio::DupGroup group;
        group.id = g + 1;
        for (int m = 0; m < 3; ++m)
            group.members.push_back({0, g * 3 + m, "/music/" + std::to_string(g) + "/" + std::to_string(m) + ".mp3",
                                     static_cast<std::uint64_t>(4000 + g), 1'700'000'000, std::nullopt});
        result.push_back(std::move(group));
    }
    // How long this takes is measured by bench/bench_dup_group_list.cpp.
    QSignalSpy resets(view.groupModel(), &QAbstractItemModel::modelReset);
    // Setting the result directly skips a run, so the test measures only the list's handling of
    // it.
    s.dupes->groups.set(result);
    showChanges();
    EXPECT_EQ(resets.count(), 1);
    view.groupList()->expandAll();
    view.groupList()->scrollToBottom();
    showChanges();

    EXPECT_EQ(resets.count(), 1) << "opening and scrolling keep the model";
    EXPECT_EQ(view.groupModel()->rowCount(), 20'000);
    EXPECT_EQ(text(view.summaryText()->text()), "Groups: 20000 · surplus files: 40000 · surplus size: 560.0 MB");
    // The rows are painted rather than built from widgets, so the viewport keeps only a few
    // children however many rows exist.
    EXPECT_LT(view.groupList()->viewport()->findChildren<QWidget*>().size(), 4) << "no widget per row";
    // The last member is row 2 of group 19,999. After scrollToBottom it must lie inside the
    // viewport.
    const QModelIndex last = view.groupModel()->index(2, 0, view.groupModel()->index(19'999, 0));
    EXPECT_TRUE(view.groupList()->viewport()->rect().intersects(view.groupList()->visualRect(last)));
    EXPECT_EQ(last.parent(), view.groupModel()->index(19'999, 0));
    ASSERT_NE(view.groupModel()->memberAt(last), nullptr);
    EXPECT_EQ(view.groupModel()->memberAt(last)->path, "/music/19999/2.mp3");
    // The group id is g + 1, so the last group built has id 20,000.
    EXPECT_EQ(view.groupModel()->groupAt(last)->id, 20'000);
}

}  // namespace
}  // namespace quorvanta::app::test
