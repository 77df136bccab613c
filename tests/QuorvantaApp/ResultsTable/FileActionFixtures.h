// The results table over real files, for the rename and Trash flows: a folder "tree" made by the
// test and scanned into the one volume of an application model (no watcher, no maintenance
// tick), the model's search shown in the table, the Trash in the test's own data folder
// (XDG_DATA_HOME), scripted alerts that count beeps, and the DJ libraries of a home folder of the
// test's own, discovered through a cache whose clock the test moves. The table stands alone in its
// window, or inside the search view (InSearchView), as the search panel shows it.
#pragma once

#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/ResultsTable/DJCache.h"
#include "QuorvantaApp/ResultsTable/KeyTable.h"
#include "QuorvantaApp/ResultsTable/PreviewPanel.h"
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/SearchView/SearchView.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/dj/DJLibraries.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/time/Clock.h"
#include "tests/QuorvantaApp/ResultsTable/CellFixtures.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app::test {

namespace fs = std::filesystem;

struct FileTable {
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 300;

    enum class Shell { alone, inSearchView };

    // `files` and `folders` (relative to the tree; a file's folders are made) exist when the tree
    // is scanned; the table shows every entry (browse all), sorted by name. `otherFiles` make a
    // second tree, "other-tree", scanned as a second volume after the first.
    explicit FileTable(const std::vector<std::string>& files, const std::vector<std::string>& folders = {},
                       Appearance appearance = Appearance::light, const std::vector<std::string>& otherFiles = {},
                       Shell shell = Shell::alone) {
        fs::create_directories(tree());
        for (const auto& folder : folders) fs::create_directories(tree() / folder);
        for (const auto& file : files) dir.write("tree/" + file, "contents of " + file + "\n");
        std::vector<std::string> roots{tree().string()};
        if (!otherFiles.empty()) roots.push_back(otherTree().string());
        for (const auto& file : otherFiles) dir.write("other-tree/" + file, "contents of " + file + "\n");
        model = world.make(roots, false);
        for (const auto& scanned : model->volumes.get()) {
            scanned->index()->scan({scanned->root()}, 1, 0);
            scanned->scanning.set(false);
        }
        const TableServices services{desktop, dialogs, preview, &dj};
        if (shell == Shell::alone) {
            results = new ResultsTable(*model, services);
            host.emplace(results, kWidth, kHeight, appearance);
        } else {
            history.emplace(dir / "search-history.json");
            panel = new SearchView(*model, *history, [&](AppModel& shown, QWidget* parent) {
                results = new ResultsTable(shown, services, parent);
                return results;
            });
            host.emplace(panel, kWidth, kHeight, appearance);
        }
        model->setBrowseAll(true);
        model->runSearch(false);
        settle();
        QApplication::setActiveWindow(&host->window);
        (void)QTest::qWaitForWindowActive(&host->window);
    }

    fs::path tree() const { return dir / "tree"; }
    fs::path otherTree() const { return dir / "other-tree"; }
    fs::path home() const { return dir / "home"; }
    fs::path trash() const { return dir / "data" / "Trash"; }
    const std::shared_ptr<VolumeState>& volume() const { return model->volumes.get().front(); }
    ResultsCoordinator& coordinator() const { return results->coordinator(); }
    KeyTable& view() const { return results->table(); }
    QLineEdit* field() const { return coordinator().renameField(); }

    // The searches asked for so far have published and the table shows the newest.
    void settle() {
        world.settle(*model);
        showChanges();
    }
    // Waits for the search that a background refresh (filesChanged) starts, then settles.
    void settleAfter(const std::shared_ptr<const ResultSet>& before) {
        world.main.waitUntil([&] { return model->results.get() != before; });
        settle();
    }

    // Shows the entries named `names` of the volume, in that order, in place of the search's rows
    // (the search leaves out the root and hidden names); the next search replaces them.
    void showEntries(const std::vector<std::string>& names) {
        std::vector<RowKey> rows;
        for (const auto& name : names) rows.push_back(rowKey(0, entryNamed(*volume()->index(), name)));
        coordinator().show(ResultSet::create({volume()}, std::move(rows), 1, {}, false));
        showChanges();
    }

    // The row that shows the entry named `name` (a root's name is its path); -1 when none does.
    int rowOf(const std::string& name) const {
        const ResultSet& set = *coordinator().shown();
        for (std::size_t r = 0; r < set.rows().size(); ++r) {
            const auto& vol = set.vols()[rowPosition(set.rows()[r])];
            if (vol->index()->name(rowEntry(set.rows()[r])) == name) return static_cast<int>(r);
        }
        return -1;
    }
    // The names the table shows, in row order.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        const ResultSet& set = *coordinator().shown();
        for (const RowKey key : set.rows()) names.push_back(set.vols()[rowPosition(key)]->index()->name(rowEntry(key)));
        return names;
    }
    // Selects the rows of the entries named `names` alone.
    void select(const std::vector<std::string>& names) {
        QItemSelection selection;
        for (const auto& name : names) {
            const int row = rowOf(name);
            EXPECT_GE(row, 0) << name << " is shown";
            if (row >= 0) selection.select(coordinator().rows().index(row, 0), coordinator().rows().index(row, 0));
        }
        view().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The names of the selected rows, in row order.
    std::vector<std::string> selectedNames() const {
        std::vector<std::string> names;
        for (const auto& item : coordinator().selectedItems()) names.push_back(item.name);
        return names;
    }
    void press(QWidget& to, int key) { QTest::keyClick(&to, static_cast<Qt::Key>(key)); }
    // F2 on the table with `name` selected alone; the field it opened, if any.
    QLineEdit* startRename(const std::string& name) {
        select({name});
        press(view(), Qt::Key_F2);
        return field();
    }
    // Renames `name` to `typed` with the field and Return.
    void rename(const std::string& name, const std::string& typed) {
        QLineEdit* open = startRename(name);
        ASSERT_NE(open, nullptr) << name;
        open->setText(QString::fromStdString(typed));
        press(*open, Qt::Key_Return);
    }
    // A Traktor collection in the test's home that lists the files `listed` of the tree.
    void writeCollection(const std::vector<std::string>& listed) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NML VERSION=\"19\"><COLLECTION>\n";
        for (const auto& name : listed) {
            const fs::path path = tree() / name;
            std::string folder = "/";
            for (const auto& part : path.parent_path().relative_path()) folder += ":" + part.string() + "/";
            xml += "<ENTRY><LOCATION DIR=\"" + folder + ":\" FILE=\"" + path.filename().string() +
                   "\"></LOCATION></ENTRY>\n";
        }
        xml += "</COLLECTION></NML>\n";
        dir.write("home/Documents/Native Instruments/Traktor 3.11/collection.nml", xml);
    }

    quorvanta::test::TempDir dir;
    quorvanta::test::EnvOverride data{"XDG_DATA_HOME", (dir / "data").string()};
    ModelWorld world;
    std::shared_ptr<AppModel> model;
    RecordingDesktopServices desktop;
    ScriptedDialogs dialogs;
    PreviewPanel preview;
    platform::FakeClock clock;
    int discoveries = 0;
    DJCache dj{[this] {
                   ++discoveries;
                   core::DJLibraries::Places places;
                   places.home = home().string();
                   places.documents = {(home() / "Documents").string()};
                   places.music = {(home() / "Music").string()};
                   return std::shared_ptr<const core::DJLibraries>(core::DJLibraries::discover(places));
               },
               clock};
    std::optional<SearchHistoryModel> history;
    ResultsTable* results = nullptr;
    SearchView* panel = nullptr;  // InSearchView: the view around the table
    std::optional<Host> host;     // last: the window and the table go first
};

}  // namespace quorvanta::app::test
