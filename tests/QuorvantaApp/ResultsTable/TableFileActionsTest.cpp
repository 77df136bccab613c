// Renaming in the name cell and moving to the Trash from the results table, over real files: the
// keys that start and end a rename, the text it selects first, names left alone, refusals and
// failures as the user reads them, the confirmation and its "Don’t ask again", the DJ-library
// warning and its one-minute cache, what is selected and refreshed afterwards, and a scan root,
// which neither action may take away. The failure report's text on its own.
#include "tests/QuorvantaApp/ResultsTable/FileActionFixtures.h"

#include "QuorvantaApp/ResultsTable/FailureReport.h"
#include "QuorvantaCore/lang/Tr.h"
#include "tests/QuorvantaApp/ResultsTable/CellFixtures.h"
#include "tests/support/qt/SaveShot.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using test::FileTable;
using test::fs::exists;
using Strings = std::vector<std::string>;

// Tail of the refusal line for a protected folder. The tests put the quoted last component of the
// scan root, “tree”, in front of it, and the report line then puts the item's full path before
// that.
const std::string kProtectedTail =
    " is a protected folder (drive, user, application or system folder) and is never changed by Quorvanta.";

// The inode and the status-change time of a path: what any rename or rewrite changes.
std::pair<ino_t, std::int64_t> identity(const test::fs::path& path) {
    // lstat reads the link itself and does not follow it. On failure the result is {0, 0}, so two
    // paths that both fail to stat compare equal.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    // The seconds are widened to 64 bits before the multiply, so the product does not overflow. A
    // change time of 2 s and 5 ns gives 2'000'000'005.
    return {st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The fixture fills each file with "contents of " plus its path relative to the tree and a
// newline. Reading a file therefore shows which original file now sits at a path.
std::string contents(const test::fs::path& path) { return quorvanta::test::readFile(path); }

// Names whose stems are not ASCII: accented letters of two UTF-8 bytes each, and a character
// outside the Basic Multilingual Plane, two UTF-16 units and four UTF-8 bytes.
const std::string kAccentedStem = "\u00dcn\u00efc\u00f8d\u00e9 r\u00e9sum\u00e9";
// Selecting the stem of this name takes 14 UTF-16 units: seven letters, a blank and six letters.
// Each letter is one unit, though several of them are two UTF-8 bytes.
const std::string kAccentedName = kAccentedStem + ".pdf";
// The first character is a surrogate pair, so the stem is 2 + 6 = 8 UTF-16 units but 10 UTF-8
// bytes.
const std::string kClefStem = "\U0001D11E Suite";
const std::string kClefName = kClefStem + ".flac";

// Clicks the middle of the name cell of `row`.
void clickRow(FileTable& t, int row) {
    // The column lookup returns an optional and is dereferenced, so the name column must exist.
    // The click goes to the viewport, where an item view receives its mouse events.
    const QRect cell = t.view().visualRect(t.coordinator().rows().index(row, *ResultsModel::column("name")));
    QTest::mouseClick(t.view().viewport(), Qt::LeftButton, {}, cell.center());
}

// Each case below builds its own FileTable from its files and folders, so no dialog answer,
// selection or field carries over from one case to the next.
TEST(TableRename, EdgeCasesOfThePart) {
    struct Case {
        const char* what;
        Strings files;
        Strings folders;
        std::function<void(FileTable&)> run;
    };
    const std::vector<Case> cases{
        {"F2 with two rows selected beeps",
         {"a.txt", "b.txt"},
         {},
         [](FileTable& t) {
             t.select({"a.txt", "b.txt"});
             t.press(t.view(), Qt::Key_F2);
             // The refusal is only a beep: no field opens and no alert is shown.
             EXPECT_EQ(t.dialogs.beeps, 1);
             EXPECT_EQ(t.field(), nullptr);
             EXPECT_TRUE(t.dialogs.shown.empty());
         }},
        {"F2 with the name column hidden beeps",
         {"a.txt"},
         {},
         [](FileTable& t) {
             // With the name column hidden there is no cell to edit, so startRename gives nullptr
             // and the action beeps instead.
             t.view().setColumnHidden(*ResultsModel::column("name"), true);
             EXPECT_EQ(t.startRename("a.txt"), nullptr);
             EXPECT_EQ(t.dialogs.beeps, 1);
         }},
        {"F2 and Delete on an offline row show the offline alert",
         {"a.txt"},
         {},
         [](FileTable& t) {
             // A volume that is not connected, with a catalog index holding one entry, shown next
             // to the live volume.
             const auto catalog =
                 test::offlineVolume("Old", "/media/me/Old",
                                     core::test::buildIndex({{"/media/me/Old", FIDX_NONE}, {"gone.mp3", 0, 0, 2500}}));
             // Each row key pairs a place in the volume list with an entry found in that volume's
             // index: a.txt on the live volume and gone.mp3 in the catalog.
             t.coordinator().show(ResultSet::create({t.volume(), catalog},
                                                    {rowKey(0, test::entryNamed(*t.volume()->index(), "a.txt")),
                                                     rowKey(1, test::entryNamed(*catalog->index(), "gone.mp3"))},
                                                    2, {}, false));
             t.select({"a.txt", "gone.mp3"});
             // One answer per alert. F2 and Delete each show the offline alert once. Because an
             // offline row is selected, even the online a.txt is neither renamed nor trashed.
             t.dialogs.answers = {0, 0};
             t.press(t.view(), Qt::Key_F2);
             t.press(t.view(), Qt::Key_Delete);
             ASSERT_EQ(t.dialogs.shown.size(), 2u);
             EXPECT_EQ(t.dialogs.shown[0].message, "“Old” is not connected");
             EXPECT_EQ(t.dialogs.shown[1].message, "“Old” is not connected");
             EXPECT_EQ(t.field(), nullptr);
             EXPECT_EQ(t.dialogs.beeps, 0);
             EXPECT_TRUE(exists(t.tree() / "a.txt"));
         }},
        {"the first selection: the stem, a folder whole, a hidden name whole, counted in UTF-16 units",
         {"report.pdf", "archive.tar.gz", ".profile", "noext", kAccentedName, kClefName},
         {"Projects.app"},
         [](FileTable& t) {
             struct Selection {
                 std::string name;
                 std::string selected;
                 int units;  // UTF-16 units of `selected`
             };
             // Only the last extension is left out, so "archive.tar.gz" selects "archive.tar". A
             // folder is taken whole even when it has a dot. A leading dot is not an extension, so
             // ".profile" is whole. The unit counts are the UTF-16 lengths worked out beside the
             // names above.
             const std::vector<Selection> expected{{"report.pdf", "report", 6},
                                                   {"archive.tar.gz", "archive.tar", 11},
                                                   {"Projects.app", "Projects.app", 12},
                                                   {".profile", ".profile", 8},
                                                   {"noext", "noext", 5},
                                                   {kAccentedName, kAccentedStem, 14},
                                                   {kClefName, kClefStem, 8}};
             for (const auto& [name, selected, units] : expected) {
                 // Each end of a rename shows the search again, which leaves hidden names out.
                 t.showEntries(
                     {"report.pdf", "archive.tar.gz", "Projects.app", ".profile", "noext", kAccentedName, kClefName});
                 // startRename opens the field by name, which needs the row to be shown. That is
                 // why the entries are shown again before each try.
                 QLineEdit* field = t.startRename(name);
                 ASSERT_NE(field, nullptr) << name;
                 EXPECT_EQ(field->text().toStdString(), name);
                 EXPECT_EQ(field->selectedText().toStdString(), selected) << name;
                 EXPECT_EQ(field->selectionStart(), 0) << name;
                 EXPECT_EQ(field->selectionLength(), units) << name;
                 EXPECT_EQ(QApplication::focusWidget(), field) << name;
                 // Escape closes the field without renaming, so the next name starts from a closed
                 // field.
                 t.press(*field, Qt::Key_Escape);
                 EXPECT_EQ(t.field(), nullptr) << name;
             }
             EXPECT_EQ(t.dialogs.beeps, 0);
         }},
        {"Return with the name unchanged or only blanks added touches nothing and asks nothing",
         {"a.txt"},
         {},
         [](FileTable& t) {
             t.writeCollection({"a.txt"});  // any DJ check would warn
             // The inode and change time change with any rename or rewrite, so equal identities
             // later prove the file was not touched.
             const auto before = identity(t.tree() / "a.txt");
             t.rename("a.txt", "a.txt");
             t.settle();
             // Trimmed, this text equals the old name, so it counts as unchanged just like the
             // first rename.
             t.rename("a.txt", " \ta.txt  ");
             t.settle();
             EXPECT_EQ(identity(t.tree() / "a.txt"), before);
             EXPECT_TRUE(t.dialogs.shown.empty());
             // No DJ-library discovery ran at all: an unchanged name is settled before any DJ
             // check starts.
             EXPECT_EQ(t.discoveries, 0);
             EXPECT_EQ(t.field(), nullptr);
             EXPECT_EQ(QApplication::focusWidget(), &t.view()) << "the focus is back in the table";
         }},
        {"blanks removed at either end rename, a field left as it was renames nothing",
         {" lead.txt", "trail.txt ", " both.txt "},
         {},
         [](FileTable& t) {
             QLineEdit* field = t.startRename(" both.txt ");
             ASSERT_NE(field, nullptr);
             // Return with the text exactly as it opened renames nothing, even though trimming
             // that text would change it.
             t.press(*field, Qt::Key_Return);
             t.settle();
             EXPECT_EQ(contents(t.tree() / " both.txt "), "contents of  both.txt \n") << "Return alone";
             // The typed text is trimmed, and the result becomes the new name. Blanks that were
             // part of the old name therefore go too: "  both.txt" ends as "both.txt".
             const std::vector<std::pair<std::string, std::string>> renames{
                 {" lead.txt", "lead.txt"}, {"trail.txt ", "trail.txt"}, {" both.txt ", "  both.txt"}};
             for (const auto& [name, typed] : renames) {
                 t.rename(name, typed);
                 t.settle();
                 EXPECT_FALSE(exists(t.tree() / name)) << '"' << name << '"';
             }
             // The double blank in the contents comes from the original name " lead.txt", which
             // proves this is the same file.
             EXPECT_EQ(contents(t.tree() / "lead.txt"), "contents of  lead.txt\n");
             EXPECT_EQ(contents(t.tree() / "trail.txt"), "contents of trail.txt \n");
             EXPECT_EQ(contents(t.tree() / "both.txt"), "contents of  both.txt \n");
             EXPECT_TRUE(t.dialogs.shown.empty());
         }},
        {"Escape restores the old name",
         {"a.txt"},
         {},
         [](FileTable& t) {
             QLineEdit* field = t.startRename("a.txt");
             ASSERT_NE(field, nullptr);
             // The typed letters replace the selected stem "a", so the field reads "zzz.txt" until
             // Escape throws it away.
             QTest::keyClicks(field, "zzz");
             t.press(*field, Qt::Key_Escape);
             t.settle();
             EXPECT_TRUE(exists(t.tree() / "a.txt"));
             EXPECT_FALSE(exists(t.tree() / "zzz.txt"));
             EXPECT_EQ(t.field(), nullptr);
             // The row is still listed under its old name.
             EXPECT_GE(t.rowOf("a.txt"), 0);
         }},
        {"a click into the table commits the typed name",
         {"a.txt", "b.txt"},
         {},
         [](FileTable& t) {
             QLineEdit* field = t.startRename("a.txt");
             ASSERT_NE(field, nullptr);
             QTest::keyClicks(field, "typed");  // replaces the selected stem
             EXPECT_EQ(field->text().toStdString(), "typed.txt");
             // Clicking another row ends editing by committing, not by cancelling.
             clickRow(t, t.rowOf("b.txt"));
             t.settle();
             EXPECT_EQ(t.field(), nullptr);
             EXPECT_FALSE(exists(t.tree() / "a.txt"));
             EXPECT_EQ(contents(t.tree() / "typed.txt"), "contents of a.txt\n");
         }},
        {"Tab commits too",
         {"a.txt"},
         {},
         [](FileTable& t) {
             QLineEdit* field = t.startRename("a.txt");
             ASSERT_NE(field, nullptr);
             // setText replaces the whole text, extension included, unlike typing over the
             // selected stem.
             field->setText("tabbed.txt");
             t.press(*field, Qt::Key_Tab);
             t.settle();
             EXPECT_TRUE(exists(t.tree() / "tabbed.txt"));
             EXPECT_FALSE(exists(t.tree() / "a.txt"));
         }},
        {"the field moves with its row when the table scrolls",
         {"f-00.txt", "f-01.txt", "f-02.txt", "f-03.txt", "f-04.txt", "f-05.txt", "f-06.txt", "f-07.txt", "f-08.txt",
          "f-09.txt", "f-10.txt", "f-11.txt", "f-12.txt", "f-13.txt", "f-14.txt", "f-15.txt"},
         {},
         [](FileTable& t) {
             // Sixteen files are enough rows for the table to scroll.
             QLineEdit* field = t.startRename("f-05.txt");
             ASSERT_NE(field, nullptr);
             const int before = field->geometry().top();
             // The scroll bar is moved by two rows' height. The field's top is then expected to
             // shift by exactly that much, which holds when the view scrolls by pixels.
             t.view().verticalScrollBar()->setValue(t.view().verticalScrollBar()->value() + 2 * KeyTable::kRowHeight);
             QApplication::processEvents();
             EXPECT_EQ(field->geometry().top(), before - 2 * KeyTable::kRowHeight);
             // The row's rect is taken in column 0 only to get the row's vertical span. The check
             // is that the field's vertical centre still falls inside its own row.
             const QRect cell = t.view().visualRect(t.coordinator().rows().index(t.rowOf("f-05.txt"), 0));
             EXPECT_TRUE(cell.contains(QPoint(cell.center().x(), field->geometry().center().y())));
             t.press(*field, Qt::Key_Escape);
         }},
        {"a name that exists is refused with one line and both files stay",
         {"old.txt", "new.txt"},
         {},
         [](FileTable& t) {
             // One answer for the refusal alert, whose only button is OK.
             t.dialogs.answers = {0};
             t.rename("old.txt", "new.txt");
             ASSERT_EQ(t.dialogs.shown.size(), 1u);
             EXPECT_EQ(t.dialogs.shown[0].message, "Renaming did not work");
             // A report line is the item's quoted name, a colon, and the reason.
             EXPECT_EQ(t.dialogs.shown[0].informative, "“old.txt”: There is already something named “new.txt” here.");
             EXPECT_EQ(t.dialogs.shown[0].style, Alert::Style::warning);
             EXPECT_EQ(t.dialogs.shown[0].titles(), Strings{"OK"});
             EXPECT_EQ(contents(t.tree() / "old.txt"), "contents of old.txt\n");
             EXPECT_EQ(contents(t.tree() / "new.txt"), "contents of new.txt\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTable t(c.files, c.folders);
        c.run(t);
    }
}

// a.txt lives in docs/. Rename finds the row by its bare name, and the renamed file must stay in
// the same folder.
TEST(TableRename, TheRenamedItemIsSelectedOnceTheSearchShowsItAndItsFolderIsRefreshed) {
    FileTable t({"docs/a.txt", "docs/b.txt", "c.txt"});
    t.rename("a.txt", "renamed.txt");
    t.settle();
    EXPECT_TRUE(t.dialogs.shown.empty());
    EXPECT_EQ(contents(t.tree() / "docs/renamed.txt"), "contents of docs/a.txt\n");
    EXPECT_GE(t.rowOf("renamed.txt"), 0) << "the index's folder was listed again";
    EXPECT_EQ(t.rowOf("a.txt"), -1);
    EXPECT_EQ(t.selectedNames(), Strings{"renamed.txt"});
    // Once the renamed row is selected, nothing is left waiting to be selected and no rename
    // session remains open.
    EXPECT_FALSE(t.coordinator().pendingSelectPath().has_value());
    EXPECT_FALSE(t.coordinator().renameSession());
}

TEST(TableRename, TypingOverANonAsciiStemKeepsTheExtensionAndSelectsTheNewName) {
    struct Case {
        std::string name;
        std::string typed;
        std::string renamed;
    };
    const std::vector<Case> cases{{kAccentedName, "Lebenslauf \u00c4", "Lebenslauf \u00c4.pdf"},
                                  {kClefName, "Partita \u266F", "Partita \u266F.flac"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTable t({"docs/" + c.name, "other.txt"});
        QLineEdit* field = t.startRename(c.name);
        ASSERT_NE(field, nullptr);
        // QLineEdit::insert replaces the selected text, here the stem that startRename selected,
        // and leaves the extension in place.
        field->insert(QString::fromStdString(c.typed));  // replaces the selected stem
        EXPECT_EQ(field->text().toStdString(), c.renamed);
        t.press(*field, Qt::Key_Return);
        t.settle();
        EXPECT_TRUE(t.dialogs.shown.empty());
        EXPECT_FALSE(exists(t.tree() / "docs" / c.name));
        EXPECT_EQ(contents(t.tree() / "docs" / c.renamed), "contents of docs/" + c.name + "\n");
        // The row selected after the rename carries the new non-ASCII name, so the name lookup
        // matched it.
        EXPECT_EQ(t.selectedNames(), Strings{c.renamed});
    }
}

TEST(TableRename, AScanRootIsNeverRenamed) {
    FileTable t({"a.txt"});
    const std::string root = t.tree().string();
    // The scan root is shown as a row under its full path, next to a file inside it.
    t.showEntries({root, "a.txt"});
    // A scan root gets no field at all, only a beep, and no rename session is opened.
    EXPECT_EQ(t.startRename(root), nullptr);
    EXPECT_EQ(t.dialogs.beeps, 1);
    EXPECT_FALSE(t.coordinator().renameSession());
}

// How many pixels of `area` (window coordinates) in a picture of the window are `colour`, each
// channel within a few steps.
int pixelsOf(QWidget& window, const QRect& area, const QColor& colour) {
    // grab renders the window into a picture, which may be at a device pixel ratio above 1. The
    // area in window coordinates is therefore scaled into picture pixels.
    const QImage picture = window.grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    const QRect pixels(QPoint(qRound(area.left() * scale), qRound(area.top() * scale)), area.size() * scale);
    int count = 0;
    // QRect's bottom and right are inclusive (top + height - 1), so the loops run over every pixel
    // of the area exactly once.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            // The comparison gives true or false, adding 1 or 0. A pixel counts when each channel
            // is within 3 of the colour.
            count += std::abs(seen.red() - colour.red()) <= 3 && std::abs(seen.green() - colour.green()) <= 3 &&
                     std::abs(seen.blue() - colour.blue()) <= 3;
        }
    }
    return count;
}

// The application's palette for a while, as the application sets it (AppearanceSetting).
class ApplicationPalette {
public:
    // The current application palette is saved before the new one is set, so the destructor can
    // put it back.
    explicit ApplicationPalette(const QPalette& palette) : before_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    // Restoring happens in the destructor, so it also runs when an ASSERT returns early from the
    // test. Later tests then see the palette they started with.
    ~ApplicationPalette() { QApplication::setPalette(before_); }
    // Copying is deleted because two copies would each restore the palette on destruction.
    ApplicationPalette(const ApplicationPalette&) = delete;
    ApplicationPalette& operator=(const ApplicationPalette&) = delete;

private:
    const QPalette before_;
};

// The field hides the name drawn in the cell under it and shows its selection, in both
// appearances, with the colours the window inherits from the application as the panel does; the
// pictures are saved for looking at.
TEST(TableRename, ShotOfTheFieldOverANameCell) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        // The palette is applied for one iteration only and is restored before the other
        // appearance is tried.
        const ApplicationPalette applied(Theme::palette(appearance));
        FileTable t({"Quarterly report 2026.pdf", "notes.txt", "summary.docx"}, {}, appearance);
        // An empty palette of its own makes the window inherit the application's colours.
        t.host->window.setPalette(QPalette());  // none of its own
        QLineEdit* field = t.startRename("Quarterly report 2026.pdf");
        ASSERT_NE(field, nullptr);
        // The stem keeps its blanks and digits and leaves out ".pdf".
        EXPECT_EQ(field->selectedText().toStdString(), "Quarterly report 2026");
        test::showChanges();
        quorvanta::test::saveShot(t.host->window,
                                  appearance == Appearance::light ? "table-rename-light" : "table-rename-dark");
        const QPalette colours = Theme::palette(appearance);
        // The field's rect in window coordinates, shrunk by 4 pixels on every side so that its
        // frame is left out of the count.
        const QRect inside = QRect(field->mapTo(&t.host->window, QPoint(0, 0)), field->size()).adjusted(4, 4, -4, -4);
        // More than a quarter of the inside must be the highlight colour, which shows the selected
        // stem is drawn as selected.
        EXPECT_GT(pixelsOf(t.host->window, inside, colours.color(QPalette::Highlight)),
                  inside.width() * inside.height() / 4)
            << "the selected stem is marked";

        // A shorter name leaves the rest of the field empty: nothing of the old name shows.
        field->setText(QStringLiteral("Q"));
        test::showChanges();
        // The left quarter is skipped because the "Q" and the cursor are drawn there. Every pixel
        // of the rest must be the field's base colour, with no trace of the longer name drawn in
        // the cell underneath.
        const QRect behind = inside.adjusted(inside.width() / 4, 0, 0, 0);
        EXPECT_EQ(pixelsOf(t.host->window, behind, colours.color(QPalette::Base)), behind.width() * behind.height());
        t.press(*field, Qt::Key_Escape);
    }
}

TEST(TableTrash, EdgeCasesOfThePart) {
    struct Case {
        const char* what;
        std::function<void(FileTable&)> run;
    };
    const std::vector<Case> cases{
        {"seven items of which six fail: the count, five lines and one more",
         [](FileTable& t) {
             // Without the confirmation, the only alert left is the failure report.
             t.world.settings.setBoolean("confirmTrash", false);
             const std::string root = t.tree().string();
             const Strings gone{"m1.txt", "m2.txt", "m3.txt", "m4.txt", "m5.txt"};
             // The files are deleted on disk but stay in the index, so their rows still show.
             // Moving them then fails.
             for (const auto& name : gone) test::fs::remove(t.tree() / name);
             t.showEntries({root, "m1.txt", "m2.txt", "m3.txt", "m4.txt", "m5.txt", "ok.txt"});
             // Seven items are selected: the five deleted files, ok.txt and the scan root. All but
             // ok.txt fail, which makes six failures.
             Strings names = gone;
             names.push_back("ok.txt");
             names.push_back(root);
             t.select(names);
             // The lines come in row order.
             std::vector<std::pair<std::string, std::string>> lines;
             for (const auto& name : t.selectedNames()) {
                 if (name == "ok.txt") continue;
                 lines.emplace_back(name,
                                    name == root ? "“tree”" + kProtectedTail : "“" + name + "” no longer exists.");
             }
             std::string expected;
             // Six lines are built, but only the first five are written out. The sixth is counted
             // in "… and 1 more".
             for (std::size_t i = 0; i < 5; ++i)
                 expected += (i ? "\n“" : "“") + lines[i].first + "”: " + lines[i].second;
             expected += "\n… and 1 more";
             t.dialogs.answers = {0};
             t.press(t.view(), Qt::Key_Delete);
             ASSERT_EQ(t.dialogs.shown.size(), 1u);
             EXPECT_EQ(t.dialogs.shown[0].message, "Moving to the Trash: 6 items not processed");
             EXPECT_EQ(t.dialogs.shown[0].informative, expected);
             // The one item that could be moved is moved even though the rest failed, and the scan
             // root is still on disk.
             EXPECT_EQ(contents(t.trash() / "files/ok.txt"), "contents of ok.txt\n");
             EXPECT_TRUE(exists(t.tree()));
         }},
        {"one item that fails",
         [](FileTable& t) {
             t.world.settings.setBoolean("confirmTrash", false);
             test::fs::remove(t.tree() / "m1.txt");
             t.select({"m1.txt"});
             t.dialogs.answers = {0};
             t.press(t.view(), Qt::Key_Delete);
             ASSERT_EQ(t.dialogs.shown.size(), 1u);
             // With a single failure, the title no longer carries a count and the report is just
             // its one line.
             EXPECT_EQ(t.dialogs.shown[0].message, "Moving to the Trash did not work");
             EXPECT_EQ(t.dialogs.shown[0].informative, "“m1.txt”: “m1.txt” no longer exists.");
         }},
        {"without confirmTrash, Delete goes straight to the DJ check and then to the Trash",
         [](FileTable& t) {
             // Only the DJ warning is shown, without the “Don’t ask again” box. Answer 0 is
             // Continue, so the item is then trashed.
             t.world.settings.setBoolean("confirmTrash", false);
             t.writeCollection({"ok.txt"});
             t.select({"ok.txt"});
             t.dialogs.answers = {0};
             t.press(t.view(), Qt::Key_Delete);
             ASSERT_EQ(t.dialogs.shown.size(), 1u);
             EXPECT_TRUE(t.dialogs.checkBoxes.empty());
             EXPECT_EQ(t.dialogs.shown[0].message, "“ok.txt” is used by a DJ library");
             EXPECT_EQ(t.dialogs.shown[0].informative,
                       "Found in: Traktor. Renaming or trashing it can leave tracks in that library missing.");
             EXPECT_EQ(t.dialogs.shown[0].titles(), (Strings{"Continue", "Cancel"}));
             EXPECT_FALSE(exists(t.tree() / "ok.txt"));
             EXPECT_TRUE(exists(t.trash() / "files/ok.txt"));
         }},
        {"declining the DJ warning after confirming leaves everything, asked once each",
         [](FileTable& t) {
             t.writeCollection({"ok.txt", "m1.txt"});
             t.select({"ok.txt", "m1.txt", "m2.txt"});
             // Answer 0 accepts the confirmation. Answer 1 is Cancel on the DJ warning, which
             // names the two of the three items found in a collection.
             t.dialogs.answers = {0, 1};
             t.press(t.view(), Qt::Key_Delete);
             ASSERT_EQ(t.dialogs.shown.size(), 2u);
             // Only the confirmation carried the box; the DJ warning did not.
             EXPECT_EQ(t.dialogs.checkBoxes, Strings{"Don’t ask again"});
             EXPECT_EQ(t.dialogs.shown[0].message, "Move 3 items to the Trash?");
             EXPECT_EQ(t.dialogs.shown[1].message, "2 items are used by DJ libraries");
             for (const char* name : {"ok.txt", "m1.txt", "m2.txt"}) EXPECT_TRUE(exists(t.tree() / name)) << name;
             // Declining leaves nothing in the Trash, not even its files folder.
             EXPECT_FALSE(exists(t.trash() / "files"));
             // The box was not ticked, so no setting was stored.
             EXPECT_EQ(t.world.settings.boolean("confirmTrash"), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases start from the same six files, and each builds a fresh table.
        FileTable t({"m1.txt", "m2.txt", "m3.txt", "m4.txt", "m5.txt", "ok.txt"});
        c.run(t);
    }
}

TEST(TableTrash, OneDiscoveryServesAMinute) {
    FileTable t({"a.txt", "b.txt", "c.txt"});
    // The first rename discovers the DJ libraries once, before any collection exists.
    t.rename("a.txt", "a2.txt");
    t.settle();
    EXPECT_EQ(t.discoveries, 1);
    t.writeCollection({"b.txt", "c.txt"});
    // The collection is written after that discovery, and the clock moves 59 s, still inside the
    // minute, so the kept libraries that do not list b.txt are used.
    t.clock.advance(std::chrono::seconds(59));
    t.rename("b.txt", "b2.txt");
    t.settle();
    EXPECT_TRUE(t.dialogs.shown.empty()) << "the collection is not seen within the minute";
    EXPECT_TRUE(exists(t.tree() / "b2.txt"));
    EXPECT_EQ(t.discoveries, 1);
    // Two more seconds make 61 s since the discovery, so this rename discovers again, sees c.txt
    // and warns. Answer 1 declines the warning.
    t.clock.advance(std::chrono::seconds(2));
    t.dialogs.answers = {1};
    t.rename("c.txt", "c2.txt");
    t.settle();
    EXPECT_EQ(t.discoveries, 2);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].message, "“c.txt” is used by a DJ library");
    EXPECT_TRUE(exists(t.tree() / "c.txt")) << "declined: the name stays";
}

TEST(TableTrash, TheDJLibrariesAreKeptSixtySecondsAndNoLonger) {
    quorvanta::test::TempDir home;
    platform::FakeClock clock;
    int discoveries = 0;
    // DJCache is given a discovery function and a clock. The function counts its calls and
    // discovers in an empty home folder.
    DJCache cache(
        [&] {
            ++discoveries;
            core::DJLibraries::Places places;
            places.home = home.path().string();
            return std::shared_ptr<const core::DJLibraries>(core::DJLibraries::discover(places));
        },
        clock);
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    struct Step {
        const char* what;
        platform::Clock::Duration wait;
        int discoveries;
    };
    // The waits add up. The clock reads 0, 60 s, 60 s + 1 ns, 120 s + 1 ns and 120 s + 2 ns. The
    // libraries are kept up to and including 60 s after a discovery, and are discovered again once
    // that time is passed.
    const std::vector<Step> steps{
        {"the first request discovers", seconds(0), 1},
        {"exactly sixty seconds later the libraries are kept", seconds(60), 1},
        {"a nanosecond past the minute they are discovered again", nanoseconds(1), 2},
        {"the minute counts from the new discovery", seconds(60), 2},
        {"and ends after it", nanoseconds(1), 3},
    };
    std::shared_ptr<const core::DJLibraries> previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = discoveries;
        clock.advance(step.wait);
        const auto libraries = cache.libraries();
        ASSERT_NE(libraries, nullptr);
        EXPECT_EQ(discoveries, step.discoveries);
        // With no new discovery, the very same shared pointer must come back, not an equal copy.
        if (discoveries == before) {
            EXPECT_EQ(libraries, previous) << "the kept libraries themselves";
        }
        previous = libraries;
    }
}

TEST(TableTrash, TheConfirmationAndItsDontAskAgain) {
    // `button` is the index of the answer given, `ticked` is the state of the “Don’t ask again”
    // box, and `stored` is the value expected under "confirmTrash", or none when nothing is
    // stored.
    struct Case {
        const char* what;
        Strings selected;
        std::size_t button;
        bool ticked;
        const char* message;
        const char* informative;
        bool moved;
        std::optional<bool> stored;
    };
    // The tick is stored only when the move goes ahead. With Cancel it is dropped. A folder among
    // the items changes the informative text.
    const std::vector<Case> cases{
        {"ticked with Move to Trash stops asking",
         {"a.txt"},
         0,
         true,
         "Move “a.txt” to the Trash?",
         "You can restore them from the Trash.",
         true,
         false},
        {"ticked with Cancel changes nothing",
         {"a.txt", "b.txt"},
         1,
         true,
         "Move 2 items to the Trash?",
         "You can restore them from the Trash.",
         false,
         std::nullopt},
        {"a folder among them",
         {"a.txt", "folder"},
         0,
         false,
         "Move 2 items to the Trash?",
         "Folders are moved to the Trash with everything inside them. You can restore them from there.",
         true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file inside "folder" makes "folder" a folder row that can be selected.
        FileTable t({"a.txt", "b.txt", "folder/inside.txt"});
        t.select(c.selected);
        t.dialogs.answers = {c.button};
        t.dialogs.ticks = {c.ticked};
        t.press(t.view(), Qt::Key_Delete);
        ASSERT_EQ(t.dialogs.shown.size(), 1u);
        EXPECT_EQ(t.dialogs.checkBoxes, Strings{"Don’t ask again"});
        EXPECT_EQ(t.dialogs.shown[0].message, c.message);
        EXPECT_EQ(t.dialogs.shown[0].informative, c.informative);
        EXPECT_EQ(t.dialogs.shown[0].titles(), (Strings{"Move to Trash", "Cancel"}));
        // Each selected item is gone from the tree exactly when the case expects a move.
        for (const auto& name : c.selected) EXPECT_EQ(!exists(t.tree() / name), c.moved) << name;
        EXPECT_EQ(t.world.settings.boolean("confirmTrash"), c.stored);
        // With no stored setting the coordinator asks, so the expected value falls back to true.
        EXPECT_EQ(t.coordinator().confirmTrash(), c.stored.value_or(true));
    }
}

// Three rows selected with Ctrl and a click each; the third file is removed outside and its row
// goes with the next search: the selection and the Trash's question hold the two rows still shown.
TEST(TableTrash, TheQuestionCountsOnlyTheSelectedRowsStillShown) {
    FileTable t({"a.txt", "b.txt", "c.txt", "d.txt"});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const QRect cell =
            t.view().visualRect(t.coordinator().rows().index(t.rowOf(name), *ResultsModel::column("name")));
        // Ctrl with a click adds each row to the selection instead of replacing it.
        QTest::mouseClick(t.view().viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    ASSERT_EQ(t.selectedNames(), (Strings{"a.txt", "b.txt", "c.txt"}));
    test::fs::remove(t.tree() / "c.txt");
    const auto before = t.model->results.get();
    // The results before the change are kept, and the tree root is reported as changed.
    // settleAfter is then given those earlier results.
    t.model->filesChanged({{t.volume(), {t.tree().string()}}});
    t.settleAfter(before);
    ASSERT_EQ(t.rowOf("c.txt"), -1);
    EXPECT_EQ(t.selectedNames(), (Strings{"a.txt", "b.txt"}));
    // Cancel is enough here: the count in the question is what the test is after.
    t.dialogs.answers = {1};
    t.press(t.view(), Qt::Key_Delete);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].message, "Move 2 items to the Trash?");
}

TEST(TableTrash, MovedItemsLeaveTheirFoldersRefreshedAndTheLowestRowSelected) {
    FileTable t({"docs/a.txt", "docs/b.txt", "docs/c.txt", "other/d.txt"});
    // With no confirmation, Delete moves the items straight away.
    t.world.settings.setBoolean("confirmTrash", false);
    // Made after the scan: only a folder that is listed again shows them.
    t.dir.write("tree/docs/late-docs.txt", "late");
    t.dir.write("tree/other/late-other.txt", "late");
    t.select({"a.txt", "c.txt"});
    // The selection is to land on the lowest row number of the moved items, worked out before they
    // go.
    const int lowest = std::min(t.rowOf("a.txt"), t.rowOf("c.txt"));
    const auto before = t.model->results.get();
    t.press(t.view(), Qt::Key_Delete);
    // The row to select is recorded as soon as Delete is handled, before the new results arrive.
    EXPECT_EQ(t.coordinator().pendingSelectRow(), lowest);
    t.settleAfter(before);
    EXPECT_TRUE(t.dialogs.shown.empty());
    for (const char* name : {"a.txt", "c.txt"}) {
        // The Trash keeps each moved file under files/ and a matching .trashinfo under info/, as
        // the freedesktop Trash layout does.
        EXPECT_EQ(contents(t.trash() / "files" / name), std::string("contents of docs/") + name + "\n");
        EXPECT_TRUE(exists(t.trash() / "info" / (std::string(name) + ".trashinfo"))) << name;
        EXPECT_EQ(t.rowOf(name), -1) << name;
    }
    EXPECT_GE(t.rowOf("late-docs.txt"), 0) << "the folder of the moved items was refreshed";
    EXPECT_EQ(t.rowOf("late-other.txt"), -1) << "no other folder was";
    const auto selected = t.view().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // The one row selected afterwards is at the lowest row number the moved items had.
    EXPECT_EQ(selected[0].row(), lowest);
}

TEST(TableTrash, EachVolumeRefreshesTheFoldersOfItsOwnMovedItems) {
    // The fourth argument adds a second volume, whose files are written under other-tree.
    FileTable t({"docs/a.txt", "docs/b.txt", "keep/c.txt"}, {}, Appearance::light,
                {"music/x.txt", "music/y.txt", "stay/z.txt"});
    ASSERT_EQ(t.model->volumes.get().size(), 2u);
    t.world.settings.setBoolean("confirmTrash", false);
    // Made after the scans: only a folder that is listed again shows them.
    for (const char* late : {"tree/docs/late-docs.txt", "tree/keep/late-keep.txt", "other-tree/music/late-music.txt",
                             "other-tree/stay/late-stay.txt"})
        t.dir.write(late, "late");
    // Items from both volumes are selected: a.txt from the first, x.txt and y.txt from the second.
    t.select({"a.txt", "x.txt", "y.txt"});
    const auto before = t.model->results.get();
    t.press(t.view(), Qt::Key_Delete);
    t.settleAfter(before);
    EXPECT_TRUE(t.dialogs.shown.empty());
    for (const char* name : {"a.txt", "x.txt", "y.txt"}) {
        EXPECT_TRUE(exists(t.trash() / "files" / name)) << name;
        EXPECT_TRUE(exists(t.trash() / "info" / (std::string(name) + ".trashinfo"))) << name;
        EXPECT_EQ(t.rowOf(name), -1) << name;
    }
    EXPECT_GE(t.rowOf("late-docs.txt"), 0) << "the first volume's folder was refreshed";
    EXPECT_GE(t.rowOf("late-music.txt"), 0) << "the second volume's folder was refreshed";
    EXPECT_EQ(t.rowOf("late-keep.txt"), -1) << "no other folder of the first volume was";
    EXPECT_EQ(t.rowOf("late-stay.txt"), -1) << "no other folder of the second volume was";
    // b.txt shares a folder with a moved item and is still listed.
    EXPECT_GE(t.rowOf("b.txt"), 0);
}

TEST(TableTrash, AScanRootStaysAndTheOthersGo) {
    FileTable t({"a.txt", "b.txt", "c.txt"});
    t.world.settings.setBoolean("confirmTrash", false);
    const std::string root = t.tree().string();
    t.showEntries({root, "a.txt", "b.txt", "c.txt"});
    // The scan root is selected together with two files inside it.
    t.select({root, "a.txt", "b.txt"});
    const auto before = t.model->results.get();
    t.dialogs.answers = {0};
    t.press(t.view(), Qt::Key_Delete);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    // Only the root failed, so the single-failure title is used, even though three items were
    // selected.
    EXPECT_EQ(t.dialogs.shown[0].message, "Moving to the Trash did not work");
    EXPECT_EQ(t.dialogs.shown[0].informative, "“" + root + "”: “tree”" + kProtectedTail);
    EXPECT_TRUE(exists(t.trash() / "files/a.txt"));
    EXPECT_TRUE(exists(t.trash() / "files/b.txt"));
    EXPECT_TRUE(exists(t.tree() / "c.txt"));
    t.settleAfter(before);
    // The root is still a volume and is still searched, so its remaining file shows and the
    // trashed one does not.
    ASSERT_EQ(t.model->volumes.get().size(), 1u);
    EXPECT_EQ(t.model->volumes.get()[0]->root(), root);
    EXPECT_GE(t.rowOf("c.txt"), 0) << "the volume is still searched";
    EXPECT_EQ(t.rowOf("a.txt"), -1);
}

TEST(FailureReport, TheFirstFiveLinesAndHowManyMore) {
    // Builds `count` lines, f1.txt up to f<count>.txt, each paired with its "no longer exists"
    // reason.
    const auto failures = [](int count) {
        FailureLines lines;
        for (int i = 1; i <= count; ++i)
            lines.emplace_back("f" + std::to_string(i) + ".txt", "“f" + std::to_string(i) + ".txt” no longer exists.");
        return lines;
    };
    const std::string five =
        "“f1.txt”: “f1.txt” no longer exists.\n"
        "“f2.txt”: “f2.txt” no longer exists.\n"
        "“f3.txt”: “f3.txt” no longer exists.\n"
        "“f4.txt”: “f4.txt” no longer exists.\n"
        "“f5.txt”: “f5.txt” no longer exists.";
    // No failures give an empty text. Up to five give their lines joined by newlines. From the
    // sixth on, the rest are counted: 12 failures give five lines and "… and 7 more".
    EXPECT_EQ(failureReportText(failures(0)), "");
    EXPECT_EQ(failureReportText(failures(1)), "“f1.txt”: “f1.txt” no longer exists.");
    EXPECT_EQ(failureReportText(failures(5)), five);
    EXPECT_EQ(failureReportText(failures(6)), five + "\n… and 1 more");
    EXPECT_EQ(failureReportText(failures(12)), five + "\n… and 7 more");
}

}  // namespace
}  // namespace quorvanta::app
