// Typing into the search field of a large index, from the key to the painted rows, in two kinds
// of runs.
//
// typing/<shape>/<keystroke>: an application model without persisting, its volumes filled with
// bench/SyntheticIndex.h's entries through the engine's batch interface and every sort order built
// (as the maintenance tick leaves them), and the results table in a window of 1000 × 700 under the
// offscreen platform. Three indexes:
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
// resumed/<shape>: what the window meets after a start. Generated trees (quorvanta-cli gen-tree's
// names, every file named "track_<j>_<n> remix.<ext>") are scanned once by a persisting model,
// which saves their snapshots (and, for two volumes, the global order); each run then makes a
// persisting model that loads those snapshots, resumes them by the reconcile rule (the folder-time
// reconcile and the file stat pass over the disk) and starts typing at once, a key about every
// kResumedGapMs after the last one's rows were painted, through the end of the catch-up and
// kSettledSeconds beyond. Here the model's main queue is the application's own, on the Qt event
// loop with the real clock, so the maintenance tick, the catch-up's end and every background
// completion run between the keys as they do in the window. Shapes:
//   1M     one volume: QuorvantaTestTree1M, 1,000,000 files
//   10M    one volume over QuorvantaTyping, which holds QuorvantaTestTreeA and QuorvantaTestTreeB
//          of 5,000,000 files each (10.2 M entries)
//   2x5M   the two trees of 10M as two volumes, with the global name order
// The trees (one inode per entry: about 11.3 M inodes for all three shapes) and the snapshots
// (about 1.5 GB) are made once in $QUORVANTA_BENCH_DIR (else $TMPDIR, else /tmp) and kept there.
// Each key (kResumedSequence) counts as "during catch-up" when it was typed while a volume was
// still updating, else "settled"; its time runs from setting the query to the painted rows of the
// first result set published after it.
// Counters: catchup_p50_ms, catchup_p95_ms, catchup_max_ms and settled_p50_ms, settled_p95_ms,
// settled_max_ms over the keys of all runs; catchup_keys, settled_keys; catchup_s (from the start
// of the scans to the end of the catch-up, p50 of the runs); load_ms (making the model, which
// loads the snapshots; p50); peak_rss_mb. The label holds a digest of the rows of every word of
// the sequence typed again once settled.
// QUORVANTA_BENCH_RESUMES sets the runs per shape (default 3); QUORVANTA_BENCH_KEYLOG=FILE appends
// one line per key (shape, run, ms since the start, phase, text, key to rows, key to publication,
// rows); QUORVANTA_BENCH_INOTIFY=1 watches the folders through inotify as the application does
// (the 10 M tree takes every watch the kernel allows one user), else a quiet event source.
//
// compacting/10M: typing while the maintenance tick compacts a volume and swaps its successor in.
// One synthetic volume as typing/'s (200,000 folders of 50 files: 10.2 M entries, sort orders
// built, the audio analysis taken as done), of which every folder f with f % 17 < 5 (3.0 M
// entries) is then removed by a refresh that lists those folders and finds them gone (the entries
// have no files behind them; the root's presence check is told the root is there). That passes
// the floor and the share of maintenance::compactionDue. The key sequence is typed over and over,
// each key as soon as the last one's rows are painted, with typing/'s key time: first
// kBaselineRounds rounds without a tick, then on with the model's fake clock following the real
// one, so that the tick runs every 0.5 s among the keys and starts the compaction on the scan
// queue. What the model posts to the main queue (the tick, the swap of the successor state, the
// end of the hand-over) runs in the drain of the key it lands in, as it would hold up that key in
// the window. Typing goes on until the successor serves, the old index has handed over and been
// released, then one round more.
// Counters: the p50, p95 and max of the key time and the keys (before_p50_ms ... before_keys) of
// the baseline rounds (before_), of the keys from the tick that started the compaction to the
// release of the old index (during_) and of the round after it (after_); swap_key_ms and
// swap_publish_ms (the key whose drain swapped the successor in, and that drain: the swap, the
// publications); next_key_ms (the key after it, the first search of the successor's searcher);
// handover_key_ms (the key whose drain ended the hand-over, often the swap's); compaction_s (from
// the tick that started it to the swap), release_s (from that tick to the old index released);
// entries_after; rss_before_mb (before the compaction), rss_after_mb (after the last round),
// peak_rss_mb (from the compaction's start: both indexes). QUORVANTA_BENCH_KEYLOG=FILE appends one
// line per key here too ("compacting", ms since the first key, phase, text, key to rows, and its
// search, publish and table parts).
//
//   QT_QPA_PLATFORM=offscreen build-release/bench/bench_typing --benchmark_filter='typing/10M/'
//   QUORVANTA_BENCH_DIR=/big/disk build-release/bench/bench_typing --benchmark_filter='resumed/10M'
//   QT_QPA_PLATFORM=offscreen build-release/bench/bench_typing --benchmark_filter='compacting/'
#include "QuorvantaApp/ResultsTable/ResultsTable.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "QuorvantaCore/audio_table/AudioTable.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/search/KeptSearchMemory.h"
#include "QuorvantaCore/search/Searcher.h"
#include "audio/indexer/AudioIndexer.h"
#include "bench/ModelWorld.h"
#include "bench/ProcessMemory.h"
#include "bench/QtBenchMain.h"
#include "bench/SyntheticIndex.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/events/InotifySource.h"
#include "platform/events/RecordedSource.h"
#include "quorvanta_cli/GenTreeCommand.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// ---- The resumed model ----

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The keys typed over and over while a resumed model catches up: a word that every file's name
// holds (each key keeps every file), then the synthetic runs' sequence. No key repeats the one
// before it, the last one included, so that each one starts a search.
const std::vector<std::string>& resumedSequence() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = {"r", "re", "rem", "remi", "remix"};
        all.insert(all.end(), keySequence().begin(), keySequence().end());
        return all;
    }();
    return keys;
}

// Between a key's painted rows and the next key.
constexpr int kResumedGapMs = 40;
// How long typing goes on once every volume has caught up.
constexpr double kSettledSeconds = 4;

struct ResumedShape {
    const char* name;
    std::vector<std::string> roots;  // below the bench folder
};

fs::path benchFolder() {
    for (const char* name : {"QUORVANTA_BENCH_DIR", "TMPDIR"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "/tmp";
}

const std::vector<ResumedShape>& resumedShapes() {
    static const std::vector<ResumedShape> shapes = {
        {"1M", {"QuorvantaTestTree1M"}},
        {"10M", {"QuorvantaTyping"}},
        {"2x5M", {"QuorvantaTyping/QuorvantaTestTreeA", "QuorvantaTyping/QuorvantaTestTreeB"}},
    };
    return shapes;
}

// A marker file outside the trees (inside one it would be an entry of the index).
void touch(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Makes the generated tree at `root` with `files` files unless a run made it whole before (its
// marker in the bench folder, outside every tree, says so).
void ensureGenTree(const fs::path& root, std::int64_t files) {
    const fs::path marker = benchFolder() / ("." + root.filename().string() + ".complete");
    if (fs::exists(marker)) return;
    fs::create_directories(root.parent_path());
    std::fprintf(stderr, "making %s (%lld files) ...\n", root.c_str(), static_cast<long long>(files));
    // The bench folder is ours: the tool's check that the tree lies in the home folder is not needed.
    cli::genTree({root, fs::canonical(root.parent_path()), root.filename()}, files);
    touch(marker);
}

void ensureTrees(const ResumedShape& shape) {
    const fs::path base = benchFolder();
    if (std::string(shape.name) == "1M")
        ensureGenTree(base / "QuorvantaTestTree1M", 1'000'000);
    else
        for (const char* tree : {"QuorvantaTestTreeA", "QuorvantaTestTreeB"})
            ensureGenTree(base / "QuorvantaTyping" / tree, 5'000'000);
}

// Runs the Qt event loop (and so the model's main queue) until `done`; the maintenance tick posts
// at least every 0.5 s, so the wait always comes round to ask again.
void pumpUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void pumpFor(int ms) {
    const SteadyClock::time_point end = SteadyClock::now() + std::chrono::milliseconds(ms);
    QTimer::singleShot(ms, [] {});
    pumpUntil([&] { return SteadyClock::now() >= end; });
}

// A persisting model over the shape's roots, on the application's main queue, its snapshots
// resumed by the reconcile rule.
struct ResumedModel {
    ResumedModel(const ResumedShape& shape, const fs::path& data) {
        app::AppModel::Dependencies d(main);
        d.prefs = &prefs;
        d.defaults = &settings;
        d.dataFolder = data;
        d.candidates = std::make_shared<bench::NoDrives>();
        d.content = [] { return std::shared_ptr<core::ContentIndex>(); };
        const char* inotify = std::getenv("QUORVANTA_BENCH_INOTIFY");
        if (inotify && std::string(inotify) == "1")
            d.events = std::make_shared<platform::InotifySource>();
        else
            d.events = std::make_shared<platform::RecordedSource>(platform::Journal{});
        d.resume = [](const core::SnapshotInfo&, const std::string&, const platform::MountEntry*) {
            return core::VolumeID::Resume::reconcile;
        };
        std::vector<std::string> roots;
        for (const std::string& root : shape.roots) roots.push_back((benchFolder() / root).string());
        const SteadyClock::time_point start = SteadyClock::now();
        model = app::AppModel::create(roots, true, d);
        loadMs = msBetween(start, SteadyClock::now());
    }
    ~ResumedModel() {
        table.reset();
        model.reset();
    }

    bool updating() const {
        const auto& all = model->volumes.get();
        return std::any_of(all.begin(), all.end(), [](const auto& v) { return v->updating.get(); });
    }

    app::QtMainQueue main;
    platform::MemorySettings settings;
    app::Prefs prefs{settings};
    std::shared_ptr<app::AppModel> model;
    std::unique_ptr<app::ResultsTable> table;
    PaintCount painted;
    double loadMs = 0;
};

// The shape's snapshots (and global order), made once by a full scan of its trees.
fs::path ensureSnapshots(const ResumedShape& shape) {
    ensureTrees(shape);
    const fs::path base = benchFolder() / "QuorvantaTypingData";
    const fs::path data = base / shape.name;
    const fs::path marker = base / (std::string(shape.name) + ".complete");
    if (fs::exists(marker)) return data;
    fs::remove_all(data);
    fs::create_directories(data);
    std::fprintf(stderr, "scanning and saving %s ...\n", shape.name);
    {
        ResumedModel made(shape, data);
        app::AppModel& model = *made.model;
        const std::size_t volumes = model.volumes->size();
        // A save counts as one of the background saves even when it failed: a failure ends the
        // run, since the runs after it would scan anew without a word.
        std::optional<std::string> failed;
        const auto told = model.saveFailed.connect([&](const app::AppModel::SaveFailure& f) { failed = f.text(); });
        model.startScans();
        pumpUntil([&] {
            return failed || (!model.anyScanning() && model.backgroundSavesForTesting() >= volumes &&
                              (volumes < 2 || (model.global() && !model.globalBuilding())));
        });
        if (failed) {
            std::fprintf(stderr, "bench_typing: %s\n", failed->c_str());
            std::exit(1);
        }
    }
    touch(marker);
    return data;
}

struct KeyTime {
    bool catchingUp = false;
    double ms = 0;         // key to painted rows
    double publishMs = 0;  // key to the published rows
};

// Types `text` and waits for the painted rows of the first result set published after it.
KeyTime typeResumed(ResumedModel& w, const std::string& text) {
    KeyTime key;
    key.catchingUp = w.updating();
    const auto before = w.model->results.get();
    const SteadyClock::time_point start = SteadyClock::now();
    w.model->setQuery(text);
    pumpUntil([&] { return w.model->results.get() != before; });
    const SteadyClock::time_point published = SteadyClock::now();
    const int paintsBefore = w.painted.paints;
    QCoreApplication::processEvents();
    if (w.painted.paints == paintsBefore) w.table->repaint();
    key.publishMs = msBetween(start, published);
    key.ms = msBetween(start, SteadyClock::now());
    return key;
}

double nearestRank(std::vector<double> v, std::size_t pct) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t rank = (v.size() * pct + 99) / 100;
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// Sets <prefix>_p50_ms, <prefix>_p95_ms, <prefix>_max_ms and <prefix>_keys over the keys' times.
void keyCounters(benchmark::State& state, const std::string& prefix, const std::vector<double>& ms) {
    state.counters[prefix + "_p50_ms"] = nearestRank(ms, 50);
    state.counters[prefix + "_p95_ms"] = nearestRank(ms, 95);
    state.counters[prefix + "_max_ms"] = nearestRank(ms, 100);
    state.counters[prefix + "_keys"] = double(ms.size());
}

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
    void release() {
        world.reset();
        shape = nullptr;
    }
};

Fixture& fixture() { return bench::SharedFixture<Fixture>::get(); }

// FNV-1a over the row keys, in order.
std::uint64_t digest(app::RowListView rows) {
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

// Paints rows once over a small index, so that what the process loads on its first rows (fonts,
// the file-type database, icons) is not counted against the first key: the window has loaded it
// by the time the user types.
void warmUpTable() {
    static bool warm = false;
    if (warm) return;
    warm = true;
    bench::ModelWorld services;
    const auto model = app::AppModel::create({"/bench/warm-up"}, false, services.deps());
    bench::fillSyntheticEntries(model->volumes->at(0)->index()->s(), 1000);
    model->volumes->at(0)->scanning.set(false);
    app::ResultsTable table(*model);
    table.resize(1000, 700);
    table.show();
    model->setQuery("t");
    model->queue().sync([] {});
    services.main.drain();
    QCoreApplication::processEvents();
    table.repaint();
}

void typeWhileResuming(benchmark::State& state, const ResumedShape& shape) {
    fixture().release();
    const fs::path data = ensureSnapshots(shape);
    warmUpTable();
    const char* logPath = std::getenv("QUORVANTA_BENCH_KEYLOG");
    std::FILE* log = logPath ? std::fopen(logPath, "a") : nullptr;
    const std::vector<std::string>& keys = resumedSequence();
    std::vector<double> catchUp, settled, catchUpSeconds, loadMs;
    std::uint64_t rowsDigest = 0;
    int run = 0;
    bench::resetPeakResident();
    for (auto _ : state) {
        // Each run starts as a started process does, with no search memory kept from the runs
        // and shapes before it.
        core::dropKeptSearchMemory();
        ResumedModel w(shape, data);
        loadMs.push_back(w.loadMs);
        w.table = std::make_unique<app::ResultsTable>(*w.model);
        w.table->resize(1000, 700);
        w.table->show();
        w.table->findChild<QAbstractScrollArea*>()->viewport()->installEventFilter(&w.painted);
        w.model->prepareSearchMemory();  // as the application does before it builds its windows
        const SteadyClock::time_point start = SteadyClock::now();
        w.model->startScans();
        std::optional<SteadyClock::time_point> caughtUp;
        for (std::size_t k = 0;; ++k) {
            if (!caughtUp && !w.updating()) {
                caughtUp = SteadyClock::now();
                catchUpSeconds.push_back(msBetween(start, *caughtUp) / 1000);
            }
            if (caughtUp && msBetween(*caughtUp, SteadyClock::now()) > kSettledSeconds * 1000) break;
            const std::string& text = keys[k % keys.size()];
            const double at = msBetween(start, SteadyClock::now());
            const KeyTime key = typeResumed(w, text);
            (key.catchingUp ? catchUp : settled).push_back(key.ms);
            if (log)
                std::fprintf(log, "%s\t%d\t%.1f\t%s\t'%s'\t%.1f\t%.1f\t%zu\n", shape.name, run, at,
                             key.catchingUp ? "catchup" : "settled", text.c_str(), key.ms, key.publishMs,
                             w.model->results.get()->rows().size());
            pumpFor(kResumedGapMs);
        }
        // The rows of every word, typed again once settled: the same rows in the same order as
        // any other build gives for the same trees.
        std::uint64_t runDigest = 1469598103934665603ull;
        for (const std::string& text : keys) {
            // The same text again runs no search: its rows are those shown.
            if (text != w.model->query.get()) typeResumed(w, text);
            runDigest = (runDigest ^ digest(w.model->results.get()->rows())) * 1099511628211ull;
        }
        if (run > 0 && runDigest != rowsDigest) state.SkipWithError("the rows differ between runs");
        rowsDigest = runDigest;
        ++run;
    }
    if (log) std::fclose(log);
    keyCounters(state, "catchup", catchUp);
    keyCounters(state, "settled", settled);
    state.counters["catchup_s"] = nearestRank(catchUpSeconds, 50);
    state.counters["load_ms"] = nearestRank(loadMs, 50);
    state.counters["peak_rss_mb"] = double(bench::statusKiB("VmHWM:")) / 1024;
    char label[64];
    std::snprintf(label, sizeof label, "digest %016" PRIx64, rowsDigest);
    state.SetLabel(label);
}

// ---- Compaction while typing ----

// The 10M shape's entries and then some: 200,000 folders of 50 files.
constexpr Shape kCompactedShape = {"10M", 1, 10'200'000};
constexpr int kBaselineRounds = 3;
// A compaction that has not started by then, or not released the old index by then since it
// started, ends the run with an error.
constexpr double kCompactionLimitSeconds = 120;

// Removes every synthetic folder f with f % 17 < 5 and its files through the index's refresh, and
// builds again the sort orders it left stale. Gives the entries removed.
std::int64_t removeFolders(core::VolumeIndex& index) {
    // The synthetic root was committed, not scanned: it is recorded as a scan records its root, so
    // that a refresh finds the folders below it. It is no folder on the disk either: its presence
    // check is told it is there (for the rest of the run; a compaction keeps the probe), so that
    // the folders the refresh cannot list count as gone.
    fidx* const h = index.s();
    {
        std::lock_guard lock(h->priv->engine);
        h->priv->roots.push_back(0);
    }
    index.setRootProbeForTesting([](const std::string&) { return core::RootState{true, true, false}; });
    std::set<std::string> gone;
    const std::uint32_t folders = (index.count() - 1) / 51;
    for (std::uint32_t f = 0; f < folders; ++f)
        if (f % 17 < 5) gone.insert("/data/folder " + std::to_string(f));
    const core::RefreshStats stats = index.refresh(gone, {}, app::maintenance::kRefreshThreads);
    const std::vector<core::SortKey> stale = index.staleKeys();
    platform::parallelFor(stale.size(), [&](std::size_t k) { index.rebuildPermutation(stale[k]); });
    return stats.removed;
}

// Stores the rows that a finished audio analysis leaves for the synthetic audio files (no facts:
// no file stands behind them), so that the tick finds the analysis done, as on a volume that has
// been served a while; its renumbered table comes along with the compaction.
void markAudioAnalysed(app::VolumeState& volume) {
    const std::shared_ptr<core::VolumeIndex>& index = volume.index();
    std::vector<core::AudioTable::Row> rows;
    for (const std::uint32_t e : audio::AudioIndexer(index, 1).pending().todo)
        if (!index->flags(e).contains(core::EntryFlags::deleted)) rows.push_back({e, index->mtime(e), {}});
    index->audioAttached()->upsert(std::move(rows));
    volume.audioSig = {index->count(), index->mutations()};
}

void typeWhileCompacting(benchmark::State& state) {
    fixture().release();
    warmUpTable();
    const char* logPath = std::getenv("QUORVANTA_BENCH_KEYLOG");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(logPath ? std::fopen(logPath, "a") : nullptr,
                                                              std::fclose);
    for (auto _ : state) {
        World w(kCompactedShape);
        std::weak_ptr<app::VolumeState> old = w.model->volumes->at(0);
        std::weak_ptr<core::VolumeIndex> oldIndex = w.model->volumes->at(0)->index();
        const std::int64_t removed = removeFolders(*oldIndex.lock());
        {
            const core::VolumeIndex& index = *oldIndex.lock();
            app::maintenance::CompactionFacts facts;
            facts.entries = index.count();
            facts.deleted = index.deletedCount();
            if (removed < 3'000'000 || !app::maintenance::compactionDue(facts)) {
                state.SkipWithError("the removals did not make the volume due for compaction");
                return;
            }
        }
        markAudioAnalysed(*w.model->volumes->at(0));
        w.settle();
        const std::vector<std::string>& keys = keySequence();
        std::size_t k = 0;
        const SteadyClock::time_point begin = SteadyClock::now();
        const char* phase = "before";
        // Types the next key of the sequence (and logs it).
        const auto typeNext = [&] {
            const std::string& text = keys[k++ % keys.size()];
            const double at = msBetween(begin, SteadyClock::now());
            const World::Phases phases = w.type(text);
            if (log)
                std::fprintf(log.get(), "compacting\t%.1f\t%s\t'%s'\t%.1f\t%.1f\t%.1f\t%.1f\n", at, phase, text.c_str(),
                             phases.total(), phases.search, phases.publish, phases.table);
            return phases;
        };

        std::vector<double> before, during, after;
        for (int round = 0; round < kBaselineRounds; ++round)
            for (std::size_t i = 0; i < keys.size(); ++i) before.push_back(typeNext().total());
        state.counters["rss_before_mb"] = double(bench::statusKiB("VmRSS:")) / 1024;
        bench::resetPeakResident();

        // From here the fake clock follows the real one: each key first moves it on by the time
        // since the last key, which queues the ticks that fell due.
        const app::VolumeState* const oldState = old.lock().get();
        const SteadyClock::time_point ticking = SteadyClock::now();
        SteadyClock::time_point last = ticking;
        std::optional<SteadyClock::time_point> started, swapped, released;
        double swapKeyMs = -1, swapPublishMs = -1, nextKeyMs = -1, handoverKeyMs = -1;
        bool handedOver = false;
        while (!released) {
            const SteadyClock::time_point now = SteadyClock::now();
            if (msBetween(started.value_or(ticking), now) > kCompactionLimitSeconds * 1000) {
                state.SkipWithError("no compaction started, or it did not release the old index in time");
                return;
            }
            w.services.clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(now - last));
            last = now;
            const bool counted = started.has_value();
            phase = !started ? "waiting" : !swapped ? "compacting" : !handedOver ? "swapped" : "handed-over";
            const World::Phases phases = typeNext();
            if (counted) during.push_back(phases.total());
            const std::shared_ptr<app::VolumeState> listed = w.model->volumes->at(0);
            if (!started) {
                if (const auto v = old.lock(); v && v->compacting) started = SteadyClock::now();
            }
            if (swapped && nextKeyMs < 0) nextKeyMs = phases.total();
            if (!swapped && listed.get() != oldState) {
                swapped = SteadyClock::now();
                swapKeyMs = phases.total();
                swapPublishMs = phases.publish;
            }
            if (swapped && !handedOver && !listed->compactedFrom) {
                handedOver = true;
                handoverKeyMs = phases.total();
            }
            if (handedOver && oldIndex.expired()) released = SteadyClock::now();
        }
        phase = "after";
        for (std::size_t i = 0; i < keys.size(); ++i) after.push_back(typeNext().total());

        keyCounters(state, "before", before);
        keyCounters(state, "during", during);
        keyCounters(state, "after", after);
        state.counters["swap_key_ms"] = swapKeyMs;
        state.counters["swap_publish_ms"] = swapPublishMs;
        state.counters["next_key_ms"] = nextKeyMs;
        state.counters["handover_key_ms"] = handoverKeyMs;
        state.counters["compaction_s"] = msBetween(*started, *swapped) / 1000;
        state.counters["release_s"] = msBetween(*started, *released) / 1000;
        state.counters["entries_after"] = double(w.model->volumes->at(0)->index()->count());
        state.counters["rss_after_mb"] = double(bench::statusKiB("VmRSS:")) / 1024;
        state.counters["peak_rss_mb"] = double(bench::statusKiB("VmHWM:")) / 1024;
    }
}

int resumedRuns() {
    const char* v = std::getenv("QUORVANTA_BENCH_RESUMES");
    return v ? std::max(1, std::atoi(v)) : 3;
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
    for (const ResumedShape& shape : resumedShapes()) {
        const std::string name = std::string("resumed/") + shape.name;
        benchmark::RegisterBenchmark(name.c_str(), [&shape](benchmark::State& state) { typeWhileResuming(state, shape); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(resumedRuns());
    }
    benchmark::RegisterBenchmark("compacting/10M", typeWhileCompacting)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) { return quorvanta::bench::runQtBenchmarks<Fixture>(argc, argv, registerRuns); }
