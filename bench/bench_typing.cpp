// Typing into the search field of a large index, from the key to the painted rows: an application
// model without persisting, its volumes filled with bench/SyntheticIndex.h's entries through the
// engine's batch interface and every sort order built (as the maintenance tick leaves them), and
// the results table in a window of 1000 × 700 under the offscreen platform. Three indexes:
//   1M     one volume of 1,000,000 entries
//   2x5M   two volumes of 5,000,000 entries each, with the global name order built
//   10M    one volume of 10,000,000 entries
// kRuns runs per keystroke of a typed sequence of broad and narrow queries (KeySequence below). Each
// timed keystroke follows the one before it, typed untimed, so that the searchers narrow as they
// do while typing; the time runs from setting the query to the repainted table: the search on the
// model's queue, its publication on the (manual) main queue, and the table's reset and paint one
// turn of the Qt event loop later (a synchronous paint when that turn painted nothing, so that
// each keystroke counts one paint, as in the application).
//
// Counters: p50_ms and p95_ms of the keystroke; its parts (p50): search_ms (from the key to the
// search's end on the model's queue: parse, search, order, merge), publish_ms (the publication on
// the main queue) and table_ms (the table's reset and paint); rows published, narrowed (volumes
// answered by narrowing, per keystroke), rss_mb after the run and peak_rss_mb (the peak since the
// index was made, the index included).
// The label holds a digest of the published rows: a change that keeps the results keeps it.
//
//   QT_QPA_PLATFORM=offscreen build-release/bench/bench_typing --benchmark_filter='typing/10M/'
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/search/Searcher.h"
#include "bench/ModelWorld.h"
#include "bench/ProcessMemory.h"
#include "bench/QtBenchMain.h"
#include "bench/SyntheticIndex.h"
#include "platform/dispatch/ParallelFor.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvanta;

// The keystrokes in the order typed: a word key by key (broad, then narrower), a second word that
// narrows to a few hits, a backspace, a new word over the whole field, and the field cleared (every
// entry).
const std::vector<std::string>& keySequence() {
    static const std::vector<std::string> keys = {"t",       "tr",       "tra",       "trac",       "track",
                                                  "track 1", "track 12", "track 123", "track 1234", "track 123",
                                                  "r",       "re",       "rep",       "repo",       ""};
    return keys;
}

struct Shape {
    const char* name;
    std::uint32_t volumes;
    std::uint32_t entriesEach;
};
constexpr std::array<Shape, 3> kShapes = {{{"1M", 1, 1'000'000}, {"2x5M", 2, 5'000'000}, {"10M", 1, 10'000'000}}};

// Counts the paint events of the widget it watches.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Runs per keystroke: enough that the 95th percentile is not the slowest run, which on a shared
// machine is often a pause of the machine's own.
constexpr int kRuns = 40;

// One index shape with its model and table.
struct World {
    bench::ModelWorld services;
    std::shared_ptr<app::AppModel> model;
    std::unique_ptr<app::ResultsTable> table;
    PaintCount painted;  // of the table's viewport

    explicit World(const Shape& shape) {
        std::vector<std::string> roots;
        for (std::uint32_t v = 0; v < shape.volumes; ++v) roots.push_back("/bench/volume" + std::to_string(v));
        model = app::AppModel::create(roots, false, services.deps());
        for (const auto& volume : model->volumes.get()) {
            const auto& index = volume->index();
            bench::fillSyntheticEntries(index->s(), shape.entriesEach);
            platform::parallelFor(core::allSortKeys.size(),
                                  [&](std::size_t k) { index->permutation(core::allSortKeys[k]); });
            volume->scanning.set(false);
        }
        if (shape.volumes > 1) {
            model->maintainGlobal();
            services.main.waitUntil([&] { return !model->globalBuilding(); });
            settle();
            if (!model->global()) std::abort();
        }
        table = std::make_unique<app::ResultsTable>(*model);
        table->resize(1000, 700);
        table->show();
        table->findChild<QAbstractScrollArea*>()->viewport()->installEventFilter(&painted);
        QCoreApplication::processEvents();
        bench::resetPeakResident();
    }

    void settle() {
        model->queue().sync([] {});
        services.main.drain();
    }

    // Where one keystroke's time went, in ms.
    struct Phases {
        double search = 0;   // from the key to the search's end on the model's queue
        double publish = 0;  // the publication on the main queue
        double table = 0;    // the table's reset and paint
        double total() const { return search + publish + table; }
    };

    // Types `text` (the whole field) and waits for the repainted table.
    Phases type(const std::string& text) {
        using Clock = std::chrono::steady_clock;
        const auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        const Clock::time_point start = Clock::now();
        model->setQuery(text);
        model->queue().sync([] {});
        const Clock::time_point searched = Clock::now();
        services.main.drain();
        const Clock::time_point published = Clock::now();
        const int paintsBefore = painted.paints;
        QCoreApplication::processEvents();
        if (painted.paints == paintsBefore) table->repaint();
        return {ms(start, searched), ms(searched, published), ms(published, Clock::now())};
    }

    std::uint64_t narrowings() const {
        std::uint64_t n = 0;
        for (const auto& volume : model->volumes.get()) n += volume->searcher()->narrowingsForTesting();
        return n;
    }
};

// The one world alive: a run of another shape lets the last one go before it makes its own.
struct Fixture {
    const Shape* shape = nullptr;
    std::unique_ptr<World> world;

    World& get(const Shape& wanted) {
        if (shape != &wanted) {
            world.reset();
            world = std::make_unique<World>(wanted);
            shape = &wanted;
        }
        return *world;
    }
};

Fixture& fixture() { return bench::SharedFixture<Fixture>::get(); }

// FNV-1a over the row keys, in order.
std::uint64_t digest(const std::vector<app::RowKey>& rows) {
    std::uint64_t h = 1469598103934665603ull;
    for (const app::RowKey row : rows) {
        h ^= row;
        h *= 1099511628211ull;
    }
    return h;
}

void typeKey(benchmark::State& state, const Shape& shape, std::size_t key) {
    World& w = fixture().get(shape);
    const std::string& text = keySequence()[key];
    const std::string& before = key == 0 ? std::string() : keySequence()[key - 1];
    std::vector<double> ms, searchMs, publishMs, tableMs;
    std::uint64_t narrowed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.type(before);
        const std::uint64_t narrowedBefore = w.narrowings();
        state.ResumeTiming();
        const World::Phases phases = w.type(text);
        ms.push_back(phases.total());
        searchMs.push_back(phases.search);
        publishMs.push_back(phases.publish);
        tableMs.push_back(phases.table);
        narrowed += w.narrowings() - narrowedBefore;
    }
    // Nearest rank: the smallest value with at least pct % of the runs at or below it.
    const auto percentile = [](std::vector<double> v, std::size_t pct) {
        std::sort(v.begin(), v.end());
        const std::size_t rank = (v.size() * pct + 99) / 100;
        return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
    };
    state.counters["p50_ms"] = percentile(ms, 50);
    state.counters["p95_ms"] = percentile(ms, 95);
    state.counters["search_ms"] = percentile(searchMs, 50);
    state.counters["publish_ms"] = percentile(publishMs, 50);
    state.counters["table_ms"] = percentile(tableMs, 50);
    state.counters["narrowed"] = double(narrowed) / double(ms.size());
    const auto& rows = w.model->results.get()->rows();
    state.counters["rows"] = double(rows.size());
    state.counters["rss_mb"] = double(bench::statusKiB("VmRSS:")) / 1024;
    state.counters["peak_rss_mb"] = double(bench::statusKiB("VmHWM:")) / 1024;
    char label[64];
    std::snprintf(label, sizeof label, "digest %016" PRIx64, digest(rows));
    state.SetLabel(label);
}

void registerRuns() {
    for (const Shape& shape : kShapes) {
        for (std::size_t key = 0; key < keySequence().size(); ++key) {
            char name[64];
            std::snprintf(name, sizeof name, "typing/%s/%02zu '%s'", shape.name, key, keySequence()[key].c_str());
            benchmark::RegisterBenchmark(name, [&shape, key](benchmark::State& state) { typeKey(state, shape, key); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(kRuns);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return quorvanta::bench::runQtBenchmarks<Fixture>(argc, argv, registerRuns); }
