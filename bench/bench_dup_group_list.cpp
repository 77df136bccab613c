// The duplicate window's group list with 20,000 groups of 3 members, under the offscreen platform:
// the window over a DupModel and an application model without persisting, shown at 960 × 720.
//   set_groups_first_paint  the model publishes the result where none was shown: the view's refresh
//                           copies it into the group list's model in one reset, the summary line is
//                           computed, then the window paints (every group collapsed)
//   expand_all_paint        every group opened, then the window paints
//   scroll_to_end_paint     every group open, the list scrolled from the top to its last member,
//                           then paint
//   keeper_change_paint     one group's keeper moves (one dataChanged per changed range), then paint
// The counter "resets" is the group list model's resets per iteration; it must stay at 1 and 0.
// Run it from a Release build:
//   build-release/bench/bench_dup_group_list
#include "QuorvantaApp/Duplicates/DupGroupModel.h"
#include "QuorvantaApp/Duplicates/DuplicatesView.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/reports/DupModel.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "bench/ModelWorld.h"
#include "bench/QtBenchMain.h"

#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quorvanta;

constexpr int kGroups = 20'000;
constexpr int kMembers = 3;

// Groups as the finder gives them: each member a file of its own folder, with a size and a date.
std::vector<audio::DupGroup> makeGroups() {
    std::vector<audio::DupGroup> groups;
    groups.reserve(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        audio::DupGroup group;
        group.id = g + 1;
        for (int m = 0; m < kMembers; ++m)
            group.members.push_back({0, g * kMembers + m,
                                     "/data/music/artist " + std::to_string(g % 500) + "/album " + std::to_string(g) +
                                         "/" + std::to_string(m) + " track.mp3",
                                     static_cast<std::uint64_t>(4'000'000 + g), 1'700'000'000, std::nullopt});
        groups.push_back(std::move(group));
    }
    return groups;
}

struct Fixture {
    bench::ModelWorld world;
    std::shared_ptr<app::AppModel> model;
    std::unique_ptr<app::DupModel> dupes;
    app::ScriptedDialogs dialogs;
    app::RecordingDesktopServices desktop;
    std::unique_ptr<app::DuplicatesView> view;
    const std::vector<audio::DupGroup> groups = makeGroups();
    int resets = 0;

    Fixture() {
        model = app::AppModel::create({"/data"}, false, world.deps());
        dupes = std::make_unique<app::DupModel>(world.main);
        view = std::make_unique<app::DuplicatesView>(*dupes, *model, dialogs, desktop);
        QObject::connect(view->groupModel(), &QAbstractItemModel::modelReset, [this] { ++resets; });
        view->resize(960, 720);
        view->show();
        QCoreApplication::processEvents();
    }
    ~Fixture() {
        view.reset();
        dupes.reset();
    }

    // The model publishes `result`; the view takes it on its next refresh.
    void publish(std::vector<audio::DupGroup> result) {
        dupes->groups.set(std::move(result));
        QCoreApplication::processEvents();
    }
    QTreeView& list() const { return *view->groupList(); }
    void paint() const { view->repaint(); }
};

Fixture& fixture() { return quorvanta::bench::SharedFixture<Fixture>::get(); }

void setGroupsFirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    int resets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.publish({});
        f.paint();
        auto result = f.groups;
        f.resets = 0;
        state.ResumeTiming();
        f.publish(std::move(result));
        f.paint();
        state.PauseTiming();
        resets = f.resets;
        state.ResumeTiming();
    }
    state.counters["groups"] = f.view->groupModel()->rowCount();
    state.counters["resets"] = resets;
}

void expandAllPaint(benchmark::State& state) {
    Fixture& f = fixture();
    f.publish(f.groups);
    f.resets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.list().collapseAll();
        f.list().scrollToTop();
        f.paint();
        state.ResumeTiming();
        f.list().expandAll();
        f.paint();
    }
    state.counters["resets"] = f.resets;
}

void scrollToEndPaint(benchmark::State& state) {
    Fixture& f = fixture();
    f.publish(f.groups);
    f.list().expandAll();
    f.resets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.list().scrollToTop();
        f.paint();
        state.ResumeTiming();
        f.list().scrollToBottom();
        f.paint();
    }
    state.counters["resets"] = f.resets;
}

void keeperChangePaint(benchmark::State& state) {
    Fixture& f = fixture();
    f.publish(f.groups);
    f.list().expandAll();
    f.paint();
    f.resets = 0;
    std::int64_t keep = 0;
    for (auto _ : state) {
        keep = (keep + 1) % kMembers;
        f.dupes->setKeep(1, keep);
        QCoreApplication::processEvents();
        f.paint();
    }
    state.counters["resets"] = f.resets;
}

}  // namespace

int main(int argc, char** argv) {
    return quorvanta::bench::runQtBenchmarks<Fixture>(argc, argv,
                                                      {{"set_groups_first_paint", setGroupsFirstPaint},
                                                       {"expand_all_paint", expandAllPaint},
                                                       {"scroll_to_end_paint", scrollToEndPaint},
                                                       {"keeper_change_paint", keeperChangePaint}});
}
