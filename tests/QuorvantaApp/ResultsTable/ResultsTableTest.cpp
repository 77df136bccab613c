// The results table over an application model fed by hand (ViewWorld.h: settings in memory, the
// manual main queue) and result sets built by hand over small volumes: how it is made, which
// columns it shows, its header menu, the stored order and widths, the user's resizing, the path
// cells after a width change, and the kind style following the settings. Pictures of the table
// are saved for looking at by eye.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/ResultsTable/FileType.h"
#include "QuorvantaApp/ResultsTable/FlatHeader.h"
#include "QuorvantaApp/ResultsTable/KeyTable.h"
#include "QuorvantaApp/ResultsTable/ResultsCoordinator.h"
#include "QuorvantaApp/ResultsTable/ResultsModel.h"
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/model/columns/ColumnDef.h"
#include "QuorvantaApp/model/columns/ColumnLayout.h"
#include "QuorvantaApp/model/columns/ColumnSets.h"
#include "QuorvantaApp/model/columns/HeaderMenu.h"
#include "QuorvantaApp/model/columns/KindStyle.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaCore/audio_table/AudioTable.h"
#include "QuorvantaCore/lang/Tr.h"
#include "tests/QuorvantaApp/ResultsTable/CellFixtures.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using core::test::IndexEntry;
using test::columnOf;
using test::Host;
using test::makeModel;
using test::ModelWorld;
using test::showChanges;
using Texts = std::vector<std::string>;

// Window height shared by every Table and by the layout test's hosts; the sort and picture tests
// pick their own heights.
constexpr int kHeight = 480;

// A volume of `files` files in its root folder, named "<stem> <n>.<ext>", with audio facts from
// `audio` for those it gives some.
std::shared_ptr<VolumeState> drive(const std::string& name, const std::string& root, int files,
                                   const std::string& stem = "track", const std::string& ext = "mp3",
                                   const std::function<std::optional<core::AudioMeta>(int)>& audio = {}) {
    // Entry 0 is the volume's root, with parent FIDX_NONE; the files follow as entries 1..files
    // with parent 0, so the file named with n is entry n + 1.
    std::vector<IndexEntry> entries{{root, FIDX_NONE, 0}};
    // Sizes run 1000, 1001, … so that size order matches the numbering, e.g. "track 2.mp3" is
    // entry 3 with 1002 bytes.
    for (int n = 0; n < files; ++n)
        entries.push_back({stem + " " + std::to_string(n) + "." + ext, 0, 0, 1000u + static_cast<unsigned>(n)});
    auto volume = test::onlineVolume({name, root}, entries);
    // Audio facts are attached only when a callback is given, and only for files whose callback
    // returns a value; the others get no audio row at all.
    if (audio) {
        std::vector<core::AudioTable::Row> rows;
        for (int n = 0; n < files; ++n)
            if (auto meta = audio(n)) rows.push_back({static_cast<std::uint32_t>(n + 1), 0, std::move(*meta)});
        volume->index()->audioAttached()->upsert(std::move(rows));
    }
    return volume;
}

// Every entry but the root of each volume, volume by volume.
std::vector<RowKey> allFiles(const ResultSet::Volumes& vols) {
    // Row keys start at entry 1 to skip each root, e.g. {three files, two files} gives (0,1) (0,2)
    // (0,3) (1,1) (1,2), so row 3 is the second volume's first file.
    std::vector<RowKey> rows;
    for (std::uint32_t v = 0; v < vols.size(); ++v)
        for (std::uint32_t i = 1; i < vols[v]->index()->count(); ++i) rows.push_back(rowKey(v, i));
    return rows;
}

// A table over a model without volumes, in a window; result sets are handed to it directly.
struct Table {
    // Members are built in declaration order: the world, then the model over it, then the table
    // over the model, then the host window holding the table.
    explicit Table(int width = 900, Appearance appearance = Appearance::light)
        : model(makeModel(world, {})), results(new ResultsTable(*model)), host(results, width, kHeight, appearance) {}

    ResultsCoordinator& coordinator() const { return results->coordinator(); }
    KeyTable& view() const { return results->table(); }
    FlatHeader& header() const { return results->header(); }
    ResultsModel& rows() const { return coordinator().rows(); }
    platform::Settings& settings() { return world.settings; }

    void show(const ResultSet::Volumes& vols, std::vector<std::string> terms = {}) {
        // Counts only volumes with more than their root entry, e.g. {Music with 3 files, Empty
        // with 0} gives 1, which the Drive column test relies on.
        std::int64_t hitVolumes = 0;
        for (const auto& v : vols) hitVolumes += v->index()->count() > 1;
        // Every set shown this way asks for resetScroll, so each call starts at the top with no
        // kept selection.
        coordinator().show(ResultSet::create(vols, allFiles(vols), hitVolumes, std::move(terms), true));
        showChanges();
    }
    // Sets the category, and settles the search it starts (which shows the model's own result).
    void category(const std::string& id) {
        // Picks the built-in category by id; if none matches, the filter stays as it was and the
        // assert below fails the test.
        for (const auto& c : Category::defaults())
            if (c.id == id) model->setFilter(c);
        // The filter change starts a search; settling it lets the model publish its own result,
        // which replaces any hand-built set.
        world.settle(*model);
        showChanges();
        ASSERT_EQ(model->filter->id, id);
    }
    // Column visibility is read from the view, not the header menu or the settings.
    bool shows(std::string_view id) const { return !view().isColumnHidden(columnOf(id)); }
    CellContent cell(int row, std::string_view id) const {
        // Cells are compared through kContentRole, the full content the delegate draws, not just
        // the display text.
        return rows().data(rows().index(row, columnOf(id)), ResultsModel::kContentRole).value<CellContent>();
    }

    ModelWorld world;
    std::shared_ptr<AppModel> model;
    ResultsTable* results;
    Host host;
};

// A mouse drag over the header, as the user makes it: press, four moves, release.
void drag(FlatHeader& header, QPoint from, QPoint to) {
    // Events go straight to the header's viewport with sendEvent, so each is handled before the
    // next is built and no window focus or real pointer is needed.
    QWidget* surface = header.viewport();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(surface->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four moves at quarter steps, e.g. from x = 100 to x = 180 they land at 120, 140, 160 and
    // 180; the held-button mask marks them as a drag.
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
    // The release reports the left button as the one let go and no buttons still held.
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    showChanges();
}

// Drags the right edge of a column by `by` points.
void dragEdge(FlatHeader& header, std::string_view id, int by) {
    const int column = columnOf(id);
    // Two points inside the section's right edge, where the header offers its resize handle, at
    // half the header's height.
    const QPoint edge(header.sectionViewportPosition(column) + header.sectionSize(column) - 2, FlatHeader::kHeight / 2);
    drag(header, edge, edge + QPoint(by, 0));
}

// Drags a column by its title onto the first quarter of another's, which puts it in that one's place.
void dragColumn(FlatHeader& header, std::string_view id, std::string_view onto) {
    const auto at = [&](std::string_view of, int quarter) {
        const int column = columnOf(of);
        // Quarter 2 is a section's middle and quarter 1 its first quarter, e.g. a section at x =
        // 300 with width 80 gives 340 and 320.
        return QPoint(header.sectionViewportPosition(column) + header.sectionSize(column) * quarter / 4,
                      FlatHeader::kHeight / 2);
    };
    // Pressing the middle of a title starts a move rather than a resize, and dropping on the first
    // quarter of the target puts the column in its place.
    drag(header, at(id, 2), at(onto, 1));
}

// The ids of all columns left to right, or of the shown ones only.
Texts visualOrder(const FlatHeader& header, bool shownOnly = false) {
    Texts ids;
    for (int visual = 0; visual < header.count(); ++visual) {
        // Visual positions map back to logical columns, which index ColumnDef::all.
        const int column = header.logicalIndex(visual);
        if (!shownOnly || !header.isSectionHidden(column))
            ids.emplace_back(ColumnDef::all[static_cast<std::size_t>(column)].id);
    }
    return ids;
}

TEST(ResultsTableView, IsMadeAsDesigned) {
    Table t;
    t.show({drive("Music", "/media/me/Music", 30)});
    KeyTable& view = t.view();
    // Both the first and the last row are 24 high, so the height holds for every row, not only for
    // the first one drawn.
    EXPECT_EQ(view.rowHeight(0), 24);
    EXPECT_EQ(view.rowHeight(29), 24);
    EXPECT_EQ(view.visualRect(t.rows().index(29, 0)).height(), 24);
    EXPECT_FALSE(view.verticalHeader()->isVisible());
    // With no vertical header sections, the row count does not cost a section per row.
    EXPECT_EQ(view.verticalHeader()->count(), 0) << "no section per row";
    // Nothing of the table's own lies over the rows: only the viewport and the column header.
    for (const QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && child != view.viewport() && child != &t.header()) {
            EXPECT_FALSE(child->geometry().intersects(view.viewport()->geometry())) << child->metaObject()->className();
        }
    }
    // Assistive technology reads it as a table of the rows and columns.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Table);
    ASSERT_NE(accessible->tableInterface(), nullptr);
    EXPECT_EQ(accessible->tableInterface()->rowCount(), 30);
    EXPECT_EQ(t.header().height(), 26);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(t.header().sectionsMovable());
    EXPECT_FALSE(view.showGrid());
    // Name is Fixed while every other column is Interactive; the name column is the one that takes
    // up leftover width.
    EXPECT_EQ(t.header().sectionResizeMode(columnOf("name")), QHeaderView::Fixed) << "not resizable by the user";
    for (const ColumnDef& def : ColumnDef::all) {
        if (def.id != "name") {
            EXPECT_EQ(t.header().sectionResizeMode(columnOf(def.id)), QHeaderView::Interactive) << def.id;
        }
    }
    EXPECT_EQ(t.header().minimumSectionSize(), 40);
    EXPECT_EQ(t.header().maximumSectionSize(), 4000);
    EXPECT_EQ(t.rows().columnCount(), 24);
    EXPECT_EQ(t.rows().rowCount(), 30);
    // The default columns of "all", without Drive (one volume), filling the width exactly.
    Texts shown;
    int width = 0;
    // The widths of the shown columns, summed in visual order, must fill the viewport exactly: no
    // gap and no horizontal overflow.
    for (const auto& id : visualOrder(t.header()))
        if (t.shows(id)) {
            shown.push_back(id);
            width += t.header().sectionSize(columnOf(id));
        }
    EXPECT_EQ(shown, (Texts{"name", "size", "date", "kind", "path"}));
    EXPECT_EQ(width, view.viewport()->width());
    // Path keeps its default width of 240 at a window width of 900.
    EXPECT_EQ(t.header().sectionSize(columnOf("path")), 240);
}

TEST(ResultsTableColumns, DriveShowsOnlyWithHitsFromTwoVolumes) {
    Table t;
    const auto music = drive("Music", "/media/me/Music", 3);
    const auto backup = drive("Backup", "/media/me/Backup", 2, "copy");
    // The "all" set lists Drive, so hiding it below is the table's own rule about hit volumes, not
    // the user's choice.
    ASSERT_TRUE(ColumnSets::visible("all", t.settings()).contains("drive")) << "the set lists Drive";
    t.show({music});
    EXPECT_FALSE(t.shows("drive")) << "hits from one volume";
    // The empty volume has no rows, so the set reports one volume with hits and Drive stays
    // hidden.
    t.show({music, drive("Empty", "/media/me/Empty", 0)});
    EXPECT_FALSE(t.shows("drive")) << "two volumes searched, hits from one";
    t.show({music, backup});
    EXPECT_TRUE(t.shows("drive")) << "hits from two volumes";
    // Row 3 is Backup's first file, after Music's three rows 0..2, so its Drive cell names Backup.
    EXPECT_EQ(t.cell(3, "drive").text, "Backup");
    EXPECT_EQ(t.cell(3, "drive").iconKey, "externaldrive");
}

TEST(ResultsTableColumns, AudioTagColumnsEmptyInTheFirst2000RowsAreHidden) {
    struct Case {
        // genreAt is the file number n, which is also the row, so n = 1499 is the 1500th row.
        const char* what;
        std::optional<int> genreAt;  // the one row with a genre
        bool ticked;                 // Genre in the user's set for "audio"
        bool shown;
    };
    const Case cases[] = {
        {"no row has a genre", std::nullopt, true, false},
        {"row 1500 has one", 1499, true, true},
        {"row 2000, the last looked at, has one", 1999, true, true},
        {"only row 2001 has one", 2000, true, false},
        {"a genre, but the user did not tick Genre", 0, false, false},
    };
    // Each case builds its own table so no column state carries over from the previous one.
    for (const auto& c : cases) {
        Table t;
        t.category("audio");
        Texts ids = {"name", "artist", "title", "genre", "size", "path"};
        // Index 3 is "genre"; dropping it stores a set without Genre for the unticked case.
        if (!c.ticked) ids.erase(ids.begin() + 3);
        ColumnSets::set(ColumnSet(ids.begin(), ids.end()), "audio", t.settings());
        // 2100 files, each with an artist, so Artist has values in every row looked at and stays
        // shown in every case.
        t.show({drive("Music", "/media/me/Music", 2100, "track", "mp3", [&](int n) {
            core::AudioMeta meta;
            meta.artist = "Artist " + std::to_string(n);
            if (c.genreAt == n) meta.genre = "House";
            return std::optional(meta);
        })});
        EXPECT_EQ(t.shows("genre"), c.shown) << c.what;
        EXPECT_TRUE(t.shows("artist")) << c.what;
        // Title is ticked in every case, yet no row has a title, so the emptiness rule hides it.
        EXPECT_FALSE(t.shows("title")) << c.what << ": ticked, but no row has a title";
        // Genre counts as empty exactly when no row among rows 0..1999 has one; in the unticked
        // case row 0 has a genre, so it is not empty, and it is hidden only because the set leaves
        // it out.
        EXPECT_EQ(t.coordinator().emptyColumns().contains("genre"), !c.genreAt || *c.genreAt >= 2000) << c.what;
    }
}

TEST(ResultsTableHeaderMenu, ListsTheColumnsAndTicksThemForTheCategory) {
    Table t;
    t.category("docs");
    t.show({drive("Docs", "/media/me/Docs", 4, "report", "pdf")});
    // Kind is not in the docs category's set, so it starts hidden and the menu should show it
    // unticked.
    ASSERT_FALSE(t.shows("kind"));
    std::unique_ptr<QMenu> menu(t.coordinator().headerMenu(nullptr));
    // The expected entries come from the same headerMenu function the coordinator's menu is
    // checked against, one action per entry.
    const auto entries = headerMenu(ColumnSets::visible("docs", t.settings()));
    const auto actions = menu->actions();
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), entries.size());
    QAction* kind = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HeaderMenuEntry& entry = entries[i];
        const QAction& action = *actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(action.isSeparator(), entry.kind == HeaderMenuEntry::Kind::separator) << i;
        if (entry.kind == HeaderMenuEntry::Kind::separator) continue;
        EXPECT_EQ(action.text().toStdString(), core::tr(entry.title)) << i;
        // Only plain items are enabled and checkable; headings and other entry kinds appear
        // disabled.
        EXPECT_EQ(action.isEnabled(), entry.kind == HeaderMenuEntry::Kind::item) << entry.title;
        EXPECT_EQ(action.isCheckable(), entry.kind == HeaderMenuEntry::Kind::item) << entry.title;
        EXPECT_EQ(action.isChecked(), entry.checked) << entry.title;
        if (entry.id == "kind") kind = actions[static_cast<qsizetype>(i)];
    }
    // The first action is a heading, so the menu opens on a group title rather than a column.
    EXPECT_EQ(actions.front()->text().toStdString(), "Audio tags");
    ASSERT_NE(kind, nullptr);

    // Triggering the action is what a click on it does; the change is shown after the queued
    // updates run.
    kind->trigger();
    showChanges();
    // The stored set keeps the columns in catalogue order, so Kind lands between Date and Drive
    // rather than at the end.
    EXPECT_EQ(t.settings().data("columnSets"), R"({"docs":["name","pages","size","date","kind","drive","path"]})")
        << "catalogue order, not the order of ticking";
    EXPECT_TRUE(t.shows("kind")) << "the column appears";
    EXPECT_EQ(t.cell(0, "kind").text, "PDF");
    std::unique_ptr<QMenu> again(t.coordinator().headerMenu(nullptr));
    for (QAction* action : again->actions()) {
        // Each action's data holds its column id; the menu is made afresh, so its ticks read the
        // stored set.
        if (action->data().toString() == "kind") {
            EXPECT_TRUE(action->isChecked()) << "built anew when it opens";
        }
    }
}

TEST(ResultsTableLayout, OrderAndPreferredWidthsComeBackNeverTheFittedOnes) {
    ModelWorld world;
    // One model and settings store serve both tables, so the second table reads the layout the
    // first one stored.
    const auto model = makeModel(world, {});
    {
        auto* results = new ResultsTable(*model);
        Host host(results, 1200, kHeight);
        FlatHeader& header = results->header();
        // Path's default 240 plus the 60-point drag gives 300.
        dragEdge(header, "path", 60);
        EXPECT_EQ(header.sectionSize(columnOf("path")), 300) << "the user's width";
        dragColumn(header, "path", "size");
        EXPECT_EQ(visualOrder(header, true), (Texts{"name", "path", "size", "date", "kind"}));
        // Size's default 78 plus 20 gives 98; only dragged columns get a stored width.
        dragEdge(header, "size", 20);
        const Texts order = visualOrder(header);
        ASSERT_TRUE(world.settings.data(ColumnLayout::key));
        EXPECT_EQ(ColumnLayout::load(world.settings).order, order);
        // Only the two resized columns have stored widths; the others fall back to their defaults.
        EXPECT_EQ(ColumnLayout::load(world.settings).widths, (ColumnWidths{{"path", 300}, {"size", 98}}));

        // A narrow window shrinks Path; moving a column then stores the layout again.
        host.resize(520);
        ASSERT_LT(header.sectionSize(columnOf("path")), 300);
        ASSERT_EQ(results->coordinator().preferredWidths().at("path"), 300);
        dragColumn(header, "kind", "date");
        ASSERT_NE(visualOrder(header), order) << "the move was made";
        // Moving a column stores the layout again, and the stored Path width is still the
        // preferred 300, not the shrunk one.
        EXPECT_EQ(ColumnLayout::load(world.settings).widths, (ColumnWidths{{"path", 300}, {"size", 98}}))
            << "the fitted width of Path is not stored";
    }
    // A new table over the same model restores the stored order and, in a wide window, the
    // preferred widths.
    const Texts stored = ColumnLayout::load(world.settings).order;
    auto* results = new ResultsTable(*model);
    Host host(results, 1200, kHeight);
    FlatHeader& header = results->header();
    EXPECT_EQ(visualOrder(header), stored);
    EXPECT_EQ(header.sectionSize(columnOf("path")), 300) << "the preferred width in a wide window";
    EXPECT_EQ(header.sectionSize(columnOf("size")), 98);
    EXPECT_EQ(results->coordinator().preferredWidths().at("date"), 76) << "a column the user never sized: its default";
}

TEST(ResultsTableLayout, UserResizingBecomesThePreferenceButNotForTheNameColumn) {
    Table t(900);
    t.show({drive("Music", "/media/me/Music", 40)});
    FlatHeader& header = t.header();
    // Name's width is taken after the rows are shown, at a window width of 900.
    const int name = header.sectionSize(columnOf("name"));
    const ColumnWidths before = t.coordinator().preferredWidths();
    // Name's resize mode is Fixed, so dragging its edge neither changes its width nor records a
    // preference.
    dragEdge(header, "name", 80);
    EXPECT_EQ(header.sectionSize(columnOf("name")), name) << "the name column cannot be dragged wider";
    EXPECT_EQ(t.coordinator().preferredWidths(), before);
    EXPECT_FALSE(t.settings().data(ColumnLayout::key)) << "nothing to store";

    // Kind's default width is 110, so a 40-point drag to the left gives 70, and Name grows by the
    // same 40 to keep the row filled.
    dragEdge(header, "kind", -40);
    EXPECT_EQ(t.coordinator().preferredWidths().at("kind"), 70);
    EXPECT_EQ(header.sectionSize(columnOf("kind")), 70);
    EXPECT_EQ(header.sectionSize(columnOf("name")), name + 40) << "the name column takes the slack";
    // Date's default 76 minus 60 would be 16; the preference is clamped to the 40 minimum.
    dragEdge(header, "date", -60);
    EXPECT_EQ(t.coordinator().preferredWidths().at("date"), 40) << "no column is dragged narrower than 40";
    // On screen Date stays at its title's advance in the header font plus 30, which is wider than
    // 40 here.
    const QFontMetricsF titles(FlatHeader::titleFont(true));
    EXPECT_EQ(header.sectionSize(columnOf("date")), std::ceil(titles.horizontalAdvance("Modified")) + 30)
        << "but it keeps room for its title";

    // A double click on a column's edge does not size it to its contents.
    const QPoint edge(header.sectionViewportPosition(columnOf("size")) + header.sectionSize(columnOf("size")) - 2, 10);
    // A double click on Size's edge would size it to its contents in a default header; here it
    // stays at its default 78.
    QTest::mouseDClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(header.sectionSize(columnOf("size")), 78);
}

TEST(ResultsTableCells, PathTooltipIsTheFullFolder) {
    Table t(700);
    const auto deep =
        test::onlineVolume({"Music", "/media/me/Music"}, {{"/media/me/Music", FIDX_NONE, 0},
                                                          {"Albums", 0, FIDX_FOLDER},
                                                          {"A rather long artist name", 1, FIDX_FOLDER},
                                                          {"An even longer album title here", 2, FIDX_FOLDER},
                                                          {"song.mp3", 3}});
    t.show({deep});
    const CellContent path = t.cell(3, "path");
    EXPECT_EQ(path.tooltip, "/media/me/Music/Albums/A rather long artist name/An even longer album title here");
    EXPECT_EQ(t.rows().data(t.rows().index(3, columnOf("path")), Qt::ToolTipRole).toString().toStdString(),
              path.tooltip);
    // rfind from position 0 tests for a prefix: the shown folder text begins with "…/" at a width
    // of 700, while the tooltip holds the whole folder.
    EXPECT_EQ(path.text.rfind("…/", 0), 0u) << "the shown folder is cut at its head: " << path.text;
}

TEST(ResultsTableCells, AWidthChangeRereadsOnlyThePathCellsInView) {
    Table t(900);
    t.show({drive("Music", "/media/me/Music", 300)});
    // Scrolls to row 100 so the rows in view are far from both ends of the 300 rows.
    t.view().verticalScrollBar()->setValue(100 * KeyTable::kRowHeight);
    showChanges();
    // rowsInView gives the first and last row on screen; every change after the resize must fall
    // inside it.
    const auto inView = t.view().rowsInView();
    ASSERT_TRUE(inView);
    struct Change {
        int top, left, bottom, right;
    };
    std::vector<Change> changes;
    // Records each dataChanged range; a resize should emit only ranges limited to the Path column
    // and the rows in view.
    QObject::connect(&t.rows(), &QAbstractItemModel::dataChanged, &t.rows(),
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         changes.push_back({from.row(), from.column(), to.row(), to.column()});
                     });
    t.host.resize(700);
    ASSERT_FALSE(changes.empty());
    for (const Change& c : changes) {
        EXPECT_EQ(c.left, columnOf("path"));
        EXPECT_EQ(c.right, columnOf("path"));
        EXPECT_GE(c.top, inView->first);
        EXPECT_LE(c.bottom, inView->second);
    }
    // Fewer than 30 rows in view confirms that the checked ranges cover a window's worth of rows,
    // not all 300.
    EXPECT_LT(inView->second - inView->first, 30) << "a window's worth of rows, not 300";
}

TEST(ResultsTableKindStyle, FollowsTheSettingsWithoutAReset) {
    for (const bool overlay : {false, true}) {
        Table t;
        // The overlay value "badge" takes priority over the stored text set later, so this pass
        // expects no change at all.
        if (overlay) t.settings().setOverlay(kindStyleKey, std::string("badge"));
        t.show({drive("Music", "/media/me/Music", 300)});
        // A selection at row 150 and a scroll of 120 rows are the state that a model reset would
        // lose.
        t.view().selectRow(150);
        t.view().verticalScrollBar()->setValue(120 * KeyTable::kRowHeight);
        showChanges();
        const int scroll = t.view().verticalScrollBar()->value();
        int resets = 0;
        std::vector<std::pair<QModelIndex, QModelIndex>> changes;
        QObject::connect(&t.rows(), &QAbstractItemModel::modelReset, &t.rows(), [&] { ++resets; });
        QObject::connect(&t.rows(), &QAbstractItemModel::dataChanged, &t.rows(),
                         [&](const QModelIndex& from, const QModelIndex& to) { changes.emplace_back(from, to); });
        ASSERT_EQ(t.cell(150, "kind").text, "MP3");
        ASSERT_TRUE(t.cell(150, "kind").badge);

        t.settings().setText(kindStyleKey, "description");
        // The settings change reaches the table through the main queue, so nothing changes until
        // it is drained.
        EXPECT_TRUE(changes.empty()) << "not before the main queue's turn";
        t.world.main.drain();
        showChanges();
        if (overlay) {
            EXPECT_TRUE(changes.empty()) << "the overlay's badge style stays";
            EXPECT_EQ(t.cell(150, "kind").text, "MP3");
            continue;
        }
        // One dataChanged spanning rows 0..299 of the Kind column rereads every Kind cell without
        // a reset.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].first, t.rows().index(0, columnOf("kind")));
        EXPECT_EQ(changes[0].second, t.rows().index(299, columnOf("kind")));
        // The description comes from the mp3 file type; value_or("?") only keeps the comparison
        // defined if it has none.
        EXPECT_EQ(t.cell(150, "kind").text, fileTypeOf("mp3").description.value_or("?"));
        EXPECT_FALSE(t.cell(150, "kind").badge);
        EXPECT_EQ(resets, 0);
        // No reset happened, so the scroll offset and the single selected row 150 stay exactly as
        // they were.
        EXPECT_EQ(t.view().verticalScrollBar()->value(), scroll);
        const auto selected = t.view().selectionModel()->selection();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].top(), 150);
        EXPECT_EQ(selected[0].bottom(), 150);

        // Removing the key falls back to the default badge style.
        t.settings().remove(kindStyleKey);
        t.world.main.drain();
        EXPECT_EQ(t.cell(150, "kind").text, "MP3") << "back to badges";
    }
}

// The pictures: an audio result in badge style with a highlighted term and the sort chevron on
// Size, and a mixed result in description style with a selected row and an offline row, each in
// both appearances, in English and German.
// Every built-in category under every sort key and direction, each reached from All as the user
// does (so that its search narrows All's): the rows come in the key's order and the key's column
// shows the indicator, also where the category's own columns leave it out (Audio has no Modified
// column, no category a Created one); sorting by Name again hides such a column.
TEST(ResultsTableSort, EveryCategoryShowsItsRowsInTheSortOrderUnderAVisibleIndicator) {
    using core::SortKey;
    ModelWorld world;
    // A model with one online volume, Disk, so every result row is on volume 0 of the shown set.
    const auto model = makeModel(world, {{"Disk", "/media/me/Disk"}});
    // Every name holds an "e"; sizes and dates run in orders of their own.
    test::fill(*model->volumes.get()[0], {{"Zebra tune.mp3", 0, 0, 300, 1'600'000'000},
                                          {"apple remix.flac", 0, 0, 9'000, 1'500'000'000},
                                          {"Echo.m4a", 0, 0, 20, 1'700'000'000},
                                          {"beach.mkv", 0, 0, 7'000, 1'400'000'000},
                                          {"eve.mp4", 0, 0, 50, 1'650'000'000},
                                          {"seed.png", 0, 0, 800, 1'300'000'000},
                                          {"Green.jpg", 0, 0, 10, 1'750'000'000},
                                          {"letter.pdf", 0, 0, 4'000, 1'200'000'000},
                                          {"essay.txt", 0, 0, 2, 1'800'000'000},
                                          {"release.zip", 0, 0, 60'000, 1'100'000'000},
                                          {"backup e.tar", 0, 0, 600, 1'850'000'000},
                                          {"Sheets", 0, FIDX_FOLDER, 0, 1'000'000'000},
                                          {"events", 0, FIDX_FOLDER, 0, 1'900'000'000}});
    auto* results = new ResultsTable(*model);
    Host host(results, 1200, 420);
    const FlatHeader& header = results->header();
    // The query "e" matches every name, so each category's rows come only from its own filter.
    model->setQuery("e");

    // Categories checked: All, Folders, then every built-in default.
    std::vector<Category> categories{Category::all(), Category::folders()};
    categories.insert(categories.end(), Category::defaults().begin(), Category::defaults().end());
    // What a row sorts by under a key (all entries lie in the root, so the path order is the
    // name order).
    const auto sortValue = [](const core::VolumeIndex& index, std::uint32_t e, SortKey key) -> std::string {
        // Numbers are zero-padded to 20 digits so string order equals numeric order, e.g. 300
        // gives "…0300", which sorts before "…9000".
        char digits[24];
        switch (key) {
            case SortKey::size:
                std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(index.size(e)));
                return digits;
            case SortKey::date:
                std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(index.mtime(e)));
                return digits;
            case SortKey::created:
                std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(index.ctime(e)));
                return digits;
            case SortKey::name:
            case SortKey::path:
                break;
        }
        // Name and path share the folded name, since every entry lies in the root.
        return core::VolumeIndex::fold(index.name(e));
    };
    for (const SortKey key : {SortKey::name, SortKey::path, SortKey::size, SortKey::date, SortKey::created}) {
        for (const bool desc : {false, true}) {
            for (const Category& category : categories) {
                SCOPED_TRACE(category.id + " by " + std::string(core::rawValue(key)) + (desc ? " descending" : ""));
                // Going through All first, then the category, makes the category's search narrow
                // All's result, as the user's path does.
                model->setFilter(Category::all());
                model->setSort(key, desc);
                world.settle(*model);
                model->setFilter(category);
                world.settle(*model);
                showChanges();
                const int column = header.sortIndicatorSection();
                ASSERT_GE(column, 0) << "no indicator";
                // The indicator must sit on the column whose sort key is the key in use.
                EXPECT_EQ(ColumnDef::all[static_cast<std::size_t>(column)].sort, key);
                EXPECT_EQ(header.sortIndicatorOrder(), desc ? Qt::DescendingOrder : Qt::AscendingOrder);
                EXPECT_FALSE(results->table().isColumnHidden(column)) << "the indicator's column is hidden";
                const ResultSet& shown = *results->coordinator().shown();
                // Pointer identity: the table shows the model's published result, not an earlier
                // set.
                ASSERT_EQ(&shown, model->results.get().get()) << "the table shows the model's result";
                // At least two rows are needed for the pairwise order check to test anything.
                ASSERT_GE(shown.rows().size(), 2u);
                const core::VolumeIndex& index = *shown.vols()[0]->index();
                // Adjacent rows are compared with <= or >=, so ties between equal values are
                // allowed.
                for (std::size_t r = 1; r < shown.rows().size(); ++r) {
                    const std::string before = sortValue(index, rowEntry(shown.rows()[r - 1]), key);
                    const std::string after = sortValue(index, rowEntry(shown.rows()[r]), key);
                    EXPECT_TRUE(desc ? before >= after : before <= after)
                        << "rows " << r - 1 << " and " << r << ": " << index.name(rowEntry(shown.rows()[r - 1])) << ", "
                        << index.name(rowEntry(shown.rows()[r]));
                }
            }
        }
    }
    // Back to Name, a key every category shows, so a Created column shown only for sorting goes
    // away.
    model->setSort(SortKey::name, false);
    world.settle(*model);
    showChanges();
    EXPECT_TRUE(results->table().isColumnHidden(columnOf("created"))) << "shown only while the rows sort by it";

    // The picture of the Audio category sorted by a column its own set leaves out.
    for (const Category& category : Category::defaults())
        if (category.id == "audio") model->setFilter(category);
    model->setSort(SortKey::date, true);
    world.settle(*model);
    showChanges();
    quorvanta::test::saveShot(host.window, "results-audio-by-date");
}

TEST(ResultsTablePictures, AudioAndMixedResults) {
    // The volume starts empty; the appended folder becomes entry 1 and the five files entries
    // 2..6, which the audio rows below use as keys.
    const auto audio = drive("Music SSD", "/media/alex/Music SSD", 0);
    core::test::appendEntries(*audio->index(), {{"Sets", 0, FIDX_FOLDER},
                                                {"Night Drive (Remix).flac", 1, 0, 48'000'000},
                                                {"Summer Remix.mp3", 1, 0, 9'100'000},
                                                {"Remix Ideas – Late Session 04.wav", 1, 0, 70'000'000},
                                                {"Deep Remix Edit.aiff", 1, 0, 61'000'000},
                                                {"Bootleg (REMIX).mp3", 1, 0, 8'400'000}});
    const auto metaOf = [](const char* artist, const char* title, int bpm10, std::uint32_t ms, int kbps) {
        core::AudioMeta meta;
        meta.artist = artist;
        meta.title = title;
        meta.bpm10 = bpm10;
        meta.durationMs = ms;
        meta.bitrateKbps = static_cast<std::uint16_t>(kbps);
        return meta;
    };
    // Late Session gets an empty artist and a zero first number, so the picture includes cells
    // with no value.
    audio->index()->audioAttached()->upsert({
        {2, 0, metaOf("Kaleida", "Night Drive (Remix)", 1240, 412'000, 1021)},
        {3, 0, metaOf("Solenne", "Summer", 1225, 221'000, 320)},
        {4, 0, metaOf("", "Late Session", 0, 1'932'000, 1411)},
        {5, 0, metaOf("Mira Vale", "Deep", 1200, 380'500, 1411)},
        {6, 0, metaOf("Anon", "Bootleg", 1280, 198'000, 256)},
    });
    const auto internal = test::onlineVolume({"Computer", "/", true, "/home/alex"},
                                             {{"/", FIDX_NONE, 0},
                                              {"home", 0, FIDX_FOLDER, 0, 1'690'000'000},
                                              {"alex", 1, FIDX_FOLDER, 0, 1'700'000'000},
                                              {"Documents", 2, FIDX_FOLDER, 0, 1'709'000'000},
                                              {"Invoices", 3, FIDX_FOLDER, 0, 1'709'700'000},
                                              {"Invoice 2024-03.pdf", 4, 0, 182'000, 1'709'767'800},
                                              {"holiday.jpg", 3, 0, 3'400'000, 1'692'000'000},
                                              {"Makefile", 3, 0, 2'100, 1'650'000'000},
                                              {"notes.md", 3, 0, 900, 1'711'000'000}});
    const auto offline = test::offlineVolume(
        "Backup 2019", "/media/alex/Backup 2019",
        core::test::buildIndex({{"/media/alex/Backup 2019", FIDX_NONE, 0}, {"old remix.wav", 0, 0, 70'000'000}}));
    // The offline volume must really report offline, or its row would draw as an ordinary one.
    ASSERT_TRUE(offline->offline.get());

    for (const char* language : {"en", "de"}) {
        quorvanta::test::LanguageScope scope(language);
        // The default locale is saved here and restored after both appearances, so later tests see
        // the locale they started with.
        const QLocale localeBefore;
        QLocale::setDefault(QLocale(language));  // the type descriptions' language
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            const std::string suffix =
                std::string("-") + (appearance == Appearance::light ? "light" : "dark") + "-" + language;
            {
                ModelWorld world;
                // Set after the world is made, since the world starts in English.
                core::Lang::shared().setChoice(language);  // the model's world starts in English
                const auto model = makeModel(world, {});
                // Sorting by size descending before the table exists makes its indicator start on
                // Size.
                model->setSort(core::SortKey::size, true);
                world.settle(*model);
                Texts ids = {"name", "artist", "title", "bpm", "duration", "bitrate", "size", "kind", "path"};
                ColumnSets::set(ColumnSet(ids.begin(), ids.end()), "all", world.settings);
                auto* results = new ResultsTable(*model);
                Host host(results, 1000, 220, appearance);
                // The term "remix" is passed with the set, so matching text in the names is
                // highlighted.
                results->coordinator().show(ResultSet::create({audio}, allFiles({audio}), 1, {"remix"}, true));
                showChanges();
                EXPECT_EQ(results->header().sortIndicatorSection(), columnOf("size"));
                quorvanta::test::saveShot(host.window, "results-audio" + suffix);
            }
            {
                ModelWorld world;
                core::Lang::shared().setChoice(language);
                const auto model = makeModel(world, {});
                world.settings.setText(kindStyleKey, "description");
                auto* results = new ResultsTable(*model);
                Host host(results, 1000, 300, appearance);
                // Rows: internal entries 1..8, then the audio volume's entries 2 and 3, then the
                // offline file; row 4 is the invoice PDF.
                std::vector<RowKey> rows;
                for (std::uint32_t i = 1; i < internal->index()->count(); ++i) rows.push_back(rowKey(0, i));
                rows.push_back(rowKey(1, 2));
                rows.push_back(rowKey(1, 3));
                rows.push_back(rowKey(2, 1));
                // Three volumes with hits, so Drive shows, and the offline row lets the picture
                // show it greyed.
                results->coordinator().show(ResultSet::create({internal, audio, offline}, rows, 3, {}, true));
                // An active window and a focused table make the selected row draw in its active
                // colours.
                QApplication::setActiveWindow(&host.window);
                EXPECT_TRUE(QTest::qWaitForWindowActive(&host.window));
                results->table().setFocus();
                results->table().selectRow(4);
                showChanges();
                EXPECT_FALSE(results->table().isColumnHidden(columnOf("drive")));
                const auto& cells = results->coordinator().rows();
                // Under the description style the selected row's Kind cell is text, not a badge.
                EXPECT_FALSE(cells.data(cells.index(4, columnOf("kind")), ResultsModel::kContentRole)
                                 .value<CellContent>()
                                 .badge);
                quorvanta::test::saveShot(host.window, "results-mixed" + suffix);
            }
        }
        QLocale::setDefault(localeBefore);
    }
}

}  // namespace
}  // namespace quorvanta::app
