// The clean-up report window over the real JunkModel and junk report, on volumes whose indexes
// hold planted junk: the empty report, two volumes with their total, the state while counting, the
// export through the scripted save chooser, and the pictures.
#include "tests/QuorvantaApp/support/ReportWorld.h"

#include "QuorvantaApp/JunkReport/JunkReportView.h"
#include "QuorvantaApp/Widgets/Spinner.h"
#include "QuorvantaApp/model/reports/JunkModel.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/PostedEvents.h"
#include "tests/support/qt/SaveShot.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

using quorvanta::test::LanguageScope;
using quorvanta::test::readFile;
using quorvanta::test::saveShot;

// The report over a model of its own; the view goes before the model, the model before the world.
struct JunkScene {
    explicit JunkScene(const std::vector<std::string>& drives) : reports(drives) {}
    ~JunkScene() {
        host.reset();
        junk.reset();
    }

    // Shows the window, which starts a count.
    JunkReportView& open(Appearance appearance = Appearance::light) {
        view = new JunkReportView(*junk, *reports.app, reports.dialogs);
        host = std::make_unique<Host>(view, 640, 460, appearance);
        return *view;
    }
    void finishCount() {
        reports.world.main.waitUntil([&] { return !junk->working.get(); });
        showChanges();
    }

    ReportWorld reports;
    std::unique_ptr<JunkModel> junk = std::make_unique<JunkModel>(reports.world.main);
    JunkReportView* view = nullptr;  // owned by the host's window
    std::unique_ptr<Host> host;
};

// The list as lines: a section as its volume name, a row as "kind | files | size".
std::vector<std::string> lines(const QTreeWidget& list) {
    std::vector<std::string> out;
    for (int s = 0; s < list.topLevelItemCount(); ++s) {
        const QTreeWidgetItem* section = list.topLevelItem(s);
        out.push_back(text(section->text(0)));
        for (int r = 0; r < section->childCount(); ++r) {
            const QTreeWidgetItem* row = section->child(r);
            out.push_back(text(row->text(0) + " | " + row->text(1) + " | " + row->text(2)));
        }
    }
    return out;
}

void plantJunk(VolumeState& first, VolumeState& second) {
    plant(first, {{"a/.DS_Store", 6144, 1, FIDX_JUNK | FIDX_HIDDEN, 0, false},
                  {"b/.DS_Store", 2048, 1, FIDX_JUNK | FIDX_HIDDEN, 0, false},
                  {"Thumbs.db", 1500, 1, FIDX_JUNK, 0, false},
                  {"song.mp3", 9000, 1, 0, 0, false}});
    plant(second, {{"stuff/inner.dat", 1200, 1, FIDX_JUNK, 0, false}});
}

TEST(JunkReportView, NoJunkReadsSoAndCannotBeExported) {
    LanguageScope english;
    JunkScene s({"Clean"});
    plant(s.reports.volume(0), {{"song.mp3", 9000, 1, 0, 0, false}});
    JunkReportView& view = s.open();
    EXPECT_TRUE(s.junk->working.get()) << "showing the window counts";
    EXPECT_EQ(text(view.statusText()->text()), "Calculating …");
    EXPECT_TRUE(view.spinner()->isVisible());
    s.finishCount();
    EXPECT_EQ(text(view.statusText()->text()), "No system junk found.");
    EXPECT_FALSE(view.spinner()->isVisible());
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.list()->topLevelItemCount(), 0);
}

TEST(JunkReportView, TwoVolumesShowTheirSectionsInOrderAndTheTotalSumsBoth) {
    LanguageScope english;
    JunkScene s({"Alpha", "Beta"});
    plantJunk(s.reports.volume(0), s.reports.volume(1));
    JunkReportView& view = s.open();
    s.finishCount();
    EXPECT_EQ(lines(*view.list()),
              (std::vector<std::string>{"Alpha", ".DS_Store | 2 files | 8.2 KB", "Thumbs.db | 1 files | 1.5 KB", "Beta",
                                        "Other | 1 files | 1.2 KB"}));
    EXPECT_EQ(text(view.statusText()->text()), "Total: 4 files · 10.9 KB");
    EXPECT_TRUE(view.statusText()->font().bold());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        s.host->window.setPalette(Theme::palette(appearance));
        showChanges();
        saveShot(s.host->window, appearance == Appearance::light ? "junk-report-light" : "junk-report-dark");
    }

    // Counting again: the earlier result and its export stay until the new one arrives.
    s.junk->refresh(s.reports.app->volumes.get());
    showChanges();
    EXPECT_EQ(text(view.statusText()->text()), "Calculating …");
    EXPECT_TRUE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.list()->topLevelItemCount(), 2);
    s.finishCount();
    EXPECT_EQ(text(view.statusText()->text()), "Total: 4 files · 10.9 KB");
}

TEST(JunkReportView, ExportWritesTheListOrShowsTheRefusal) {
    LanguageScope english;
    JunkScene s({"Alpha", "Beta"});
    plantJunk(s.reports.volume(0), s.reports.volume(1));
    JunkReportView& view = s.open();
    s.finishCount();
    quorvanta::test::TempDir out;
    auto& dialogs = s.reports.dialogs;
    dialogs.savePaths = {(out / "junk.csv").string(), std::nullopt, (out / "junk.txt").string()};
    dialogs.answers = {0};
    for (int i = 0; i < 3; ++i) view.exportButton()->click();

    const SaveChoice choice{"Quorvanta-junk-report.csv", "CSV (*.csv)",
                            "The export only writes a list. Quorvanta deletes and moves nothing.", "Export CSV"};
    EXPECT_EQ(dialogs.saveChoices, (std::vector<SaveChoice>{choice, choice, choice}));
    EXPECT_EQ(readFile(out / "junk.csv"),
              "volume,kind,files,size_bytes\n"
              "\"Alpha\",\".DS_Store\",2,8192\n"
              "\"Alpha\",\"Thumbs.db\",1,1500\n"
              "\"Beta\",\"other\",1,1200\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, "Export not possible");
    EXPECT_EQ(dialogs.shown[0].style, Alert::Style::warning);
    EXPECT_FALSE(std::filesystem::exists(out / "junk.txt"));
}

// A stick's Trash folder (".Trash-1000", as a Linux desktop makes it) is listed by the names Linux
// gives such folders, in each language, while the export keeps the kind's key.
TEST(JunkReportView, TrashFoldersAreNamedAsOnLinuxAndExportedUnderTheirKey) {
    const struct {
        const char* language;
        const char* line;
    } cases[] = {
        {"en", "Trash folders (.Trash-UID, .Trashes) | 1 files | 4.1 KB"},
        {"de", "Papierkorb-Ordner (.Trash-UID, .Trashes) | 1 Dateien | 4,1 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageScope language(c.language);
        JunkScene s({"Stick"});
        core::Lang::shared().setChoice(c.language);  // the world starts in English
        plant(s.reports.volume(0), {{".Trash-1000/files/old.txt", 4096, 1, FIDX_JUNK | FIDX_HIDDEN, 0, false}});
        JunkReportView& view = s.open();
        s.finishCount();
        EXPECT_EQ(lines(*view.list()), (std::vector<std::string>{"Stick", c.line}));

        quorvanta::test::TempDir out;
        s.reports.dialogs.savePaths = {(out / "junk.csv").string()};
        view.exportButton()->click();
        EXPECT_EQ(readFile(out / "junk.csv"), "volume,kind,files,size_bytes\n\"Stick\",\".Trashes\",1,4096\n");
    }
}

}  // namespace
}  // namespace quorvanta::app::test
