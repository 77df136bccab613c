// The new-drive banner over an application model fed by hand: a configured model whose scripted
// drive list holds drives that are no source yet (folders made at test time), the preferences in
// a settings store in memory; alone, or in the search view, where the keyboard must outlive its
// rows. A picture shows two rows.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/SearchView/SearchView.h"
#include "QuorvantaApp/TopBar/NewDriveBanner.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/SaveShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using test::Host;
using test::ModelWorld;
using test::showChanges;

// A configured model with the system disk as its one source and `names` as drives just mounted,
// each a folder of its own with one file, keyed "key-<name>".
std::shared_ptr<AppModel> withNewDrives(ModelWorld& world, const std::vector<std::string>& names) {
    world.drives->list.push_back(Candidate{"/", "Computer", "/", "", true, false});
    SourceConfig off;
    off.enabled = false;
    world.prefs.setSources({{"/", off}});
    for (const auto& name : names) {
        const auto root = world.dir / ("drive-" + name);
        std::filesystem::create_directories(root);
        std::ofstream(root / "song.mp3") << "x";
        world.drives->list.push_back(Candidate{"key-" + name, name, root.string(), "", false, false});
    }
    world.prefs.setConfigured(true);
    return world.make({}, false);
}

std::vector<std::string> keysOf(const NewDriveBanner& banner) {
    std::vector<std::string> keys;
    for (const auto* row : banner.rows()) keys.push_back(row->candidate().key);
    return keys;
}

TEST(NewDriveBanner, IndexAndNoAnswerOneRowEachUntilTheBannerGoes) {
    ModelWorld world;
    const auto model = withNewDrives(world, {"Music SSD", "Camera"});
    ASSERT_EQ(model->newDrives->size(), 2u);
    ASSERT_TRUE(model->volumes->empty());
    auto* banner = new NewDriveBanner(*model);
    Host host(banner, 720, 120);
    ASSERT_EQ(keysOf(*banner), (std::vector<std::string>{"key-Music SSD", "key-Camera"}));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->rows()[0]->question()->text().toStdString(),
              "New drive “Music SSD” — should Quorvanta index it?");
    EXPECT_EQ(banner->rows()[0]->indexButton()->text().toStdString(), "Index");
    EXPECT_EQ(banner->rows()[0]->noButton()->text().toStdString(), "No");
    const QPointer<NewDriveBanner::Row> first = banner->rows()[0];
    NewDriveBanner::Row* second = banner->rows()[1];

    first->indexButton()->click();  // indexNewDrive with the first drive
    EXPECT_FALSE(first->isEnabled()) << "no second answer before the row goes";
    const SourceMap afterIndex = world.prefs.sources();
    ASSERT_TRUE(afterIndex.contains("key-Music SSD"));
    EXPECT_TRUE(afterIndex.at("key-Music SSD").enabled);
    EXPECT_TRUE(afterIndex.at("key-Music SSD").whole);
    EXPECT_FALSE(afterIndex.contains("key-Camera"));
    ASSERT_EQ(model->volumes->size(), 1u);
    EXPECT_EQ(model->volumes.get()[0]->name(), "Music SSD");
    showChanges();
    EXPECT_EQ(banner->rows(), std::vector<NewDriveBanner::Row*>{second}) << "the other row stays as it was";
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(banner->isVisible());

    second->noButton()->click();  // ignoreNewDrive with the second
    const SourceMap afterNo = world.prefs.sources();
    ASSERT_TRUE(afterNo.contains("key-Camera"));
    EXPECT_FALSE(afterNo.at("key-Camera").enabled);
    EXPECT_EQ(model->volumes->size(), 1u) << "nothing is indexed";
    EXPECT_TRUE(model->newDrives->empty());
    showChanges();
    EXPECT_TRUE(banner->rows().empty());
    EXPECT_FALSE(banner->isVisible()) << "the banner goes with the last drive";

    const auto volume = model->volumes.get()[0];
    world.main.waitUntil([&] { return !volume->scanning.get(); });
    world.settle(*model);
}

// The user answers the banner of the search view with the mouse or with Tab and Space, then goes
// on typing: the keys reach the query field (or stay where the focus was before a click), and
// Ctrl+F works at once.
TEST(NewDriveBanner, TheKeyboardOutlivesTheAnswer) {
    enum class Focus { query, hiddenFiles };
    const struct {
        const char* name;
        bool index;        // "Index", else "No"
        bool byKeyboard;   // Tab to the button and Space, else a click
        Focus before;      // where the focus is when the user answers
        Focus after;
    } cases[] = {
        {"Index clicked while typing", true, false, Focus::query, Focus::query},
        {"No clicked while typing", false, false, Focus::query, Focus::query},
        {"Index clicked with the focus elsewhere", true, false, Focus::hiddenFiles, Focus::hiddenFiles},
        {"Index by the keyboard", true, true, Focus::query, Focus::query},
        {"No by the keyboard", false, true, Focus::query, Focus::query},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWorld world;
        const auto model = withNewDrives(world, {"Stick"});
        const quorvanta::test::TempDir dir;
        SearchHistoryModel history(dir / "search-history.json");
        auto* view = new SearchView(*model, history, [](AppModel&, QWidget* parent) { return new QWidget(parent); });
        Host host(view, SearchView::kMinimumWidth, 480);
        QApplication::setActiveWindow(&host.window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
        QLineEdit& field = *view->queryField();
        const auto focusOf = [&](Focus which) -> QWidget* {
            return which == Focus::query ? static_cast<QWidget*>(&field) : view->junkBox();
        };
        QTest::keyClicks(&field, "rep");
        focusOf(c.before)->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(view->banner()->rows().size(), 1u);
        QPushButton* button = c.index ? view->banner()->rows()[0]->indexButton() : view->banner()->rows()[0]->noButton();

        if (c.byKeyboard) {
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button);
            QTest::keyClick(host.window.windowHandle(), Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_TRUE(model->newDrives->empty()) << "the answer was given";
        showChanges();
        EXPECT_TRUE(view->banner()->rows().empty());
        EXPECT_EQ(QApplication::focusWidget(), focusOf(c.after));

        if (c.after == Focus::query) {
            QTest::keyClick(host.window.windowHandle(), Qt::Key_X);
            EXPECT_EQ(model->query.get(), "repx") << "typed on at once";
            view->junkBox()->setFocus();
        }
        QTest::keyClick(host.window.windowHandle(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), &field) << "Ctrl+F";
        EXPECT_EQ(field.selectedText().toStdString(), c.after == Focus::query ? "repx" : "rep");

        for (const auto& volume : model->volumes.get()) world.main.waitUntil([&] { return !volume->scanning.get(); });
        world.settle(*model);
    }
}

TEST(NewDriveBanner, NameIsShownAsTextInTheRowsTranslation) {
    quorvanta::test::LanguageScope german("de");
    ModelWorld world;
    core::Lang::shared().setChoice("de");
    const auto model = withNewDrives(world, {"<b>Stick</b>"});
    NewDriveBanner banner(*model);
    ASSERT_EQ(banner.rows().size(), 1u);
    EXPECT_EQ(banner.rows()[0]->question()->text().toStdString(),
              "Neues Laufwerk „<b>Stick</b>“ – soll Quorvanta es indexieren?");
    EXPECT_EQ(banner.rows()[0]->indexButton()->text().toStdString(), "Indexieren");
    EXPECT_FALSE(banner.isVisible()) << "never shown as a window of its own";
}

TEST(NewDriveBanner, Pictures) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        ModelWorld world;
        const auto model = withNewDrives(world, {"Music SSD", "Camera"});
        auto* banner = new NewDriveBanner(*model);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(banner);
        layout->addStretch(1);
        Host host(column, 720, banner->sizeHint().height() + 20, appearance);
        quorvanta::test::saveShot(host.window, appearance == Appearance::light ? "banner" : "banner-dark");
    }
}

}  // namespace
}  // namespace quorvanta::app
