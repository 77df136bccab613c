/*
 * Loads file metadata on a shared worker queue and caches it on the main thread. meta() answers
 * from cache_, which is keyed by path, size and mtime. On a miss it records the key in requested_,
 * so each key is queued at most once per generation. It then queues a task that checks its
 * captured dropped flag, calls load_ and posts the result back through link_. arrived() keeps that
 * result only while its generation still matches, then calls loaded_(row). reset() retires the old
 * flag, makes a fresh one and raises the generation, and a process-wide Pending counter lets tests
 * wait for every task to end.
 */
#include "QuorvantaApp/ResultsTable/MetaRequests.h"

#include "QuorvantaCore/index/VolumeIndex.h"

#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/QueueLabels.h"

#include <condition_variable>
#include <mutex>

namespace quorvanta::app {
namespace {

// One queue for the process: it must outlive every table, since loads may still run when a table
// goes, and its threads never hold a table.
platform::ConcurrentQueue& loads() {
    // Allocated with new and never deleted, so the queue is not destroyed at exit while tasks may
    // still be running on it.
    static platform::ConcurrentQueue* const shared = new platform::ConcurrentQueue(
        std::string(platform::queue_labels::kMeta), platform::Qos::utility, MetaRequests::kThreads);
    return *shared;
}

// The loads queued and not yet ended, for waitForLoadsForTesting.
struct Pending {
    std::mutex mutex;
    std::condition_variable none;
    // Tasks queued by meta() and not yet finished, across every MetaRequests; guarded by `mutex`.
    std::size_t count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void done() {
        std::lock_guard lock(mutex);
        // Notifies only when the count reaches zero; the waiter's predicate rechecks the count
        // under the same lock.
        if (--count == 0) none.notify_all();
    }
};

Pending& pending() {
    // Leaked like the queue, so a task finishing during process exit still finds the counter.
    static Pending* const shared = new Pending;
    return *shared;
}

}  // namespace

std::size_t MetaRequests::KeyHash::operator()(const Key& key) const {
    // The multipliers keep equal hashes from cancelling under XOR: if size and mtime hashed to the
    // same value, a plain XOR of the two would give zero.
    return std::hash<std::string>{}(key.path) ^ (std::hash<std::uint64_t>{}(key.size) * 31) ^
           (std::hash<std::uint32_t>{}(key.mtime) * 131);
}

MetaRequests::MetaRequests(platform::MainQueue& main, std::function<void(std::size_t row)> loaded, QObject* parent)
    : QObject(parent),
      link_(platform::MainQueueLink::make(main)),
      loaded_(std::move(loaded)),
      load_(&FileMeta::load),
      dropped_(std::make_shared<std::atomic<bool>>(false)) {}

MetaRequests::~MetaRequests() {
    // The flag is set before the link is cut, so tasks that have not started skip the load
    // entirely.
    dropped_->store(true);
    link_->cut();
}

std::optional<FileMeta> MetaRequests::meta(const core::VolumeIndex& index, std::size_t row, std::uint32_t entry) {
    Key key{index.path(entry), index.size(entry), index.mtime(entry)};
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    // A repeat ask in the same generation returns none without queueing again; the key stays in
    // requested_ until reset(), even after its result arrives.
    if (!requested_.insert(key).second) return std::nullopt;
    // Counted before the task is queued, so waitForLoadsForTesting cannot observe zero between the
    // queueing and the start of the task.
    pending().add();
    // The worker only carries `this` back: the link runs the task on the main thread while the
    // requests are there.
    loads().async([this, link = link_, load = load_, key = std::move(key), ext = index.ext(entry), row,
                   generation = generation_, dropped = dropped_]() mutable {
        // This is the flag of the generation that asked; reset() has since replaced dropped_, so
        // older tasks see true here.
        if (!dropped->load()) {
            // The worker uses only its copies of path, size and extension; it never touches the
            // index.
            FileMeta meta = load(key.path, key.size, ext);
            link->post([this, generation, key = std::move(key), meta = std::move(meta), row]() mutable {
                arrived(generation, std::move(key), std::move(meta), row);
            });
        }
        // Runs whether or not the load ran, so skipped tasks also bring the counter back to zero.
        pending().done();
    });
    return std::nullopt;
}

void MetaRequests::arrived(std::uint64_t generation, Key key, FileMeta meta, std::size_t row) {
    // A result for an earlier generation is discarded even if its load finished; it is not cached
    // either.
    if (generation != generation_) return;
    cache_.insert_or_assign(std::move(key), std::move(meta));
    // `row` is the row as it stood when meta() was asked.
    if (loaded_) loaded_(row);
}

void MetaRequests::reset() {
    dropped_->store(true);
    // New tasks capture this fresh flag; tasks already queued keep the old one, which is now true.
    dropped_ = std::make_shared<std::atomic<bool>>(false);
    ++generation_;
    requested_.clear();
    // The limit is strict: at kCacheLimit 20,000, a cache of 20,001 entries is emptied, while
    // 20,000 entries are kept.
    if (cache_.size() > kCacheLimit) cache_.clear();
}

void MetaRequests::waitForLoadsForTesting() {
    Pending& p = pending();
    std::unique_lock lock(p.mutex);
    p.none.wait(lock, [&p] { return p.count == 0; });
}

}  // namespace quorvanta::app
