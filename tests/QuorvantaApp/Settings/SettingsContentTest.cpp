// The categories editor and the "Search inside file contents" section over an application model
// fed by hand (ViewWorld.h: settings in memory, the manual main queue), its real preferences and
// the scripted dialogs.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/Settings/CategoriesEditor.h"
#include "QuorvantaApp/Settings/ContentSection.h"
#include "QuorvantaApp/Settings/PathList.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/content/ContentIndex.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using Paths = std::vector<std::string>;

// Members are built in declaration order, so world exists before the initialiser list reads
// world.prefs and passes world to makeModel; the editor is placed in a 600 by 700 host window.
struct CategoriesScene {
    CategoriesScene() : model(test::makeModel(world, {})), editor(new CategoriesEditor(world.prefs)), host(editor, 600, 700) {}

    // Lists the category ids in the order the preferences hold them, so the editor's rows can be
    // compared with the stored categories.
    std::vector<std::string> ids() const {
        std::vector<std::string> ids;
        for (const auto& category : world.prefs.categories()) ids.push_back(category.id);
        return ids;
    }
    // Asks isVisibleTo(editor) rather than isVisible, so the answer depends on the row's error
    // line alone and not on whether the window is on screen; at() throws for a row past the end.
    bool errorShown(std::size_t row) const { return editor->rows().at(row)->errorLine()->isVisibleTo(editor); }

    test::ModelWorld world;  // sets the language to English
    std::shared_ptr<AppModel> model;
    CategoriesEditor* editor;
    test::Host host;
};

TEST(CategoriesEditor, AddDeleteAndResetGoThroughThePreferences) {
    CategoriesScene s;
    // A fresh world holds the default categories, five of them, and the editor shows one row for
    // each; reset brings the same five back at the end of this test.
    ASSERT_EQ(s.editor->rows().size(), 5u);
    EXPECT_EQ(s.editor->rows()[0]->nameField()->placeholderText().toStdString(), "Audio");

    s.editor->addButton()->click();
    test::showChanges();
    ASSERT_EQ(s.editor->rows().size(), 6u);
    const Category added = s.world.prefs.categories().back();
    // Thirty-six characters with four hyphens is the textual shape of a UUID (8-4-4-4-12), so an
    // added category gets a generated id rather than its name or position.
    EXPECT_EQ(added.id.size(), 36u) << added.id;
    EXPECT_EQ(std::count(added.id.begin(), added.id.end(), '-'), 4) << added.id;
    EXPECT_EQ(added.symbol, "tag");
    auto* row = s.editor->rows().back();
    EXPECT_EQ(row->nameField()->text().toStdString(), "");
    EXPECT_EQ(row->nameField()->placeholderText().toStdString(), "New");
    EXPECT_EQ(row->symbolPicker()->currentData().toString().toStdString(), "tag");
    EXPECT_EQ(row->symbolPicker()->count(), 10);
    EXPECT_FALSE(s.errorShown(5));
    // Checked straight after the click, with nothing else in between, so the add itself writes the
    // categories key.
    EXPECT_TRUE(s.world.settings.data(Prefs::categoriesKey).has_value()) << "stored at once";

    // Always deletes the front row and rebuilds the layout after each click; the loop ends only if
    // every click really removes a row.
    while (!s.editor->rows().empty()) {
        s.editor->rows().front()->deleteButton()->click();
        test::showChanges();
    }
    EXPECT_TRUE(s.world.prefs.categories().empty());
    // The key is still present and decodes to an empty list, so deleting everything stores an
    // empty list rather than removing the key.
    EXPECT_EQ(decodeCategories(*s.world.settings.data(Prefs::categoriesKey)), std::vector<Category>{});
    // With no rows left, the add and reset buttons and the explanation stay reachable, so the user
    // can recover.
    EXPECT_TRUE(s.editor->addButton()->isVisibleTo(s.editor));
    EXPECT_TRUE(s.editor->resetButton()->isVisibleTo(s.editor));
    EXPECT_TRUE(s.editor->explanation()->isVisibleTo(s.editor));

    s.editor->resetButton()->click();
    test::showChanges();
    EXPECT_EQ(s.world.prefs.categories(), Category::defaults());
    EXPECT_EQ(s.editor->rows().size(), 5u);
}

TEST(CategoriesEditor, PatternsAreStoredAsTypedWithTheirErrorLine) {
    struct Case {
        const char* typed;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {"*.mp3;*.flac", std::nullopt},
        {"*.mp3;*.flac;a/b", "Not understood: a/b"},
        {"mp3, flac", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CategoriesScene s;
        QLineEdit* field = s.editor->rows()[0]->patternsField();
        // Clearing the default patterns first makes the stored text equal exactly what the case
        // types.
        field->clear();
        int stores = 0;
        const std::string text = c.typed;
        // After each keystroke both the preferences and the stored blob hold the prefix typed so
        // far; for "mp3, flac", after three keys both read "mp3".
        for (char ch : text) {
            QTest::keyClicks(field, QString(QChar(ch)));
            ++stores;
            const std::string typed = text.substr(0, static_cast<std::size_t>(stores));
            EXPECT_EQ(s.world.prefs.categories()[0].patterns, typed);
            // A missing key decodes from an empty string, and the assertion then stops this case
            // if the stored text cannot be decoded.
            const auto storedNow = decodeCategories(s.world.settings.data(Prefs::categoriesKey).value_or(""));
            ASSERT_TRUE(storedNow.has_value());
            EXPECT_EQ((*storedNow)[0].patterns, typed) << "each keystroke stores \"categories\"";
        }
        test::showChanges();
        const auto stored = decodeCategories(*s.world.settings.data(Prefs::categoriesKey));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ((*stored)[0].patterns, c.typed) << "stored as typed";
        EXPECT_EQ(field->text().toStdString(), c.typed);
        // Of the three cases only "a/b" is refused; the text is stored as typed in every case,
        // whether or not the error line shows.
        EXPECT_EQ(s.errorShown(0), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(s.editor->rows()[0]->errorLine()->text().toStdString(), *c.error);
        }
    }
}

TEST(CategoriesEditor, NameAndSymbolEditInPlaceAndDeletingTheFilterFallsBackToAll) {
    CategoriesScene s;
    auto* row = s.editor->rows()[1];
    QTest::keyClicks(row->nameField(), "Films");
    test::showChanges();
    EXPECT_EQ(s.world.prefs.categories()[1].name, "Films");
    // The row object survives a name edit, so the list is not rebuilt on each keystroke.
    EXPECT_EQ(s.editor->rows()[1], row) << "the row stays, so the field keeps its cursor";
    EXPECT_EQ(row->nameField()->placeholderText().toStdString(), "Films");
    const int star = row->symbolPicker()->findData(QStringLiteral("star"));
    row->symbolPicker()->setCurrentIndex(star);
    // setCurrentIndex alone never emits activated, which Qt sends only for a user's choice, so the
    // test emits it by hand to stand for a pick from the list.
    Q_EMIT row->symbolPicker()->activated(star);
    EXPECT_EQ(s.world.prefs.categories()[1].symbol, "star");

    // The filter change is posted to the main queue, so it is drained before the filter is
    // checked.
    s.model->setFilter(s.world.prefs.categories()[1]);
    s.world.main.drain();
    ASSERT_EQ(s.model->filter->id, s.world.prefs.categories()[1].id);
    row->deleteButton()->click();
    s.world.settle(*s.model);
    test::showChanges();
    // Deleting the category that was the filter makes the model fall back to the all-categories
    // filter; settle lets the model finish its work first.
    EXPECT_EQ(s.model->filter->id, Category::all().id);
    EXPECT_EQ(s.editor->rows().size(), 4u);
}

// The colour a symbol is drawn in: that of its most opaque pixel.
QColor inkOf(const QIcon& icon) {
    // The icon is rendered at 16 by 16 and converted to ARGB32, so every pixel is read in the same
    // format whatever the icon's source.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > ink.alpha()) ink = pixel;
    return ink;
}

TEST(CategoriesEditor, TheSymbolsFollowASwitchOfAppearance) {
    CategoriesScene s;  // light
    // The scene starts light, so switching to dark first proves the icons change, and switching
    // back proves they return.
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        s.host.window.setPalette(Theme::palette(appearance));
        test::showChanges();
        const QColor text = Theme::palette(appearance).color(QPalette::WindowText);
        for (const auto* row : s.editor->rows())
            for (int i = 0; i < row->symbolPicker()->count(); ++i) {
                const QColor ink = inkOf(row->symbolPicker()->itemIcon(i));
                SCOPED_TRACE(row->symbolPicker()->itemData(i).toString().toStdString());
                ASSERT_GT(ink.alpha(), 200) << "the symbol is drawn";
                // Tolerates a lightness difference of up to 8 from the palette's window text,
                // allowing for antialiasing at the icon's edges.
                EXPECT_LE(std::abs(ink.lightness() - text.lightness()), 8)
                    << "drawn in " << ink.name().toStdString() << ", the text is " << text.name().toStdString();
            }
    }
}

// contentStatus(files, bytes, busy): idle with zero files gives no line; busy gives a line even at
// zero; 2'500'000 bytes is shown as 2.5 MB.
TEST(SettingsContent, StatusLineByTheCounters) {
    struct Case {
        std::int64_t files;
        bool busy;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases{
        {0, false, std::nullopt},
        {0, true, "Reading files … 0 indexed so far"},
        {1234, true, "Reading files … 1,234 indexed so far"},
        {20616, false, "20,616 files indexed · index size 2.5 MB"},
    };
    // The world is built only so that the language is English for the first four cases.
    test::ModelWorld world;
    for (const Case& c : cases) EXPECT_EQ(contentStatus(c.files, 2'500'000, c.busy), c.line) << c.files << c.busy;
    // The count grouped as every other count of the window, the size in the language's notation.
    quorvanta::test::LanguageScope german("de");
    EXPECT_EQ(contentStatus(20616, 2'500'000, false), "20.616 Dateien indexiert · Indexgröße 2,5 MB");
    EXPECT_EQ(contentStatus(1234, 2'500'000, true), "Dateien werden gelesen … 1.234 bisher indexiert");
}

TEST(SettingsContent, FoldersOnceAndTurningOffEmptiesEverything) {
    test::ModelWorld world;
    const auto model = test::makeModel(world, {});
    ScriptedDialogs dialogs;
    auto* section = new ContentSection(*model, dialogs);
    test::Host host(section, 600, 500);
    EXPECT_TRUE(section->list()->paths().empty());
    EXPECT_FALSE(section->status()->isVisibleTo(section));
    EXPECT_FALSE(section->notice()->isVisibleTo(section)) << "a sound index has nothing to tell";
    EXPECT_FALSE(section->clearButton()->isEnabled()) << "fresh: nothing to turn off";
    EXPECT_NE(section->explanation()->text().toStdString().find("in its own index on this computer."), std::string::npos);

    // Three clicks answer the same folder twice and then a cancel (nullopt); the folder is listed
    // and stored once, and the cancel adds nothing.
    dialogs.folderAnswers = {Paths{"/home/me/notes"}, Paths{"/home/me/notes"}, std::nullopt};
    for (int i = 0; i < 3; ++i) section->addButton()->click();
    test::showChanges();
    EXPECT_EQ(model->prefs().contentFolders(), Paths{"/home/me/notes"});
    EXPECT_EQ(world.settings.textList(Prefs::contentFoldersKey), Paths{"/home/me/notes"});
    EXPECT_EQ(section->list()->paths(), Paths{"/home/me/notes"});
    EXPECT_TRUE(section->clearButton()->isEnabled());

    section->clearButton()->click();
    // An empty task is run through the content queue and the main queue is then drained, so the
    // turn-off's work and the updates it posts are carried through before the checks.
    model->contentQueue().sync([] {});
    world.main.drain();
    test::showChanges();
    EXPECT_EQ(world.settings.textList(Prefs::contentFoldersKey), Paths{}) << "an empty list is stored";
    EXPECT_TRUE(section->list()->paths().empty());
    EXPECT_FALSE(section->clearButton()->isEnabled());
    EXPECT_FALSE(section->status()->isVisibleTo(section));
}

// A content database that was damaged when the model opened it: the section tells that it is being
// built again and where the damaged file was kept, in the interface language.
TEST(SettingsContent, ADamagedIndexIsToldAboveTheStatusLine) {
    test::ModelWorld world;
    const std::string database = (world.dir / "content.sqlite").string();
    // Eight kilobytes of 'x' cannot be opened as a database, so the model finds the index damaged
    // and starts rebuilding; SQLite's reason text appears in the notice.
    std::ofstream(database, std::ios::binary) << std::string(8192, 'x');
    const auto model = world.make({(world.dir / "volume").string()}, true);
    ASSERT_EQ(model->contentHealth->state, core::ContentIndex::State::rebuilding);

    ScriptedDialogs dialogs;
    auto* section = new ContentSection(*model, dialogs);
    test::Host host(section, 600, 500);
    ASSERT_TRUE(section->notice()->isVisibleTo(section));
    EXPECT_EQ(section->notice()->text().toStdString(),
              "The content index was damaged (file is not a database) and is being built again from the content "
              "folders. The damaged file was kept as " +
                  database + ".damaged.");
    quorvanta::test::saveShot(host.window, "settings-content-damaged");
    quorvanta::test::LanguageScope german("de");
    // The notice is emptied before the preference change, so the German text can only come from a
    // redraw.
    section->notice()->setText({});
    model->prefs().setContentFolders({"/elsewhere"});  // a change of the preferences redraws the section
    test::showChanges();
    // Only the sentence is translated; the reason from SQLite stays in English inside the German
    // text.
    EXPECT_EQ(section->notice()->text().toStdString(),
              "Der Inhaltsindex war beschädigt (file is not a database) und wird aus den Inhaltsordnern neu "
              "aufgebaut. Die beschädigte Datei wurde als " +
                  database + ".damaged aufbewahrt.");
    // Lets the rebuild started by the model finish before the world is torn down.
    world.settle(*model);
}

// A content index that already holds one document when the model opens it: the counters start at
// 1 with no folder listed, so the button is enabled by the files alone and the status line shows;
// turning off resets the counters, which takes both away.
TEST(SettingsContent, IndexedFilesAloneEnableTurningOffUntilTheCountersReset) {
    test::ModelWorld world;
    const std::filesystem::path root = world.dir / "volume";
    std::filesystem::create_directories(root / "docs");
    std::ofstream(root / "docs" / "a.txt") << "alpha words";
    world.content = std::make_shared<core::ContentIndex>((world.dir / "content.sqlite").string());
    // One file in the docs folder is indexed before the model exists, so the index the model opens
    // already counts one document.
    world.content->update(*core::VolumeIndex::scanned({root.string()}, 1), root.string(), {(root / "docs").string()});
    ASSERT_EQ(world.content->count(), 1);
    const auto model = world.make({root.string()}, true);
    ASSERT_EQ(model->contentFiles.get(), 1);

    ScriptedDialogs dialogs;
    auto* section = new ContentSection(*model, dialogs);
    test::Host host(section, 600, 500);
    EXPECT_TRUE(section->list()->paths().empty());
    // The button is enabled by the file count alone, since no content folder is listed.
    EXPECT_TRUE(section->clearButton()->isEnabled()) << "no folder, but indexed files to delete";
    ASSERT_TRUE(section->status()->isVisibleTo(section));
    EXPECT_EQ(section->status()->text().toStdString(),
              contentStatus(1, world.content->bytes(), false).value_or("(none)"));

    section->clearButton()->click();
    model->contentQueue().sync([] {});
    // Waits on the main queue until the counter reads zero, because resetting the counters arrives
    // after the content queue's work.
    world.main.waitUntil([&] { return model->contentFiles.get() == 0; });
    test::showChanges();
    EXPECT_EQ(world.content->count(), 0) << "the index itself is emptied";
    EXPECT_EQ(world.settings.textList(Prefs::contentFoldersKey), Paths{});
    EXPECT_FALSE(section->clearButton()->isEnabled());
    EXPECT_FALSE(section->status()->isVisibleTo(section));
    // Settles the model before the world and its content index are destroyed.
    world.settle(*model);
}

}  // namespace
}  // namespace quorvanta::app
