// The views that stand in for the results, over an application model fed by hand: configured
// drives whose published volume fields the test sets, the model's own search, the preferences in
// a settings store in memory. Pictures of each state are saved for looking at by eye.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/ResultStates/EmptySources.h"
#include "QuorvantaApp/ResultStates/EmptyState.h"
#include "QuorvantaApp/ResultStates/ExampleLayout.h"
#include "QuorvantaApp/ResultStates/NoHitsState.h"
#include "QuorvantaApp/ResultStates/ScanState.h"
#include "QuorvantaApp/Widgets/CapsuleButton.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Spinner.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/NotificationNames.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/SaveShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::LanguageScope;
using test::DriveSpec;
using test::Host;
using test::makeModel;
using test::ModelWorld;
using test::showChanges;

// This is the narrowest width the states are checked at. The wrapping test's last assertion
// requires EmptyState's minimum width not to exceed it.
constexpr int kViewMinimumWidth = 720;
// One fixed height for every host, so only the width varies between cases.
constexpr int kHeight = 420;

std::string textOf(const ToneText* text) { return text->text().toStdString(); }

// The widgets below `parent` that are a T, in creation order (these widgets have no meta-object
// of their own, so Qt's findChildren would take every widget for one).
template <class T>
std::vector<T*> partsOf(const QWidget& parent) {
    std::vector<T*> found;
    // findChildren searches recursively, so widgets inside nested containers are found too.
    // dynamic_cast then keeps only the T instances.
    for (QWidget* child : parent.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(child)) found.push_back(t);
    return found;
}

// The text of every ToneText of a view.
std::vector<std::string> textsOf(const QWidget& view) {
    std::vector<std::string> texts;
    for (const ToneText* text : partsOf<ToneText>(view)) texts.push_back(textOf(text));
    return texts;
}

TEST(ResultStatesExamples, FirstArrangementThatFits) {
    const std::vector<int> widths{150, 70, 95, 70, 120, 125};
    // Six chips and five gaps of 8 give 630 + 40 = 670, the widest a single row gets.
    const int oneRow = 150 + 70 + 95 + 70 + 120 + 125 + 5 * 8;
    ASSERT_EQ(rowWidth(widths, 8), oneRow);
    const struct {
        int available;
        ExampleArrangement expected;
    } cases[] = {
        {oneRow + 200, ExampleArrangement::oneRow},      {oneRow, ExampleArrangement::oneRow},
        {oneRow - 1, ExampleArrangement::threeAndThree}, {0, ExampleArrangement::threeAndThree},
        {kViewMinimumWidth, ExampleArrangement::oneRow},
    };
    // 670 or more gives one row, 669 wraps, and 0 also falls back to three and three. At 720 the
    // 670-wide row fits.
    for (const auto& c : cases) EXPECT_EQ(exampleArrangement(widths, 8, c.available), c.expected) << c.available;
    // Six 200-wide chips need 1200 + 40 = 1240, more than 720, so they wrap.
    EXPECT_EQ(exampleArrangement(std::vector<int>(6, 200), 8, kViewMinimumWidth), ExampleArrangement::threeAndThree);
    EXPECT_EQ(firstRowCount(ExampleArrangement::oneRow, 6), 6u);
    EXPECT_EQ(firstRowCount(ExampleArrangement::threeAndThree, 6), 3u);
}

// The rows the example chips are placed in: each row's chips, by their top edge.
std::vector<std::vector<int>> chipRows(const EmptyState& view) {
    // std::map orders by top edge, so rows come out top to bottom, each holding chip indices in
    // creation order.
    std::map<int, std::vector<int>> byTop;
    const auto& chips = view.exampleChips();
    for (std::size_t i = 0; i < chips.size(); ++i) byTop[chips[i]->y()].push_back(static_cast<int>(i));
    std::vector<std::vector<int>> rows;
    for (auto& [top, row] : byTop) rows.push_back(row);
    return rows;
}

TEST(ResultStatesExamples, ChipsWrapIntoThreeAndThreeWhenSixDoNotFit) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Computer", "/", true}});
    auto* view = new EmptyState(*model);
    Host host(view, 1200, kHeight);
    const auto& chips = view->exampleChips();
    ASSERT_EQ(chips.size(), kExampleQueries.size());
    std::vector<int> widths;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        EXPECT_EQ(chips[i]->text().toStdString(), kExampleQueries[i]);
        EXPECT_EQ(chips[i]->font().family(), Fonts::monospaced(12).family());
        widths.push_back(chips[i]->sizeHint().width());
    }
    // The single-row width comes from the chips' own size hints, so the cases follow the current
    // font rather than fixed numbers.
    const int oneRow = rowWidth(widths, EmptyState::kExampleSpacing);

    // The minimum-width case expects whatever exampleArrangement computes from the measured
    // widths, since which arrangement fits 720 depends on the font.
    const struct {
        int width;
        ExampleArrangement expected;
    } cases[] = {
        {oneRow, ExampleArrangement::oneRow},
        {oneRow - 1, ExampleArrangement::threeAndThree},
        {kViewMinimumWidth, exampleArrangement(widths, EmptyState::kExampleSpacing, kViewMinimumWidth)},
        {1200, ExampleArrangement::oneRow},
    };
    for (const auto& c : cases) {
        host.resize(c.width);
        // The arrangement assertions only mean something if the view really got the requested
        // width.
        ASSERT_EQ(view->width(), c.width);
        EXPECT_EQ(view->arrangement(), c.expected) << c.width;
        const auto rows = chipRows(*view);
        if (c.expected == ExampleArrangement::oneRow) {
            EXPECT_EQ(rows, (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5}})) << c.width;
        } else {
            EXPECT_EQ(rows, (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}})) << c.width;
            // QRect::bottom is y + height - 1, hence the extra 1. The gap between the two rows
            // must equal kExampleSpacing.
            EXPECT_EQ(chips[3]->y() - chips[0]->geometry().bottom() - 1, EmptyState::kExampleSpacing);
        }
        for (std::size_t i = 1; i < chips.size(); ++i) {
            if (chips[i]->y() != chips[i - 1]->y()) continue;
            // Only neighbours in the same row are compared. right() is inclusive as well, so the
            // horizontal gap is measured the same way.
            EXPECT_EQ(chips[i]->x() - chips[i - 1]->geometry().right() - 1, EmptyState::kExampleSpacing);
        }
        // The last chip's bottom edge, mapped into the view's coordinates to compare with the
        // show-all button.
        const int chipsEnd = chips.back()->mapTo(view, QPoint(0, chips.back()->height())).y();
        // The button must sit exactly kSpacing + kShowAllTopPadding below the last row, so
        // wrapping leaves no empty space.
        EXPECT_EQ(view->showAllButton()->y() - chipsEnd, EmptyState::kSpacing + EmptyState::kShowAllTopPadding)
            << "nothing reserved below the last row at " << c.width;
        for (const CapsuleButton* chip : chips) {
            EXPECT_GE(chip->x(), 0) << c.width;
            EXPECT_LE(chip->geometry().right(), c.width) << c.width;
            // Chips are never stretched or squeezed by the layout, at any of the widths.
            EXPECT_EQ(chip->size(), chip->sizeHint()) << "kept at its ideal size";
        }
    }
    EXPECT_LE(view->minimumSizeHint().width(), kViewMinimumWidth) << "the state never widens the view";
}

TEST(ResultStates, ScanCountFollowsTheVolume) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Music SSD", "/media/m"}});
    const auto volume = model->volumes.get()[0];
    // The volume's published fields are set by hand before the view exists, so the view starts
    // from them.
    volume->scanning.set(true);
    volume->count.set(0);
    auto* view = new ScanState(volume);
    Host host(view, kViewMinimumWidth, kHeight);
    EXPECT_EQ(textOf(view->headline()), "Reading Music SSD …");
    EXPECT_EQ(textOf(view->countText()), "0 entries");
    const auto spinners = partsOf<Spinner>(*view);
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_EQ(spinners[0]->size(), Spinner::Size::regular);
    EXPECT_TRUE(spinners[0]->isSpinning());

    // Counts are grouped with commas. 12,000,000,000 does not fit in 32 bits.
    for (const auto& [count, shown] : {std::pair<std::int64_t, const char*>{4096, "4,096 entries"},
                                       {1234567, "1,234,567 entries"},
                                       {12000000000, "12,000,000,000 entries"}}) {
        volume->count.set(count);
        showChanges();
        EXPECT_EQ(textOf(view->countText()), shown);
    }
}

TEST(ResultStates, ShowAllTotalFollowsCountsAndCountsOfflineCatalogs) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Computer", "/", true}, {"Backup", "/media/b"}, {"Old", "/media/o"}});
    const auto volumes = model->volumes.get();
    volumes[0]->count.set(3000000000);  // beyond 32 bits
    volumes[1]->count.set(250);
    volumes[2]->count.set(7);
    volumes[2]->offline.set(true);
    // Hiding /media/b in the preferences does not drop it from the total. 3,000,000,000 + 250 + 7
    // = 3,000,000,257, with the offline catalog counted too.
    world.prefs.setHiddenVolumes({"/media/b"});
    world.settle(*model);
    auto* view = new EmptyState(*model);
    Host host(view, kViewMinimumWidth, kHeight);
    EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 3,000,000,257 entries");

    volumes[1]->count.set(1250);  // a hidden volume while it changes
    showChanges();
    // 250 → 1250 adds 1000, although the volume is hidden.
    EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 3,000,001,257 entries");
    volumes[2]->count.set(10);  // the offline catalog
    showChanges();
    // 7 → 10 adds 3 from the offline catalog.
    EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 3,000,001,260 entries");
    model->removeVolume(volumes[0]);
    showChanges();
    // Removing the 3,000,000,000 volume leaves 1250 + 10 = 1260.
    EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 1,260 entries");
    volumes[0]->count.set(5);  // no longer listed: no longer counted
    showChanges();
    EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 1,260 entries");

    // Settling first makes the generation read next belong to the last finished search, so any new
    // search would show up as a change.
    world.settle(*model);
    const std::int64_t before = model->generation();
    ASSERT_TRUE(model->showsEmptyState());
    // Show all switches to browsing every entry; the generation check below confirms it starts no
    // search.
    view->showAllButton()->click();
    EXPECT_TRUE(model->browseAll.get());
    EXPECT_FALSE(model->showsEmptyState());
    world.settle(*model);
    EXPECT_EQ(model->generation(), before) << "no search was started";
}

TEST(ResultStates, ExampleChipReplacesTheQueryAndSearches) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Data", "/srv/data"}});
    // Three rows on one volume, two of them .flac, so the example's search can be told apart from
    // browsing all.
    test::fill(*model->volumes.get()[0], {{"a.flac"}, {"b.mp3"}, {"c.flac"}});
    model->setQuery("something typed");
    model->setBrowseAll(true);
    world.settle(*model);
    auto* view = new EmptyState(*model);
    Host host(view, kViewMinimumWidth, kHeight);
    const std::int64_t before = model->generation();

    // The second chip, whose query the next assertion shows is ext:flac.
    view->exampleChips()[1]->click();
    EXPECT_EQ(model->query.get(), "ext:flac");
    EXPECT_FALSE(model->browseAll.get());
    world.settle(*model);
    // Exactly one search ran for the chip, and it found only the two .flac rows.
    EXPECT_EQ(model->generation(), before + 1);
    EXPECT_EQ(test::rowNames(*model->results.get()), (std::vector<std::string>{"0:a.flac", "0:c.flac"}));
}

TEST(ResultStates, EmptySourcesPostsTheChooserOnceAndReturnPressesIt) {
    ModelWorld world;
    int posted = 0;
    // The observer counts the chooser posts delivered on the main queue. Each drain below runs
    // them before the count is read.
    const auto token = platform::NotificationCenter::standard().observe(
        platform::notification_names::kShowSourceChooser, world.main, [&] { ++posted; });

    auto* view = new EmptySources;
    auto* window = new QWidget;
    auto* field = new QLineEdit(window);  // the focus elsewhere in the window
    auto* column = new QVBoxLayout(window);
    column->addWidget(field);
    column->addWidget(view);
    Host host(window, kViewMinimumWidth, kHeight);
    // As the window's default button, it answers Return pressed in any widget of the window, such
    // as the line edit.
    EXPECT_TRUE(view->chooseButton()->isDefault());
    EXPECT_EQ(view->chooseButton()->text().toStdString(), "Choose drives and folders …");

    view->chooseButton()->click();
    world.main.drain();
    EXPECT_EQ(posted, 1);

    // Shortcuts of a window answer only while it is the active one.
    QApplication::setActiveWindow(&host.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    world.main.drain();
    EXPECT_EQ(posted, 2) << "Return pressed the button";

    // Once the view is hidden, its default button no longer reacts to Return.
    view->hide();
    QTest::keyClick(field, Qt::Key_Return);
    world.main.drain();
    EXPECT_EQ(posted, 2) << "not while the view is hidden";
}

TEST(ResultStates, TextsInGermanWithGroupedCounts) {
    LanguageScope german("de");
    ModelWorld world;
    core::Lang::shared().setChoice("de");  // the model's world starts in English
    const auto model = makeModel(world, {{"Musik", "/media/m"}, {"Archiv", "/media/a"}});
    const auto volumes = model->volumes.get();
    volumes[0]->count.set(1234567);
    volumes[1]->count.set(1000);
    volumes[1]->offline.set(true);

    ScanState scan(volumes[0]);
    EXPECT_EQ(textOf(scan.headline()), "Musik wird gelesen …");
    // German groups thousands with dots.
    EXPECT_EQ(textOf(scan.countText()), "1.234.567 Einträge");

    auto* empty = new EmptyState(*model);
    Host host(empty, kViewMinimumWidth, kHeight);
    EXPECT_EQ(textsOf(*empty), (std::vector<std::string>{"Tippen, um zu suchen", "Zum Beispiel:"}));
    // 1,234,567 + 1,000 = 1,235,567, with the offline Archiv included.
    EXPECT_EQ(empty->showAllButton()->text().toStdString(), "Alle 1.235.567 Einträge zeigen");
    EXPECT_EQ(empty->exampleChips()[0]->text().toStdString(), kExampleQueries[0]) << "examples are not translated";
    quorvanta::test::saveShot(host.window, "states-empty-de");

    // These two states are built on the stack without a model, only to read their texts.
    NoHitsState noHits;
    EXPECT_EQ(textsOf(noHits), std::vector<std::string>{"Keine Treffer"});
    EmptySources sources;
    EXPECT_EQ(textsOf(sources),
              (std::vector<std::string>{"Noch nichts zum Durchsuchen ausgewählt",
                                        "Wählen Sie die Laufwerke und Ordner, die Quorvanta indexieren soll."}));
    EXPECT_EQ(sources.chooseButton()->text().toStdString(), "Laufwerke und Ordner wählen …");
}

TEST(ResultStates, Pictures) {
    ModelWorld world;
    const auto model = makeModel(
        world,
        {{"Computer", "/", true}, {"Music SSD", "/media/alex/Music SSD"}, {"Backup 2019", "/media/alex/Backup 2019"}});
    const auto volumes = model->volumes.get();
    volumes[0]->count.set(1284113);
    volumes[1]->count.set(48210);
    volumes[1]->scanning.set(true);
    volumes[2]->count.set(310442);
    volumes[2]->offline.set(true);
    {
        // Each picture gets its own block, so its host goes out of scope before the next one is
        // made.
        auto* view = new ScanState(volumes[1]);
        Host host(view, kViewMinimumWidth, kHeight);
        quorvanta::test::saveShot(host.window, "states-scan");
    }
    {
        auto* view = new EmptyState(*model);
        Host host(view, 1000, kHeight);
        EXPECT_EQ(view->arrangement(), ExampleArrangement::oneRow);
        // 1,284,113 + 48,210 + 310,442 = 1,642,765: the scanning and the offline volumes count
        // too.
        EXPECT_EQ(view->showAllButton()->text().toStdString(), "Show all 1,642,765 entries");
        quorvanta::test::saveShot(host.window, "states-empty");
    }
    {
        auto* view = new EmptyState(*model);
        Host host(view, 460, kHeight);
        // At 460 the six chips no longer fit side by side, so they wrap into two rows.
        EXPECT_EQ(view->arrangement(), ExampleArrangement::threeAndThree);
        quorvanta::test::saveShot(host.window, "states-empty-narrow");
    }
    {
        auto* view = new EmptyState(*model);
        Host host(view, 1000, kHeight, Appearance::dark);
        quorvanta::test::saveShot(host.window, "states-empty-dark");
    }
    {
        auto* view = new NoHitsState;
        Host host(view, kViewMinimumWidth, kHeight);
        quorvanta::test::saveShot(host.window, "states-nohits");
    }
    {
        auto* view = new EmptySources;
        Host host(view, kViewMinimumWidth, kHeight);
        quorvanta::test::saveShot(host.window, "states-nosources");
    }
}

}  // namespace
}  // namespace quorvanta::app
