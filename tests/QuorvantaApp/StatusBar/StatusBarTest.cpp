// The status bar and its volume chips over an application model fed by hand: configured drives
// with published volume fields set by the test, the model's own search, and the preferences in a
// settings store in memory. Pictures of the bar are saved for looking at by eye.
// Before any Qt header: the model's signals have an emit member, which Qt's keyword macro rewrites.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/StatusBar/StatusBar.h"

#include "QuorvantaApp/StatusBar/VolumeChip.h"
#include "QuorvantaApp/Theme/Theme.h"
#include "QuorvantaApp/Widgets/Spinner.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/qt/PostedEvents.h"
#include "tests/support/qt/SaveShot.h"

#include <QImage>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using quorvanta::test::LanguageScope;
using test::ModelWorld;

using test::showChanges;

// The search view's narrowest width, which the bar must never raise.
constexpr int kNarrowestViewWidth = 720;

using test::DriveSpec;
using test::makeModel;

// The bar under a stand-in of the search view, which is at least 720 wide.
struct Window {
    QWidget host;
    // A plain widget with a minimum width of 720, so the window's minimum width already equals the
    // view's before the bar adds anything.
    QWidget* view;
    // Created without a parent and handed to the layout, which reparents it to `host`, so it is
    // deleted along with the window.
    StatusBar* bar;

    // The palette is set before the children are made so that they inherit it; the colour checks
    // and the dark picture depend on this. After `show`, `showChanges` lets the bar's posted
    // redraws and layout run before the test reads any geometry.
    explicit Window(AppModel& model, int width = kNarrowestViewWidth, Appearance appearance = Appearance::light) {
        host.setPalette(Theme::palette(appearance));
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        view = new QWidget(&host);
        // With this minimum, `host.minimumSizeHint().width()` stays at 720 as long as the bar asks
        // for no more; the tests compare it to exactly 720.
        view->setMinimumSize(kNarrowestViewWidth, 40);
        column->addWidget(view);
        bar = new StatusBar(model);
        column->addWidget(bar);
        // Only the width is chosen; the height comes from the layout's hint, so it is the view's
        // 40 plus the bar's own height.
        host.resize(width, host.sizeHint().height());
        host.show();
        showChanges();
    }
};

// The summary's text as a std::string, so it can be compared to plain literals and streamed into
// failure messages.
std::string summaryOf(const StatusBar& bar) { return bar.summary()->text().toStdString(); }

// The total counts every configured volume, hidden and offline ones included: 1,000,000 + 2,000 +
// 300 = 1,002,300, written with thousands separators. Raising the hidden volume's count by one
// makes it 1,002,301.
TEST(StatusBar, SummaryTotalCountsHiddenAndOfflineVolumesAndFollowsCounts) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Computer", "/", true}, {"Backup", "/media/b"}, {"Old", "/media/o"}});
    const auto& volumes = model->volumes.get();
    volumes[0]->count.set(1000000);
    volumes[1]->count.set(2000);
    volumes[2]->count.set(300);
    volumes[2]->offline.set(true);
    world.prefs.setHiddenVolumes({"/media/b"});
    world.settle(*model);
    // With no query the model is in its empty state, and the summary then shows the indexed total
    // rather than a hit count.
    ASSERT_TRUE(model->showsEmptyState());

    Window window(*model);
    EXPECT_EQ(summaryOf(*window.bar), "1,002,300 entries indexed");
    EXPECT_EQ(window.bar->summary()->tone(), TextTone::secondary);

    volumes[1]->count.set(2001);  // a hidden volume's count changes
    showChanges();
    EXPECT_EQ(summaryOf(*window.bar), "1,002,301 entries indexed");
}

// The 1200 entries are named file0 through file1199, so the query "file" matches all of them. The
// hit count is written as "1200", without the separator the total uses, and is followed by a time
// in ms.
TEST(StatusBar, QueryErrorInRedWinsOverHitsShownAsPlainDigits) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Data", "/srv/data"}});
    std::vector<test::IndexEntry> entries;
    for (int i = 0; i < 1200; ++i) entries.push_back({"file" + std::to_string(i)});
    test::fill(*model->volumes.get()[0], entries);
    Window window(*model);

    model->setQuery("file");
    world.settle(*model);
    showChanges();
    ASSERT_EQ(model->results.get()->rows().size(), 1200u);
    const std::string hits = summaryOf(*window.bar);
    // `rfind(prefix, 0) == 0` is a starts-with test; the elapsed time between the count and " ms"
    // varies, so only the two ends are checked.
    EXPECT_EQ(hits.rfind("1200 hits · ", 0), 0u) << hits;
    EXPECT_EQ(hits.substr(hits.size() - 3), " ms") << hits;
    EXPECT_EQ(window.bar->summary()->tone(), TextTone::secondary);

    // A trailing "ext:" with nothing after it makes the query invalid, and the model sets
    // queryError.
    model->setQuery("file ext:");
    world.settle(*model);
    showChanges();
    ASSERT_TRUE(model->queryError.get());
    EXPECT_FALSE(model->results.get()->rows().empty()) << "the rows of the last search stay";
    EXPECT_EQ(summaryOf(*window.bar), "Invalid search: " + *model->queryError.get());
    EXPECT_EQ(window.bar->summary()->tone(), TextTone::red);
    // The tone has to resolve to the light appearance's red, because Window defaults to
    // Appearance::light.
    EXPECT_EQ(window.bar->summary()->colour(), TextTones::red.resolved(Appearance::light));
}

// The direct children of `parent` that are a T (these widgets have no meta-object of their own, so
// Qt's findChildren would take every widget for one).
template <class T>
std::vector<T*> childrenOf(const QWidget& parent) {
    // Only direct children are walked, so a Spinner or ToneText nested one level deeper would not
    // be found.
    std::vector<T*> found;
    for (QObject* child : parent.children())
        if (auto* t = dynamic_cast<T*>(child)) found.push_back(t);
    return found;
}

// Sorting two entries by size sets `model->sorting` at once, and the group holding a mini spinner
// and "sorting …" appears. Once the sort finishes on the main loop, the group hides again.
TEST(StatusBar, SortingGroupComesAndGoesWithSorting) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Data", "/srv/data"}});
    test::fill(*model->volumes.get()[0], {{"b", FIDX_NONE, 0, 30}, {"a", FIDX_NONE, 0, 10}});
    Window window(*model);
    EXPECT_FALSE(window.bar->sortingGroup()->isVisible());

    model->setSort(core::SortKey::size, false);
    ASSERT_TRUE(model->sorting.get());
    showChanges();
    EXPECT_TRUE(window.bar->sortingGroup()->isVisible());
    const auto spinners = childrenOf<Spinner>(*window.bar->sortingGroup());
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_EQ(spinners[0]->size(), Spinner::Size::mini);
    EXPECT_TRUE(spinners[0]->isSpinning());
    const auto texts = childrenOf<ToneText>(*window.bar->sortingGroup());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text(), QStringLiteral("sorting \u2026"));

    // This blocks until the model reports that sorting is over, so the next checks never run while
    // the sort is still going.
    world.main.waitUntil([&] { return !model->sorting.get(); });
    world.settle(*model);
    showChanges();
    EXPECT_FALSE(window.bar->sortingGroup()->isVisible());
    // The pointer comes from the earlier lookup. Hiding the group must keep the spinner alive and
    // must also stop it.
    EXPECT_FALSE(spinners[0]->isSpinning()) << "a hidden spinner stops";
}

// Twelve long names with 1,234,567 entries each add up to 12 × 1,234,567 = 14,814,804.
TEST(StatusBar, TwelveVolumesAreCutAtTheRightAndNeverWidenTheView) {
    ModelWorld world;
    std::vector<DriveSpec> drives;
    for (int i = 0; i < 12; ++i)
        drives.push_back({"Drive number " + std::to_string(i), "/media/d" + std::to_string(i)});
    const auto model = makeModel(world, drives);
    for (const auto& volume : model->volumes.get()) volume->count.set(1234567);
    Window window(*model);

    // However many chips there are, the window's minimum width stays the view's 720, so the bar
    // never forces the search view wider.
    EXPECT_EQ(window.host.minimumSizeHint().width(), kNarrowestViewWidth);
    EXPECT_LE(window.bar->minimumSizeHint().width(), kNarrowestViewWidth);
    ASSERT_EQ(window.bar->chips().size(), 12u);
    const ToneText* summary = window.bar->summary();
    EXPECT_EQ(summary->text(), QStringLiteral("14,814,804 entries indexed"));
    // The summary gets its full text width before the chip row receives anything.
    EXPECT_TRUE(summary->isFullyShown()) << summary->width() << " < " << summary->textWidth();
    EXPECT_EQ(summary->x(), StatusBar::kHorizontalPadding) << "the summary keeps its place";
    QWidget* row = window.bar->chipRow();
    // The chip row is narrower than it would like to be, which means its chips are clipped and not
    // squeezed.
    EXPECT_LT(row->width(), row->sizeHint().width()) << "twelve chips do not fit in 720";
    EXPECT_LE(row->geometry().right(), window.bar->width() - StatusBar::kHorizontalPadding);
    // The clipping happens on the right: the first chip stays at x = 0 and the last chip extends
    // past the row's width.
    EXPECT_EQ(window.bar->chips().front()->x(), 0) << "the row starts with the first chip";
    EXPECT_GT(window.bar->chips().back()->geometry().right(), row->width()) << "the last chip is cut off";
    quorvanta::test::saveShot(window.host, "statusbar-many");

    // Wide enough, the chips end at the right padding.
    window.host.resize(row->sizeHint().width() + summary->textWidth() + 200, window.host.height());
    // Once the window has room for the row's full hint, the summary's text and some spare width,
    // the layout has to settle before the row's width is read.
    showChanges();
    EXPECT_EQ(row->width(), row->sizeHint().width());
    // `right()` is x + width − 1, so adding one gives the row's end edge, which sits exactly at
    // the right padding.
    EXPECT_EQ(row->geometry().right() + 1, window.bar->width() - StatusBar::kHorizontalPadding);
}

// The query "lossless:" followed by 400 x's is invalid, and its error message is long. The summary
// is cut, but it keeps at least kSummaryMinimumWidth, and the window's minimum width does not
// move.
TEST(StatusBar, ALongQueryErrorIsCutRatherThanWideningTheView) {
    ModelWorld world;
    const auto model = makeModel(world, {{"A", "/media/a"}, {"B", "/media/b"}});
    Window window(*model);
    model->setQuery("lossless:" + std::string(400, 'x'));
    world.settle(*model);
    showChanges();
    ASSERT_TRUE(model->queryError.get());
    const ToneText* summary = window.bar->summary();
    EXPECT_EQ(summary->text().toStdString(), "Invalid search: " + *model->queryError.get());
    EXPECT_EQ(window.host.minimumSizeHint().width(), kNarrowestViewWidth);
    EXPECT_FALSE(summary->isFullyShown());
    EXPECT_GE(summary->width(), StatusBar::kSummaryMinimumWidth);
    // The summary takes space first, so when it needs all of it the chip row is squeezed to zero
    // width.
    EXPECT_EQ(window.bar->chipRow()->width(), 0) << "the summary comes first";
}

// The counts are 100, 200 and 300, giving 600. Removing B leaves 100 + 300 = 400.
TEST(StatusBar, ChipsFollowTheVolumeList) {
    ModelWorld world;
    const auto model = makeModel(world, {{"A", "/media/a"}, {"B", "/media/b"}, {"C", "/media/c"}});
    const auto volumes = model->volumes.get();
    for (std::size_t i = 0; i < volumes.size(); ++i) volumes[i]->count.set(static_cast<std::int64_t>(i + 1) * 100);
    Window window(*model);
    const auto before = window.bar->chips();
    ASSERT_EQ(before.size(), 3u);
    // QPointer becomes null when the chip is deleted, which is how the test sees that the chip was
    // destroyed without touching a dangling pointer.
    const QPointer<VolumeChip> gone = before[1];
    EXPECT_EQ(summaryOf(*window.bar), "600 entries indexed");

    // B is removed while it is still scanning. It has to leave the list anyway, and the chips on
    // either side must keep their identity.
    volumes[1]->scanning.set(true);  // taken out while scanning: dropped from the list
    model->removeVolume(volumes[1]);
    ASSERT_EQ(model->volumes.get().size(), 2u);
    showChanges();
    EXPECT_EQ(window.bar->chips(), (std::vector<VolumeChip*>{before[0], before[2]})) << "the other chips stay";
    EXPECT_TRUE(gone.isNull()) << "the chip of the volume that left is deleted";
    EXPECT_EQ(summaryOf(*window.bar), "400 entries indexed");

    // The local `volumes` list still reaches B after its removal. Changing B's count must not
    // reach the bar, which shows the bar stopped following it.
    volumes[1]->count.set(5000);  // no longer listed: no longer counted or followed
    showChanges();
    EXPECT_EQ(summaryOf(*window.bar), "400 entries indexed");
}

// With no volumes at all, the bar shows only the summary: "0 entries indexed", no chips, a chip
// row of zero width, and no sorting group.
TEST(StatusBar, NoVolumesShowOnlyTheSummary) {
    ModelWorld world;
    const auto model = world.make({}, false);
    ASSERT_TRUE(model->volumes.get().empty());
    Window window(*model);
    EXPECT_TRUE(window.bar->chips().empty());
    EXPECT_FALSE(window.bar->sortingGroup()->isVisible());
    EXPECT_EQ(summaryOf(*window.bar), "0 entries indexed");
    EXPECT_EQ(window.bar->chipRow()->width(), 0);
}

// Each click toggles whether the volume is hidden. It writes the hidden set to the preferences and
// to the settings store under hiddenVolumesKey, and it starts one new search, so the generation
// rises by exactly one per click.
TEST(VolumeChip, ClickHidesThenShowsStoresTheSetAndSearchesAgain) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Computer", "/", true}, {"Backup", "/media/b"}});
    const auto backup = model->volumes.get()[1];
    backup->count.set(4321);
    backup->scanning.set(true);
    world.settle(*model);
    Window window(*model);
    VolumeChip* chip = window.bar->chips()[1];
    ASSERT_EQ(chip->volume(), backup);
    const QString stateText = chip->stateText()->text();
    // A volume that is scanning shows its count, then "scanning …", in a single text.
    EXPECT_EQ(stateText, QStringLiteral("4,321 · scanning \u2026"));
    EXPECT_FALSE(chip->isHiddenVolume());
    EXPECT_EQ(chip->labelOpacity(), 1.0);
    EXPECT_FALSE(chip->eyeGlyph()->isVisible());
    EXPECT_FALSE(chip->nameText()->isStruckOut());

    const std::int64_t before = model->generation();
    chip->click();
    EXPECT_EQ(world.prefs.hiddenVolumes(), Prefs::VolumeIds{"/media/b"});
    EXPECT_EQ(world.settings.textList(Prefs::hiddenVolumesKey), std::vector<std::string>{"/media/b"});
    world.settle(*model);
    EXPECT_EQ(model->generation(), before + 1) << "the model searched again";
    showChanges();
    EXPECT_TRUE(chip->isHiddenVolume());
    // While hidden, the label is dimmed to kHiddenOpacity, the eye.slash glyph appears and the
    // name is struck through. The state text and the spinner stay as they were.
    EXPECT_DOUBLE_EQ(chip->labelOpacity(), VolumeChip::kHiddenOpacity);
    EXPECT_TRUE(chip->eyeGlyph()->isVisible());
    EXPECT_EQ(chip->eyeGlyph()->name(), "eye.slash");
    EXPECT_TRUE(chip->nameText()->isStruckOut());
    EXPECT_EQ(chip->stateText()->text(), stateText) << "a hidden volume keeps its state";
    EXPECT_TRUE(chip->spinner()->isVisible());
    EXPECT_FALSE(window.bar->chips()[0]->isHiddenVolume()) << "the other chip is untouched";

    // The second click takes the volume out of the set again, which leaves an empty list in the
    // store and gives a second search (before + 2).
    chip->click();
    world.settle(*model);
    showChanges();
    EXPECT_TRUE(world.prefs.hiddenVolumes().empty());
    EXPECT_EQ(world.settings.textList(Prefs::hiddenVolumesKey), std::vector<std::string>{});
    EXPECT_EQ(model->generation(), before + 2);
    EXPECT_EQ(chip->labelOpacity(), 1.0);
    EXPECT_FALSE(chip->eyeGlyph()->isVisible());
    EXPECT_FALSE(chip->nameText()->isStruckOut());
}

// The steps are applied in order and never undone, so each state is set on top of the ones before
// it. A failure overrides the scanning text, and going offline overrides the failure and switches
// the drive glyph. The check glyph is visible only while idle, but its colour stays green in every
// step.
TEST(VolumeChip, PartsFollowTheVolumeState) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Computer", "/", true}});
    const auto volume = model->volumes.get()[0];
    volume->count.set(99);
    Window window(*model);
    VolumeChip* chip = window.bar->chips()[0];

    const struct {
        const char* what;
        std::function<void()> change;
        const char* glyph;
        const char* text;
        TextTone tone;
        bool spinner;
        bool check;
    } steps[] = {
        {"idle", [] {}, "internaldrive", "99", TextTone::secondary, false, true},
        {"scanning", [&] { volume->scanning.set(true); }, "internaldrive", "99 · scanning \u2026", TextTone::secondary,
         true, false},
        {"failed", [&] { volume->failure.set("Cannot read the drive"); }, "internaldrive", "Cannot read the drive",
         TextTone::red, false, false},
        {"offline", [&] { volume->offline.set(true); }, "externaldrive.badge.xmark", "99 · not connected",
         TextTone::tertiary, false, false},
    };
    // The `what` field labels each failure, so a broken step can be identified from the loop's
    // output.
    for (const auto& step : steps) {
        step.change();
        showChanges();
        EXPECT_EQ(chip->driveGlyph()->name(), step.glyph) << step.what;
        EXPECT_EQ(chip->stateText()->text().toStdString(), step.text) << step.what;
        EXPECT_EQ(chip->stateText()->tone(), step.tone) << step.what;
        EXPECT_EQ(chip->spinner()->isVisible(), step.spinner) << step.what;
        EXPECT_EQ(chip->checkGlyph()->isVisible(), step.check) << step.what;
        EXPECT_EQ(chip->checkGlyph()->colour(), TextTones::green.resolved(Appearance::light)) << step.what;
    }
    // At this point the volume is still offline from the last step, so its tooltip says it is not
    // connected.
    EXPECT_TRUE(chip->toolTip().contains(QStringLiteral("is not connected"))) << chip->toolTip().toStdString();
}

// The volume's name and path contain markup. The tooltip has to escape it as text (&lt;, &amp;)
// and keep exactly two <p> paragraphs, while the chip's own name label shows the raw characters.
TEST(VolumeChip, TooltipShowsNamesAsTextInTwoParagraphs) {
    ModelWorld world;
    const auto model = makeModel(world, {{"<b>Bold</b> & co", "/media/<i>x</i>"}});
    const auto volume = model->volumes.get()[0];
    volume->offline.set(true);
    Window window(*model);
    const QString tip = window.bar->chips()[0]->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; co is not connected"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    EXPECT_EQ(tip.count(QStringLiteral("<p>")), 2) << tip.toStdString();
    EXPECT_EQ(window.bar->chips()[0]->nameText()->text(), QStringLiteral("<b>Bold</b> & co"));
}

// The darkest pixel of a picture, by its lightness.
int darkest(const QImage& image) {
    // Lightness ranges from 0 to 255, so starting at 255 means any pixel can lower the result; an
    // empty image returns 255.
    int least = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) least = std::min(least, QColor(image.pixel(x, y)).lightness());
    return least;
}

// A hidden part is drawn as if blended over the bar at kHiddenOpacity. With a ground of 240, a
// part shown at 40 and, for example, an opacity of 0.5, the expected value is 240 − (240 − 40) ×
// 0.5 = 140, and a tolerance of 4 is allowed.
TEST(VolumeChip, HiddenLabelIsPaintedAtReducedOpacity) {
    ModelWorld world;
    const auto model = makeModel(world, {{"Backup", "/media/b"}});
    model->volumes.get()[0]->count.set(777);
    Window window(*model);
    VolumeChip* chip = window.bar->chips()[0];
    // The darkest pixel of a part of the label, over the bar's own background; the parts whose
    // look does not change otherwise (the name is struck through when hidden).
    const auto darkestOf = [&](const QWidget* part) {
        // The bar is grabbed, not the part, so the pixels include the bar's own background that
        // the dimmed part blends with.
        return darkest(window.bar->grab(QRect(part->mapTo(window.bar, QPoint(0, 0)), part->size())).toImage());
    };
    const QWidget* parts[] = {chip->driveGlyph(), chip->checkGlyph(), chip->stateText()};
    std::vector<int> shown;
    for (const QWidget* part : parts) shown.push_back(darkestOf(part));
    const int ground = Theme::bar.resolved(Appearance::light).lightness();

    chip->click();
    showChanges();
    ASSERT_TRUE(chip->isHiddenVolume());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The part has to be at least 60 darker than the ground; otherwise the dimmed and undimmed
        // values would be too close to tell apart.
        ASSERT_LT(shown[i], ground - 60) << "part " << i << " stands out from the bar";
        const double expected = ground - (ground - shown[i]) * VolumeChip::kHiddenOpacity;
        EXPECT_NEAR(darkestOf(parts[i]), expected, 4) << "part " << i << ", shown at " << shown[i];
    }
}

// The five chips of the pictures: idle (the system disk), scanning, offline, failed and hidden.
std::shared_ptr<AppModel> pictureModel(ModelWorld& world) {
    // The counts 1,284,113 + 48,210 + 310,442 + 9,876 add up to 1,652,641, which is the German
    // total below. Camera has only a failure and no count. Archive is listed in the hidden set.
    const auto model = makeModel(world, {{"Computer", "/", true},
                                         {"Music SSD", "/media/alex/Music SSD"},
                                         {"Backup 2019", "/media/alex/Backup 2019"},
                                         {"Camera", "/media/alex/Camera"},
                                         {"Archive", "/media/alex/Archive"}});
    const auto& v = model->volumes.get();
    v[0]->count.set(1284113);
    v[0]->seconds.set(14.2);
    v[1]->count.set(48210);
    v[1]->scanning.set(true);
    v[2]->count.set(310442);
    v[2]->offline.set(true);
    v[2]->catalogDate = std::chrono::system_clock::time_point{std::chrono::seconds(1709823600)};
    v[3]->failure.set("Cannot open “/media/alex/Camera”");
    v[4]->count.set(9876);
    world.prefs.setHiddenVolumes({"/media/alex/Archive"});
    world.settle(*model);
    return model;
}

// The pictures are saved to be looked at by eye. The English bar is shown light, dark and with a
// query error, and the German bar gets a wider window.
TEST(StatusBar, Pictures) {
    constexpr int kWide = 1060;
    constexpr int kWideGerman = 1180;
    {
        ModelWorld world;
        const auto model = pictureModel(world);
        test::fill(*model->volumes.get()[0], {{"Meeting notes.txt"}, {"Meeting agenda.txt"}});
        model->setQuery("meeting");
        world.settle(*model);
        Window light(*model, kWide);
        // Two entries contain "meeting", so the light bar starts with "2 hits · ".
        EXPECT_EQ(summaryOf(*light.bar).rfind("2 hits · ", 0), 0u);
        quorvanta::test::saveShot(*light.bar, "statusbar");
        // A second window over the same model, in the dark palette; both windows stay open until
        // the end of the block.
        Window dark(*model, kWide, Appearance::dark);
        quorvanta::test::saveShot(*dark.bar, "statusbar-dark");

        model->setQuery("meeting ext:");
        world.settle(*model);
        showChanges();
        EXPECT_EQ(light.bar->summary()->tone(), TextTone::red);
        quorvanta::test::saveShot(*light.bar, "statusbar-error");
    }
    {
        // The scope is in force only inside this block, so the English checks above are not
        // affected by it.
        LanguageScope german("de");
        ModelWorld world;
        core::Lang::shared().setChoice("de");  // the model's world starts in English
        const auto model = pictureModel(world);
        Window window(*model, kWideGerman);
        // German writes thousands with dots, so the same total of 1,652,641 appears as
        // "1.652.641".
        EXPECT_EQ(summaryOf(*window.bar), "1.652.641 Einträge indexiert");
        quorvanta::test::saveShot(*window.bar, "statusbar-de");
    }
}

}  // namespace
}  // namespace quorvanta::app
